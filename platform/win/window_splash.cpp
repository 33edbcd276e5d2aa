// The splash: one static control of the system's own class, a bordered
// popup centred on the primary screen with one centred line. It is made
// DPI-unaware, so that on a high-DPI screen the system scales it as a whole.
//
// The system's static class answers WM_CLOSE (what the taskbar's Close and
// Alt+F4 send, through WM_SYSCOMMAND) by destroying the window. The splash
// is subclassed while it lives: its close goes to the handler and every
// other message to the class's own procedure, which the destructor puts
// back before the window goes.
#include <utility>

#include "platform/win/wide.hpp"
#include "platform/win/window_parts.hpp"

namespace platform::win_window {

namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 90;

class WinSplash final : public Splash {
 public:
  explicit WinSplash(HWND window) : window_(window) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    original_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WinSplash::procedure)));
  }
  ~WinSplash() override {
    if (window_ == nullptr) return;
    release_window();
    ::DestroyWindow(window_);
  }
  WinSplash(const WinSplash&) = delete;
  WinSplash& operator=(const WinSplash&) = delete;

  void set_text(std::string_view text) override {
    if (window_ != nullptr) ::SetWindowTextW(window_, win::wide(text).c_str());
  }
  void on_close_request(std::function<void()> handler) override { close_handler_ = std::move(handler); }
  void* native_handle() override { return window_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<WinSplash*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->original_ == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    const WNDPROC original = self->original_;
    switch (message) {
      case WM_CLOSE: {
        // Never closed from outside: the host decides what a close means. A
        // copy, since the handler may destroy the splash and this object
        // with it; nothing of it is touched after the call.
        const std::function<void()> handler = self->close_handler_;
        if (handler) guarded(handler);
        return 0;
      }
      case WM_NCDESTROY:
        // Destroyed by someone else: the object lets go of the window.
        self->release_window();
        self->window_ = nullptr;
        break;
      default:
        break;
    }
    return ::CallWindowProcW(original, window, message, wparam, lparam);
  }

  // The class's own procedure back in place, and the window no longer ours.
  void release_window() {
    if (original_ != nullptr) ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  }

  HWND window_;
  WNDPROC original_ = nullptr;
  std::function<void()> close_handler_;
};

}  // namespace

std::unique_ptr<Splash> make_splash(std::string_view text) {
  const ThreadDpiAwareness unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND window = ::CreateWindowExW(0, L"STATIC", win::wide(text).c_str(),
                                  WS_POPUP | WS_VISIBLE | WS_BORDER | SS_CENTERIMAGE | SS_CENTER, x, y, kWidth,
                                  kHeight, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return nullptr;
  return std::make_unique<WinSplash>(window);
}

}  // namespace platform::win_window

// The Windows window layer under Wine, on a display of the test's own
// (with_xvfb.sh, wine-display.sh): the splash and the ways it is closed, the
// main window's class, style, size and place for the screen's DPI, the boxes
// and their owner, and where the web engine's loader is looked for (the
// loop's own cases, the timer inside a box's loop and a close from outside:
// ../window_layer_test.cpp).
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/message_box.hpp"
#include "platform/process.hpp"
#include "platform/win/wide.hpp"
#include "platform/window.hpp"
#include "platform/tests/win/desktop.hpp"
#include "platform/tests/window_layer_shared.hpp"

namespace platform_test {
namespace {

using namespace std::chrono_literals;

// The two background colours used by the tests, as red, green and blue bytes.
constexpr platform::Colour kDark{0x0A, 0x06, 0x18};
constexpr platform::Colour kLight{0xFB, 0xF8, 0xF1};

// The screen's dots per inch that wine-display.sh set for this run.
int expected_dpi() {
  const auto dpi = platform::env_var("MORVANE_TEST_DPI");
  // With no variable set, 96 is assumed, the DPI at which a requested size is used unscaled.
  return dpi ? std::stoi(*dpi) : 96;
}

HWND handle_of(platform::MainWindow& window) { return static_cast<HWND>(window.native_handle()); }

RECT work_area() {
  // SPI_GETWORKAREA gives the primary screen's work area, which is where the main window is
  // expected to be centred.
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

class WinWindowLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // When no display is named the test is skipped rather than failed, and the layer is opened
    // only after this check.
    if (!platform::env_var("MORVANE_TEST_FRAMEBUFFER")) GTEST_SKIP() << "needs a display: ctest runs this under with_xvfb.sh";
    layer = platform::open_window_layer();
  }

  void run_for_at_most(std::chrono::milliseconds limit) { run_loop_for_at_most(*layer, limit); }

  std::vector<Window> mine() const { return windows_of_thread(::GetCurrentThreadId()); }

  // This thread's windows of a class (the system keeps windows of its own on
  // the thread too: the input method's, COM's).
  std::vector<Window> mine(const std::string& class_name) const {
    std::vector<Window> found;
    // Each window is moved out of the temporary list, which is never read again.
    for (Window& window : mine()) {
      if (window.class_name == class_name) found.push_back(std::move(window));
    }
    return found;
  }

  // Made in SetUp, so each test gets a fresh layer.
  std::unique_ptr<platform::WindowLayer> layer;
};

TEST_F(WinWindowLayer, TheUiThreadIsASingleThreadedApartmentAwareOfEachMonitorsDpi) {
  // Asking for a multithreaded apartment returns RPC_E_CHANGED_MODE only when the thread is
  // already single-threaded, which shows that opening the layer initialised COM that way.
  EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST_F(WinWindowLayer, TheSplashIsOneCentredLineInABorderedPopupThatCanChangeAndGoes) {
  auto splash = layer->show_splash("Starting the Morvane installer\u2026");
  ASSERT_TRUE(splash);
  // Filtering by class leaves out the system's own windows on the thread, so exactly one Static
  // window must be found.
  auto shown = mine("Static");
  ASSERT_EQ(shown.size(), 1u);
  const Window& window = shown[0];
  EXPECT_EQ(window.class_name, "Static");
  EXPECT_EQ(window.text, "Starting the Morvane installer\u2026");
  EXPECT_TRUE(window.visible);
  // The mask checks that all of these bits are set and ignores any others.
  const LONG wanted = WS_POPUP | WS_VISIBLE | WS_BORDER | SS_CENTERIMAGE | SS_CENTER;
  EXPECT_EQ(window.style & wanted, wanted);
  // WS_CAPTION is WS_BORDER plus WS_DLGFRAME, so when WS_BORDER is required, a clear WS_DLGFRAME
  // is what rules out a caption.
  EXPECT_EQ(window.style & WS_DLGFRAME, 0) << "no caption";
  // Made DPI-unaware, so that the system scales it on a high-DPI screen: in
  // the coordinates of an unaware thread it is 460 by 90, centred on the
  // primary screen.
  EXPECT_TRUE(::AreDpiAwarenessContextsEqual(::GetWindowDpiAwarenessContext(window.handle),
                                             DPI_AWARENESS_CONTEXT_UNAWARE));
  // While the thread is switched to unaware, GetWindowRect and GetSystemMetrics report in the same
  // unscaled coordinates; the old context is restored before any check runs.
  const DPI_AWARENESS_CONTEXT before = ::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
  RECT rect{};
  ::GetWindowRect(window.handle, &rect);
  const int screen_width = ::GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = ::GetSystemMetrics(SM_CYSCREEN);
  ::SetThreadDpiAwarenessContext(before);
  EXPECT_EQ(rect.right - rect.left, 460);
  EXPECT_EQ(rect.bottom - rect.top, 90);
  // On an 800 by 600 unaware screen, left is (800 − 460) / 2 = 170 and top is (600 − 90) / 2 =
  // 255.
  EXPECT_EQ(rect.left, (screen_width - 460) / 2);
  EXPECT_EQ(rect.top, (screen_height - 90) / 2);

  splash->set_text("Downloading Morvane 1.2.0 \u2014 1 of 3 MB");
  EXPECT_EQ(mine("Static").at(0).text, "Downloading Morvane 1.2.0 \u2014 1 of 3 MB");
  splash.reset();
  EXPECT_TRUE(mine("Static").empty());
}

// The system's static class would destroy the splash on each of these.
TEST_F(WinWindowLayer, EveryWayOfClosingTheSplashGoesToItsHandlerAndTheSplashStays) {
  const struct {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  } cases[] = {
      {"the taskbar's Close", WM_SYSCOMMAND, SC_CLOSE, 0},
      {"Alt+F4", WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29)},  // a repeat count of 1, with Alt held
      {"a close message", WM_CLOSE, 0, 0},
  };
  auto splash = layer->show_splash("Starting the Morvane installer\u2026");
  ASSERT_TRUE(splash);
  HWND handle = static_cast<HWND>(splash->native_handle());
  ASSERT_EQ(mine("Static").at(0).handle, handle);
  int requests = 0;
  // The handler quits the loop, so each case ends once its close has been handled, with five
  // seconds as the limit.
  splash->on_close_request([&] {
    ++requests;
    layer->quit_loop();
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // requests is reset for each case, so every message must produce exactly one call of the
    // handler.
    requests = 0;
    // The message is posted from work that runs inside the loop, and the splash's window procedure
    // handles it in that same loop.
    layer->post([&] { ::PostMessageW(handle, c.message, c.wparam, c.lparam); });
    run_for_at_most(5s);
    EXPECT_EQ(requests, 1);
    // The window must still exist and still be shown, because the layer takes the close itself.
    EXPECT_TRUE(::IsWindow(handle));
    EXPECT_TRUE(::IsWindowVisible(handle));
  }
  // Everything else still reaches the system's class: the text it shows.
  splash->set_text("Downloading Morvane 1.2.0 \u2014 1 of 3 MB");
  EXPECT_EQ(mine("Static").at(0).text, "Downloading Morvane 1.2.0 \u2014 1 of 3 MB");
  splash.reset();
  // Destroying the splash object destroys its window.
  EXPECT_FALSE(::IsWindow(handle));
}

TEST_F(WinWindowLayer, TheMainWindowIsAHiddenBorderlessPopupOfItsClassScaledForTheScreenAndCentred) {
  // 880 by 540 is the requested size at 96 DPI.
  auto window = layer->create_main_window({"Morvane Setup", {880, 540}, kDark});
  ASSERT_TRUE(window);
  HWND handle = handle_of(*window);
  const auto found = mine("MorvaneSetupPage");
  ASSERT_EQ(found.size(), 1u);
  const Window& seen = found[0];
  EXPECT_EQ(seen.handle, handle);
  EXPECT_EQ(seen.text, "Morvane Setup");
  EXPECT_FALSE(seen.visible);
  // These three style bits must be set, and the next check needs caption, sizing frame and
  // maximise box all clear.
  EXPECT_EQ(seen.style & (WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(seen.style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  // WS_EX_APPWINDOW gives the popup a taskbar button.
  EXPECT_NE(seen.ex_style & WS_EX_APPWINDOW, 0);
  // The class style must be exactly CS_DROPSHADOW, with no other bits.
  EXPECT_EQ(::GetClassLongPtrW(handle, GCL_STYLE), static_cast<ULONG_PTR>(CS_DROPSHADOW));
  EXPECT_EQ(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(handle, GCLP_HCURSOR)), ::LoadCursorW(nullptr, IDC_ARROW));

  const int dpi = expected_dpi();
  // The size is scaled by integer division: at 120 DPI, 880 × 120 / 96 = 1100 and 540 × 120 / 96 =
  // 675.
  const int width = 880 * dpi / 96;
  const int height = 540 * dpi / 96;
  EXPECT_EQ(seen.rect.right - seen.rect.left, width);
  EXPECT_EQ(seen.rect.bottom - seen.rect.top, height);
  EXPECT_EQ(window->client_size(), (platform::WindowSize{width, height})) << "no frame, no caption";
  const RECT work = work_area();
  // Centred in the work area: for a work area 1920 wide starting at 0 and a width of 1100, left is
  // (1920 − 1100) / 2 = 410.
  EXPECT_EQ(seen.rect.left, work.left + (work.right - work.left - width) / 2);
  EXPECT_EQ(seen.rect.top, work.top + (work.bottom - work.top - height) / 2);
}

TEST_F(WinWindowLayer, TheBackgroundIsTheGivenColourAndTheClassGoesWithTheWindow) {
  for (const platform::Colour colour : {kDark, kLight}) {
    auto window = layer->create_main_window({"Morvane Setup", {880, 540}, colour});
    // The second pass can create the class again only if it was unregistered when the first window
    // was destroyed at the end of that pass.
    ASSERT_TRUE(window) << "the class of an earlier window is still registered";
    auto brush = reinterpret_cast<HBRUSH>(::GetClassLongPtrW(handle_of(*window), GCLP_HBRBACKGROUND));
    LOGBRUSH described{};
    // GetObjectW filling a whole LOGBRUSH shows that the class background is a brush.
    ASSERT_EQ(::GetObjectW(brush, sizeof described, &described), static_cast<int>(sizeof described));
    EXPECT_EQ(described.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(described.lbColor, RGB(colour.red, colour.green, colour.blue));
  }
  WNDCLASSEXW left{};
  left.cbSize = sizeof left;
  // Once the last window is gone, the class is no longer registered in this module.
  EXPECT_FALSE(::GetClassInfoExW(::GetModuleHandleW(nullptr), L"MorvaneSetupPage", &left));
}

TEST_F(WinWindowLayer, ShownHiddenMinimisedAndMovedToTheRectangleOfANewDpi) {
  auto window = layer->create_main_window({"Morvane Setup", {880, 540}, kLight});
  ASSERT_TRUE(window);
  HWND handle = handle_of(*window);
  window->show();
  EXPECT_TRUE(::IsWindowVisible(handle));
  window->minimise();
  EXPECT_TRUE(::IsIconic(handle));
  window->show();
  EXPECT_FALSE(::IsIconic(handle));
  window->hide();
  EXPECT_FALSE(::IsWindowVisible(handle));

  // WM_DPICHANGED carries the new DPI in both halves of wParam and a suggested rectangle in
  // lParam; 1100 by 675 is 880 by 540 at 120 DPI, and the window must take the rectangle as given.
  RECT suggested{100, 50, 100 + 1100, 50 + 675};
  ::SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  ::GetWindowRect(handle, &now);
  EXPECT_EQ(now.left, 100);
  EXPECT_EQ(now.top, 50);
  EXPECT_EQ(now.right - now.left, 1100);
  EXPECT_EQ(now.bottom - now.top, 675);
}

// Answers the next box with `button` and records it.
struct BoxAnswerer {
  std::vector<Box> seen;
  // The first box is answered OK, and the posted work switches the answer to IDNO once the first
  // box has returned.
  int button = IDOK;
  void tick(const std::vector<Window>& windows) {
    // Runs from the timer every 100 ms; each box found is recorded and then pressed.
    if (auto box = find_box(windows)) {
      seen.push_back(*box);
      press(*box, button);
    }
  }
};

TEST_F(WinWindowLayer, AnOkBoxAnswersOkAndANoAnswersNoWithNoOwnerWhenNoneIsGiven) {
  BoxAnswerer answerer;
  std::vector<platform::BoxAnswer> answers;
  // The timer has to tick inside each box's own modal loop, since ask_message_box blocks the
  // posted work until it is answered.
  auto timer = layer->start_timer(100ms, [&] { answerer.tick(mine()); });
  layer->post([&] {
    answers.push_back(platform::ask_message_box({"Morvane", "Morvane 1.4.0 is installed.", platform::BoxIcon::Information}));
    answerer.button = IDNO;
    answers.push_back(platform::ask_message_box(
        {"Morvane Setup", "sure?", platform::BoxIcon::Question, platform::BoxButtons::YesNo}));
    layer->quit_loop();
  });
  run_for_at_most(10s);
  EXPECT_EQ(answers, (std::vector<platform::BoxAnswer>{platform::BoxAnswer::Ok, platform::BoxAnswer::No}));
  ASSERT_EQ(answerer.seen.size(), 2u);
  EXPECT_EQ(answerer.seen[0].caption, "Morvane");
  EXPECT_EQ(answerer.seen[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(answerer.seen[0].owner, nullptr);
  // The buttons are read as the system labels them, with '&' marking the access key.
  EXPECT_EQ(answerer.seen[1].buttons, (std::vector<std::string>{"&Yes", "&No"}));
}

// Where the web engine's loader is looked for, with the planted DLL of the
// tests (planted_dll.cpp) as the loader: it leaves a mark when it is loaded.
class WebViewLoader : public WinWindowLayer {
 protected:
  void SetUp() override {
    WinWindowLayer::SetUp();
    // When the base SetUp has skipped the test, nothing more is prepared.
    if (IsSkipped()) return;
    stand_in = linux_path(MORVANE_PLANTED_DLL);
    ASSERT_TRUE(platform::exists(stand_in)) << platform::display(stand_in);
    // One marks folder per process id, and anything left in it by an earlier run is cleared first.
    marks = platform::temp_dir() / ("morvane-loader-marks-" + std::to_string(platform::process_id()));
    (void)platform::remove_dir_all(marks);
    ASSERT_TRUE(platform::create_dirs(marks));
    mark = marks / "WebView2Loader.dll";
    ::SetEnvironmentVariableW(L"MORVANE_TEST_DLL_MARKS", marks.c_str());
  }
  void TearDown() override {
    // Copies placed in the program's folder or the system folder are removed whatever the outcome;
    // marks is removed only if SetUp got far enough to set it.
    for (const auto& placed : placed_copies) ::DeleteFileW(placed.c_str());
    if (!marks.empty()) (void)platform::remove_dir_all(marks);
  }

  void place(const platform::Path& folder) {
    const platform::Path copy = folder / "WebView2Loader.dll";
    // FALSE lets the copy overwrite one that is already there.
    ASSERT_TRUE(::CopyFileW(stand_in.c_str(), copy.c_str(), FALSE)) << platform::display(copy);
    placed_copies.push_back(copy);
  }

  std::string environment_error() {
    // "(no answer)" remains if the callback has not run by the time create_web_environment
    // returns.
    std::string error = "(no answer)";
    layer->create_web_environment(platform::temp_dir() / "morvane-setup-test", [&](platform::WebEnvironmentResult result) {
      error = result ? "(an environment)" : result.error();
    });
    return error;
  }

  platform::Path stand_in;
  platform::Path marks;
  platform::Path mark;
  std::vector<platform::Path> placed_copies;
};

TEST_F(WebViewLoader, WithoutALoaderThereIsNoEnvironment) {
  EXPECT_EQ(environment_error(), "the WebView2 loader is not installed");
}

TEST_F(WebViewLoader, ALoaderBesideTheProgramIsNeverLoaded) {
  // A copy beside the test program must be ignored, so the error is the same as with no copy at
  // all.
  place(platform::current_exe()->parent_path());
  EXPECT_EQ(environment_error(), "the WebView2 loader is not installed");
  EXPECT_FALSE(platform::exists(mark)) << "the loader beside the program was loaded";
}

TEST_F(WebViewLoader, ALoaderInTheSystemFolderIsLoadedButThisBuildCannotDriveIt) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  place(platform::Path(system));
  // The copy in the system folder is loaded, as the mark shows, and is then unloaded again.
  EXPECT_EQ(environment_error(), "this build of the setup program cannot drive WebView2");
  EXPECT_TRUE(platform::exists(mark)) << "the loader in the system folder was not looked at";
  EXPECT_EQ(::GetModuleHandleW(L"WebView2Loader.dll"), nullptr) << "the loader is let go again";
}

}  // namespace

std::optional<OpenBox> find_open_box() {
  // Searches this thread's windows for a box, with the owner returned as the layer's native handle
  // would give it.
  const auto box = find_box(windows_of_thread(::GetCurrentThreadId()));
  if (!box) return std::nullopt;
  return OpenBox{box->caption, box->text, box->owner};
}

void press_yes_on_open_box() {
  // Does nothing when no box is open.
  if (const auto box = find_box(windows_of_thread(::GetCurrentThreadId()))) press(*box, IDYES);
}

// Posts WM_CLOSE, which is what the system sends when the main window is closed from outside.
void request_close_from_outside(platform::MainWindow& window) {
  ::PostMessageW(static_cast<HWND>(window.native_handle()), WM_CLOSE, 0, 0);
}

bool is_shown(platform::MainWindow& window) {
  const auto handle = static_cast<HWND>(window.native_handle());
  // IsWindow is checked first, so a window that has been destroyed reads as not shown.
  return ::IsWindow(handle) && ::IsWindowVisible(handle);
}

// What the taskbar's Close sends, and what Alt+F4 becomes.
void request_close_from_outside(platform::Splash& splash) {
  ::PostMessageW(static_cast<HWND>(splash.native_handle()), WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool is_shown(platform::Splash& splash) {
  const auto handle = static_cast<HWND>(splash.native_handle());
  // Uses the same test as for the main window, applied to the splash's handle.
  return ::IsWindow(handle) && ::IsWindowVisible(handle);
}

}  // namespace platform_test

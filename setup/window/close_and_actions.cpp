// Closing, quitting, and the actions that run with the state given back.
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "morvane/config.hpp"
#include "platform/message_box.hpp"
#include "platform/overloaded.hpp"
#include "setup/window/window_host.hpp"

namespace setup {

namespace {

// The caption of the boxes that the window shows, the main window's own.
std::string window_caption() { return std::string(config::setup_caption); }

// The window the user sees owns the box, which then comes to the front with
// it: the splash while there is one, else the main window.
platform::BoxAnswer ask(UiThread& ui, platform::BoxSpec box) {
  void* owner = nullptr;
  if (ui.splash != nullptr) {
    owner = ui.splash->native_handle();
  } else if (ui.main_window != nullptr) {
    owner = ui.main_window->native_handle();
  }
  return platform::ask_message_box(box, owner);
}

// Shows a box that answers a close, unless one is open already: a close that
// comes while the user reads it asks nothing more.
void answer_close(UiThread& ui, const std::function<void()>& show_box) {
  if (ui.close_box_open) return;
  ui.close_box_open = true;
  struct Closed {
    bool& open;
    ~Closed() { open = false; }
  } closed{ui.close_box_open};
  show_box();
}

// The answer to a close while the release is being put in place.
void show_finishing(UiThread& ui) {
  ask(ui, {.caption = window_caption(),
           .text = fmt::format("{} is being put in place; it is done in a moment.", config::product_name),
           .icon = platform::BoxIcon::Information});
}

// The windows go: the user asked for the window to go, whichever one it was.
// The splash is handed out, to go once the state has been given back.
std::unique_ptr<platform::Splash> hide_windows(UiThread& ui, WindowState& state) {
  if (ui.main_window != nullptr) ui.main_window->hide();
  ui.splash = nullptr;
  return std::move(state.splash);
}

void confirm_close(UiThread& ui, bool updating) {
  const std::string text =
      updating ? fmt::format("Stop updating {0}? Your installed {0} stays as it is.", config::product_name)
               : fmt::format("Stop installing {}? Nothing will be installed.", config::product_name);
  const platform::BoxAnswer answer = ask(ui, {.caption = window_caption(),
                                              .text = text,
                                              .icon = platform::BoxIcon::Question,
                                              .buttons = platform::BoxButtons::YesNo});
  if (answer != platform::BoxAnswer::Yes) return;
  std::unique_ptr<platform::Splash> splash;
  {
    auto state = ui.state.take();
    if (!state) return;
    if ((*state)->display != DisplayState::Running) {
      // The outcome came, and was shown, while the box was open: the work
      // has ended, so the close ends the run as a close in that view would.
      splash = hide_windows(ui, **state);
      quit_loop(ui, **state, (*state)->display == DisplayState::Done);
      return;
    }
    if ((*state)->shared->stop_unless_finishing(*(*state)->cancel)) {
      splash = hide_windows(ui, **state);
      (*state)->cancel_requested = true;
      (*state)->cancel_requested_at = ui.layer.now();
      return;
    }
  }
  // The work went on while the user read the question, and the release is
  // now being put in place, which nothing stops: the Yes is answered as a
  // close in that phase is, and the run ends as the work does.
  show_finishing(ui);
}

void show_page(UiThread& ui) {
  std::unique_ptr<platform::Splash> splash;
  platform::WebView* web_view = nullptr;
  if (auto state = ui.state.take()) {
    splash = std::move((*state)->splash);
    ui.splash = nullptr;
    web_view = (*state)->web_view.get();
  }
  if (ui.main_window != nullptr) ui.main_window->show();
  splash.reset();
  if (web_view != nullptr) web_view->focus();
}

}  // namespace

void quit_loop(UiThread& ui, WindowState& state, bool success) {
  state.exit = ExitQuit{success};
  ui.layer.quit_loop();
}

PageAction decide_close(UiThread& ui, WindowState& state) {
  if (state.display != DisplayState::Running) {
    quit_loop(ui, state, state.display == DisplayState::Done);
    return page_action::None{};
  }
  const std::optional<SetupStatus> progress = state.shared->progress();
  if (progress && (progress->phase == SetupPhase::Verifying || progress->phase == SetupPhase::Installing)) {
    return page_action::ShowFinishing{};
  }
  return page_action::ConfirmClose{progress && progress->from_version.has_value()};
}

void on_close_requested(UiThread& ui) {
  PageAction action = page_action::None{};
  if (auto state = ui.state.take()) action = decide_close(ui, **state);
  perform_action(ui, action);
}

void perform_action(UiThread& ui, const PageAction& action) {
  std::visit(
      platform::Overloaded{
          [](const page_action::None&) {},
          [&](const page_action::PageReady&) { show_page(ui); },
          [&](const page_action::ConfirmClose& close) {
            answer_close(ui, [&] { confirm_close(ui, close.updating); });
          },
          [&](const page_action::ShowFinishing&) { answer_close(ui, [&] { show_finishing(ui); }); },
          [&](const page_action::OpenPath& open) { ui.layer.open_file(open.path); },
      },
      action);
}

}  // namespace setup

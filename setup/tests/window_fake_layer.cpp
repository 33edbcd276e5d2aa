/*
 * Implements the scripted window layer. Each fake object (splash, main window, web view, timer,
 * environment) writes what it is asked into a FakeRecord that it shares with the layer, and clears
 * its handlers there when it is destroyed, so a test can tell which objects still live. The code
 * under test registers handlers, and the record keeps them; the layer's test-driven calls invoke
 * them in place of the system. Work handed to post() queues in posted_ until run_posted drains it,
 * which every test-driven call except advance does after its handler. Environment and view
 * creation answer at once or are parked until complete_environment or complete_view, as the
 * options say.
 */
#include "setup/tests/window_fake_layer.hpp"

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace window_test {

namespace {

class FakeSplash final : public platform::Splash {
 public:
  explicit FakeSplash(std::shared_ptr<FakeRecord> record) : record_(std::move(record)) {}
  // Clearing the handler makes a later request_splash_close report a failure instead of calling
  // into the code that owned this splash.
  ~FakeSplash() override {
    record_->splash_alive = false;
    record_->splash_close_handler = nullptr;
    record_->events.push_back("splash closed");
  }
  void set_text(std::string_view text) override {
    record_->splash_texts.emplace_back(text);
    record_->events.push_back(fmt::format("splash text: {}", text));
  }
  void on_close_request(std::function<void()> handler) override {
    record_->splash_close_handler = std::move(handler);
  }
  // The object's own address serves as the handle; show_splash stores it as splash_handle so tests
  // can compare box owners with it.
  void* native_handle() override { return this; }

 private:
  std::shared_ptr<FakeRecord> record_;
};

class FakeWindow final : public platform::MainWindow {
 public:
  explicit FakeWindow(std::shared_ptr<FakeRecord> record) : record_(std::move(record)) {}
  ~FakeWindow() override {
    record_->window_alive = false;
    record_->window_visible = false;
    record_->close_handler = nullptr;
    record_->events.push_back("window destroyed");
  }
  void show() override {
    record_->window_visible = true;
    record_->events.push_back("window shown");
  }
  void hide() override {
    record_->window_visible = false;
    record_->events.push_back("window hidden");
  }
  void minimise() override { record_->events.push_back("window minimised"); }
  void begin_drag() override { record_->events.push_back("window dragged"); }
  // create_main_window stores window_spec before it builds any window, so the optional always
  // holds a value while a FakeWindow exists.
  platform::WindowSize client_size() const override { return record_->window_spec->size; }
  void on_close_request(std::function<void()> handler) override { record_->close_handler = std::move(handler); }
  void* native_handle() override { return this; }

 private:
  std::shared_ptr<FakeRecord> record_;
};

class FakeView final : public platform::WebView {
 public:
  // view_alive turns true here, not in make_view, so only a view that was actually built sets it.
  FakeView(std::shared_ptr<FakeRecord> record, bool load_fails)
      : record_(std::move(record)), load_fails_(load_fails) {
    record_->view_alive = true;
  }
  ~FakeView() override {
    record_->view_alive = false;
    record_->message_handler = nullptr;
    record_->failure_handler = nullptr;
    record_->events.push_back("view closed");
  }
  bool set_default_background(platform::Colour colour) override {
    record_->view_background = colour;
    return true;
  }
  void on_message(std::function<void(std::string)> handler) override {
    record_->message_handler = std::move(handler);
  }
  void on_failure(std::function<void(std::string)> handler) override {
    record_->failure_handler = std::move(handler);
  }
  tl::expected<void, std::string> load_html(std::string_view html) override {
    // With load_fails, loading errors out without recording the page or an event.
    if (load_fails_) return tl::unexpected(std::string("the page would not load"));
    record_->loaded_pages.emplace_back(html);
    record_->events.push_back("page loaded");
    return {};
  }
  void run_script(std::string_view script) override {
    record_->scripts.emplace_back(script);
    record_->events.push_back(fmt::format("script: {}", script));
    // The script is recorded before the page callback runs, so ran_script already sees it from
    // inside that callback.
    if (record_->page) record_->page(std::string(script));
  }
  void focus() override { record_->events.push_back("view focused"); }

 private:
  std::shared_ptr<FakeRecord> record_;
  bool load_fails_;
};

// The timer never ticks by itself: FakeLayer::tick calls timer_tick. Destroying the timer clears
// it, so later ticks do nothing.
class FakeTimer final : public platform::Timer {
 public:
  explicit FakeTimer(std::shared_ptr<FakeRecord> record) : record_(std::move(record)) {}
  ~FakeTimer() override {
    record_->timer_alive = false;
    record_->timer_tick = nullptr;
  }

 private:
  std::shared_ptr<FakeRecord> record_;
};

// A refused view logs no event. A built view fails its page loads when load_fails is set.
platform::WebViewResult make_view(const std::shared_ptr<FakeRecord>& record, bool succeed, bool load_fails) {
  if (!succeed) return tl::unexpected(std::string("no web view"));
  record->events.push_back("view created");
  return std::make_unique<FakeView>(record, load_fails);
}

}  // namespace

// Reads the layer's options each time a view is asked for, not when it is built, so a test may
// change options.view in between. It holds a reference to the layer, which must outlive it.
class FakeEnvironment final : public platform::WebEnvironment {
 public:
  explicit FakeEnvironment(FakeLayer& layer) : layer_(layer), record_(layer.record_) {
    record_->environment_alive = true;
  }
  ~FakeEnvironment() override {
    record_->environment_alive = false;
    record_->events.push_back("environment closed");
  }
  void create_web_view(platform::MainWindow&, std::function<void(platform::WebViewResult)> done) override {
    switch (layer_.options.view) {
      case Creation::Succeeds:
        done(make_view(record_, true, layer_.options.load_fails));
        break;
      case Creation::Fails:
        done(make_view(record_, false, false));
        break;
      case Creation::Waits:
        // A second waiting request overwrites a callback that is still parked.
        layer_.pending_view_ = std::move(done);
        break;
    }
  }

 private:
  FakeLayer& layer_;
  std::shared_ptr<FakeRecord> record_;
};

FakeLayer::FakeLayer(FakeLayerOptions options) : options(options) {}

FakeLayer::~FakeLayer() = default;

void FakeLayer::tick() {
  run_posted();
  // The tick is copied before it is called because it may destroy the timer, whose destructor
  // empties timer_tick. Draining first delivers queued work before the tick; draining after runs
  // what the tick posted.
  if (record_->timer_tick) {
    auto tick = record_->timer_tick;
    tick();
  }
  run_posted();
}

void FakeLayer::advance(std::chrono::milliseconds by) { now_ += by; }

bool FakeLayer::tick_until(const std::function<bool()>& done) {
  // Real time bounds the wait, while each round moves the fake clock 100 ms; fifty rounds move it
  // five seconds.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < give_up) {
    advance(100ms);
    tick();
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

void FakeLayer::post_message(const std::string& json) {
  if (!record_->message_handler) {
    // ADD_FAILURE is non-fatal: the call returns and the scenario goes on.
    ADD_FAILURE() << "a message with no web view to post it: " << json;
    return;
  }
  // A copy, since the handler may destroy the view, whose destructor clears message_handler.
  auto handler = record_->message_handler;
  handler(json);
  run_posted();
}

void FakeLayer::request_close() {
  if (!record_->close_handler) {
    ADD_FAILURE() << "a close request with no main window";
    return;
  }
  auto handler = record_->close_handler;
  handler();
  run_posted();
}

void FakeLayer::request_splash_close() {
  if (!record_->splash_close_handler) {
    ADD_FAILURE() << "a close request with no splash to close";
    return;
  }
  // A copy: the handler may destroy the splash.
  auto handler = record_->splash_close_handler;
  handler();
  run_posted();
}

void FakeLayer::crash_view() {
  if (!record_->failure_handler) {
    ADD_FAILURE() << "no web view to crash";
    return;
  }
  // The handler is taken out so it runs at most once; a second crash_view fails with "no web view
  // to crash" even while the view lives.
  auto handler = std::exchange(record_->failure_handler, nullptr);
  handler("the page's process crashed");
  run_posted();
}

void FakeLayer::run_posted() {
  while (!posted_.empty()) {
    // The item is popped before it runs, so work it posts lands at the back and runs in this same
    // drain.
    auto work = std::move(posted_.front());
    posted_.pop_front();
    work();
  }
}

void FakeLayer::complete_environment(bool succeed) {
  // ASSERT_TRUE returns from this void function on failure, so no callback runs.
  ASSERT_TRUE(pending_environment_) << "no environment is waiting";
  auto done = std::exchange(pending_environment_, nullptr);
  if (succeed) {
    done(std::make_unique<FakeEnvironment>(*this));
  } else {
    done(tl::unexpected(std::string("no environment")));
  }
  run_posted();
}

void FakeLayer::complete_view(bool succeed) {
  ASSERT_TRUE(pending_view_) << "no view is waiting";
  auto done = std::exchange(pending_view_, nullptr);
  // Uses options.load_fails as it is now, not as it was when the view was requested.
  done(make_view(record_, succeed, options.load_fails));
  run_posted();
}

bool FakeLayer::ran_script(const std::string& script) const {
  for (const auto& ran : record_->scripts) {
    if (ran == script) return true;
  }
  return false;
}

bool FakeLayer::ran_script_starting(const std::string& prefix) const {
  for (const auto& ran : record_->scripts) {
    // rfind at position 0 matches only a prefix; an empty prefix matches any recorded script.
    if (ran.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::unique_ptr<platform::Splash> FakeLayer::show_splash(std::string_view text) {
  // A refused splash records nothing, not even splash_alive.
  if (!options.splash) return nullptr;
  record_->splash_alive = true;
  record_->splash_texts.emplace_back(text);
  record_->events.push_back(fmt::format("splash: {}", text));
  auto splash = std::make_unique<FakeSplash>(record_);
  record_->splash_handle = splash->native_handle();
  return splash;
}

std::unique_ptr<platform::MainWindow> FakeLayer::create_main_window(const platform::MainWindowSpec& layout) {
  // The layout is recorded even when creation is refused.
  record_->window_spec = layout;
  if (!options.main_window) return nullptr;
  record_->window_alive = true;
  record_->events.push_back("window created");
  auto window = std::make_unique<FakeWindow>(record_);
  record_->window_handle = window->native_handle();
  return window;
}

void FakeLayer::create_web_environment(const platform::Path& user_data_dir,
                                       std::function<void(platform::WebEnvironmentResult)> done) {
  // Each request records its folder, whatever the outcome.
  record_->environment_folders.push_back(user_data_dir);
  switch (options.environment) {
    case Creation::Succeeds:
      record_->events.push_back("environment created");
      done(std::make_unique<FakeEnvironment>(*this));
      break;
    case Creation::Fails:
      done(tl::unexpected(std::string("no environment")));
      break;
    case Creation::Waits:
      pending_environment_ = std::move(done);
      break;
  }
}

std::unique_ptr<platform::Timer> FakeLayer::start_timer(std::chrono::milliseconds every,
                                                        std::function<void()> tick) {
  // A different interval is reported, but the timer still starts.
  EXPECT_EQ(every, 100ms);
  record_->timer_alive = true;
  record_->timer_tick = std::move(tick);
  return std::make_unique<FakeTimer>(record_);
}

void FakeLayer::post(std::function<void()> work) {
  // Running at once nests the work inside the caller's stack instead of in the loop.
  if (options.run_posts_at_once) {
    work();
  } else {
    posted_.push_back(std::move(work));
  }
}

void FakeLayer::run_loop() {
  // A quit before the loop makes it return at once. Otherwise posted work drains and the scenario
  // plays once; when it returns, the loop is over.
  if (quit_requested_) return;
  run_posted();
  if (scenario) scenario(*this);
}

void FakeLayer::quit_loop() {
  // Only the first quit is logged, so repeated quits leave one event.
  if (!quit_requested_) record_->events.push_back("quit");
  quit_requested_ = true;
}

void FakeLayer::open_file(const platform::Path& path) {
  record_->events.push_back(fmt::format("open file: {}", path.string()));
}

void FakeLayer::start_program(const platform::Path& program, const platform::Path& working_dir) {
  record_->events.push_back(fmt::format("start program: {} in {}", program.string(), working_dir.string()));
}

}  // namespace window_test

// A Yes to "stop?" against the scripted layer, when it comes late: once the
// work has passed staging the Yes is answered as a close then is and the run
// ends as its work does, and before that it stops the work for sure, with
// the worker at any point (waiting for a silent release host, between
// staging's last look at the flag and the Verifying status) and a worker
// that passes staging at the very moment of the Yes getting one answer or
// the other, never both. With scripted jobs, and with the real install
// transaction against a release host of the test's own.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/common/install_paths.hpp"
#include "setup/tests/disk_views.hpp"
#include "setup/tests/product_release.hpp"
#include "setup/tests/window_host_fixture.hpp"
#include "testkit/loopback.hpp"
#include "testkit/release/release_publisher.hpp"
#include "testkit/release/scripted_release_host.hpp"

namespace window_test {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;
using setup::SetupPhase;
using setup::SetupStatus;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kIssued = 1'700'000'000'000;
constexpr const char* close_message = R"({"type":"close"})";

// Waits, up to 30 seconds, until `done` holds.
bool wait_until(const std::function<bool()>& done) {
  const auto give_up = Clock::now() + 30s;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Ticks without moving the layer's clock on, so that the two seconds that a
// confirmed stop leaves the work never run out while the test waits for work
// that runs in real time, until `done` holds; false after 30 seconds.
bool tick_until_in_real_time(FakeLayer& layer, const std::function<bool()>& done) {
  const auto give_up = Clock::now() + 30s;
  while (Clock::now() < give_up) {
    layer.tick();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

void spin_for(std::chrono::microseconds time) {
  const auto until = Clock::now() + time;
  while (Clock::now() < until) {
  }
}

// Spins until the flag is set, up to 10 seconds; false when it never was.
bool spin_until(const std::atomic<bool>& flag) {
  const auto give_up = Clock::now() + 10s;
  while (!flag.load()) {
    if (Clock::now() > give_up) return false;
  }
  return true;
}

TEST_F(WindowHostTest, AYesAnsweredOnceTheWorkHasPassedStagingIsAnsweredAsACloseThenIsAndTheRunEndsAsTheWorkDoes) {
  for (const bool page : {true, false}) {
    SCOPED_TRACE(page ? "with the page" : "with the splash alone");
    options.environment = page ? Creation::Succeeds : Creation::Fails;
    boxes.seen.clear();
    boxes.owners.clear();
    boxes.answers = {BoxAnswer::Yes};
    const auto end = run([&](FakeLayer& l) {
      if (page) ready(l);
      ASSERT_TRUE(jobs.wait_for_jobs(1));
      jobs.report(downloading(5, 10));
      // The work goes on while the user reads the question: staging ends
      // and the Verifying status is out before the Yes.
      boxes.while_open = [&](const platform::BoxSpec& box) {
        if (box.text == stop_installing) jobs.report(in_phase(SetupPhase::Verifying));
      };
      if (page) {
        l.post_message(close_message);
      } else {
        l.request_splash_close();
      }
      boxes.while_open = nullptr;
      ASSERT_EQ(boxes.seen.size(), 2u);
      EXPECT_EQ(boxes.seen[0].text, stop_installing);
      EXPECT_EQ(boxes.seen[1].caption, window_caption);
      EXPECT_EQ(boxes.seen[1].text, finishing);
      EXPECT_EQ(boxes.seen[1].icon, BoxIcon::Information);
      EXPECT_EQ(boxes.seen[1].buttons, BoxButtons::Ok);
      EXPECT_EQ(boxes.owners[1], page ? l.seen().window_handle : l.seen().splash_handle);
      EXPECT_FALSE(jobs.cancel_seen()) << "the work was asked to stop past the point where it can";
      EXPECT_TRUE(page ? l.seen().window_visible : l.seen().splash_alive) << "the window went";
      l.advance(10s);
      l.tick();
      EXPECT_FALSE(l.quit_requested());

      jobs.report(in_phase(SetupPhase::Installing));
      jobs.finish(installed("1.2.0"));
      if (page) {
        wait_for_script(l, "mv.done");
        l.post_message(close_message);
      } else {
        EXPECT_TRUE(l.tick_until([&] { return l.quit_requested(); }));
      }
    });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_FALSE(end.at_once);
    if (page) {
      EXPECT_EQ(boxes.seen.size(), 2u) << "the page showed the outcome: no final box";
    } else {
      ASSERT_EQ(boxes.seen.size(), 3u);
      EXPECT_EQ(boxes.seen[2].text, "Morvane 1.2.0 is installed. Open it from the Start menu or the desktop.");
    }
  }
}

// The worker publishes its Verifying status, then looks at the flag a last
// time, as the install transaction does, while the user answers Yes: each
// round starts the two at the same moment, one of them a little later by
// an amount that differs from round to round. Whichever comes first, the
// flag is set exactly when the work sees it: a Yes stops the work, or it is
// refused with the finishing box and the work ends as it would have.
TEST_F(WindowHostTest, AYesAndAWorkerPassingStagingAtTheSameMomentStopTheWorkOrDoNotStopItNeverBoth) {
  struct Race {
    std::atomic<bool> reported{false};
    std::atomic<bool> go{false};
    std::atomic<bool> saw_stop{false};
    std::atomic<bool> answered{false};
    std::atomic<const setup::CancelFlag*> cancel{nullptr};
  };
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    auto race = std::make_shared<Race>();
    const bool worker_later = round % 2 == 0;
    const std::chrono::microseconds lag(round / 2 % 20);
    runner = [race, worker_later, lag](const setup::CancelFlag& cancel,
                                       const setup::StatusSink& sink) -> setup::InstallResult {
      race->cancel = &cancel;
      sink(downloading(5, 10));
      race->reported = true;
      if (!spin_until(race->go)) return failed("the test never went on");
      if (worker_later) spin_for(lag);
      sink(in_phase(SetupPhase::Verifying));
      if (cancel.load(std::memory_order_relaxed)) {
        race->saw_stop = true;
        return failed("The installation was stopped; nothing was installed.");
      }
      // Putting the release in place takes a while.
      sink(in_phase(SetupPhase::Installing));
      (void)spin_until(race->answered);
      return installed("1.2.0");
    };
    boxes.seen.clear();
    boxes.owners.clear();
    boxes.answers = {BoxAnswer::Yes};
    boxes.while_open = [&](const platform::BoxSpec& box) {
      if (box.text != stop_installing) return;
      race->go = true;
      if (!worker_later) spin_for(lag);
    };
    bool stop_asked = false;
    const auto end = run([&](FakeLayer& l) {
      ready(l);
      ASSERT_TRUE(wait_until([&] { return race->reported.load(); }));
      l.post_message(close_message);
      race->answered = true;
      ASSERT_TRUE(tick_until_in_real_time(l, [&] { return l.quit_requested() || l.ran_script_starting("mv.done"); }));
      stop_asked = race->cancel.load()->load();
      if (!l.quit_requested()) l.post_message(close_message);
    });
    boxes.while_open = nullptr;
    EXPECT_EQ(stop_asked, race->saw_stop.load()) << (stop_asked ? "the work did not stop" : "the work stopped");
    EXPECT_EQ(end.exit_code, race->saw_stop ? 1 : 0);
    EXPECT_FALSE(end.at_once);
    ASSERT_GE(boxes.seen.size(), 1u);
    if (race->saw_stop) {
      EXPECT_EQ(boxes.seen.size(), 1u) << "a box after the stop: " << boxes.seen.back().text;
    } else {
      ASSERT_EQ(boxes.seen.size(), 2u);
      EXPECT_EQ(boxes.seen[1].text, finishing);
      EXPECT_TRUE(layer->ran_script_starting("mv.done"));
    }
  }
}

// The window's own job runner over the real install transaction, against a
// release host of the test's own, with the steps after the release is in
// place written down instead of run, and the splash alone (as on Windows).
class StopTheRealWorkTest : public WindowHostTest {
 protected:
  // What the run did after the release was in place; shared with the worker,
  // which may outlive a test that fails.
  struct LastSteps {
    std::mutex mutex;
    std::vector<std::string> done;
    void add(std::string step) {
      std::lock_guard lock(mutex);
      done.push_back(std::move(step));
    }
    std::vector<std::string> all() {
      std::lock_guard lock(mutex);
      return done;
    }
  };

  // Holds the worker at the status that ends staging (every file settled)
  // until the test lets it go on, and notes when it has sent Verifying.
  struct Hold {
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::atomic<bool> verifying{false};
  };

  StopTheRealWorkTest() {
    options.environment = Creation::Fails;
    EXPECT_TRUE(platform::create_dirs(root / "run"));
    EXPECT_TRUE(platform::create_dirs(channel_root));
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  }

  setup::InstallContext context(const std::string& base_url) const {
    setup::InstallContext context{base_url};
    const auto record = [steps = last_steps](std::string step) -> tl::expected<void, std::string> {
      steps->add(std::move(step));
      return {};
    };
    context.steps.copy_uninstaller = [record](const platform::Path&) { return record("copy_uninstaller"); };
    context.steps.make_shortcuts = [record](const platform::Path&) { return record("make_shortcuts"); };
    context.steps.write_uninstall_entry = [record](const platform::Path&, const platform::Path&,
                                                   std::string_view version) {
      return record("write_uninstall_entry " + std::string(version));
    };
    context.steps.delete_uninstall_entry = [record] { return record("delete_uninstall_entry"); };
    context.steps.send_install_report = [record](std::string_view kind, std::string_view version) {
      (void)record("send_install_report " + std::string(kind) + " " + std::string(version));
    };
    return context;
  }

  // The window's runner, whose statuses also go to `hold` once the window
  // has them.
  setup::JobRunner held_runner(const std::string& base_url) const {
    setup::JobRunner inner = setup::make_job_runner_with(context(base_url), install_dir);
    return [inner, hold = hold](const setup::CancelFlag& cancel, const setup::StatusSink& sink) {
      return inner(cancel, [&](SetupStatus status) {
        sink(status);
        if (status.phase == SetupPhase::Verifying) hold->verifying = true;
        if (status.phase == SetupPhase::Downloading && status.files_total > 0 &&
            status.files_done == status.files_total) {
          hold->holding = true;
          (void)wait_until([&] { return hold->released.load(); });
        }
      });
    };
  }

  void publish(const std::string& version, std::int64_t issued) {
    auto published = testkit::publish_release(channel_root, setup_test::product_release(version, issued));
    ASSERT_TRUE(published) << published.error();
  }

  // The installed product's files, the updater's records aside.
  std::map<std::string, platform::Bytes> product_tree() const {
    auto tree = setup_test::tree_of(install_dir);
    std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("updates"); });
    return tree;
  }

  platform::Path channel_root = root / "channel";
  setup_test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", (root / "run").string()};
  std::shared_ptr<LastSteps> last_steps = std::make_shared<LastSteps>();
  std::shared_ptr<Hold> hold = std::make_shared<Hold>();
};

std::map<std::string, platform::Bytes> files_of(const std::string& version) {
  std::map<std::string, platform::Bytes> files;
  for (const auto& file : setup_test::product_files(version)) files[file.name] = file.bytes;
  return files;
}

// The worker is held after staging's last look at the flag, before it sends
// Verifying, or has sent Verifying when the Yes comes.
TEST_F(StopTheRealWorkTest, AYesBeforeTheVerifyingStatusStopsTheWorkAndOneAfterItLetsItEnd) {
  const struct {
    const char* name;
    bool update;
    bool yes_after_verifying;
  } cases[] = {
      {"a first install, Yes before Verifying", false, false},
      {"an update, Yes before Verifying", true, false},
      {"a first install, Yes after Verifying", false, true},
      {"an update, Yes after Verifying", true, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    (void)platform::remove_dir_all(install_dir);
    (void)platform::remove_file(setup::temp_log_path(install_dir));
    testkit::ScriptedReleaseHost host(channel_root);
    if (c.update) {
      publish("1.3.0", kIssued + round * 10);
      std::atomic<bool> no_stop{false};
      const auto before = setup::run_install_with(context(host.base_url()), install_dir, "stable-intl", no_stop,
                                                  [](SetupStatus) {});
      ASSERT_TRUE(before) << before.error();
    }
    publish("1.4.0", kIssued + round * 10 + 1);
    last_steps->done.clear();
    hold->holding = false;
    hold->released = false;
    hold->verifying = false;
    runner = held_runner(host.base_url());
    boxes.seen.clear();
    boxes.owners.clear();
    boxes.answers = {BoxAnswer::Yes};
    boxes.while_open = [&](const platform::BoxSpec& box) {
      if (!c.yes_after_verifying || box.buttons != BoxButtons::YesNo) return;
      hold->released = true;
      EXPECT_TRUE(wait_until([&] { return hold->verifying.load(); }));
    };

    const auto end = run([&](FakeLayer& l) {
      ASSERT_TRUE(wait_until([&] { return hold->holding.load(); })) << "staging never ended";
      l.tick();
      l.request_splash_close();
      hold->released = true;
      ASSERT_TRUE(tick_until_in_real_time(l, [&] { return l.quit_requested(); })) << "the run did not end";
    });
    boxes.while_open = nullptr;
    EXPECT_FALSE(end.at_once);
    ASSERT_GE(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, c.update ? stop_updating : stop_installing);
    if (!c.yes_after_verifying) {
      EXPECT_EQ(end.exit_code, 1);
      EXPECT_EQ(boxes.seen.size(), 1u) << "a box after the stop: " << boxes.seen.back().text;
      EXPECT_THAT(last_steps->all(), ::testing::IsEmpty());
      if (c.update) {
        EXPECT_EQ(product_tree(), files_of("1.3.0")) << "the installed release changed";
        EXPECT_FALSE(platform::exists(install_dir / "updates" / "pending" / "1.4.0"));
      } else {
        EXPECT_FALSE(platform::exists(install_dir)) << "the stopped first install left its folder";
      }
    } else {
      EXPECT_EQ(end.exit_code, 0);
      ASSERT_EQ(boxes.seen.size(), 3u);
      EXPECT_EQ(boxes.seen[1].text, finishing);
      EXPECT_EQ(boxes.seen[2].text, "Morvane 1.4.0 is installed. Open it from the Start menu or the desktop.");
      // An update keeps each replaced file's previous copy beside it.
      auto tree = product_tree();
      std::erase_if(tree, [](const auto& entry) { return entry.first.ends_with(".old"); });
      EXPECT_EQ(tree, files_of("1.4.0"));
      EXPECT_THAT(last_steps->all(), ::testing::Contains("write_uninstall_entry 1.4.0"));
    }
  }
}

// A release host that takes the connection and never answers: the Yes stops
// the request at once, long before its time-out, and the stopped first
// install takes its folder with it before the window has to give up on the
// work.
TEST_F(StopTheRealWorkTest, AYesWhileTheReleaseIsAskedForFromASilentHostStopsTheRequestAndLeavesNoFolder) {
  testkit::LoopbackListener silent;
  runner = setup::make_job_runner_with(context("http://127.0.0.1:" + std::to_string(silent.port())), install_dir);
  boxes.answers = {BoxAnswer::Yes};
  const auto end = run([&](FakeLayer& l) {
    ASSERT_TRUE(tick_until_in_real_time(l, [&] {
      const auto& texts = l.seen().splash_texts;
      return !texts.empty() && texts.back() == asking_line;
    }));
    ASSERT_TRUE(platform::exists(install_dir));
    l.request_splash_close();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, stop_installing);
    ASSERT_TRUE(tick_until_in_real_time(l, [&] { return l.quit_requested(); })) << "the work did not return";
  });
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_FALSE(end.at_once) << "the work was still busy";
  EXPECT_EQ(boxes.seen.size(), 1u);
  EXPECT_FALSE(platform::exists(install_dir)) << ::testing::PrintToString(setup_test::tree_of(install_dir));
  EXPECT_THAT(setup_test::read_text(setup::temp_log_path(install_dir)), ::testing::HasSubstr("cancelled"))
      << "the stop is in the log's copy";
}

}  // namespace
}  // namespace window_test

// Closing the window against the scripted layer: the question, its answers,
// the two-second grace and how each close ends the run.
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "setup/common/install_paths.hpp"
#include "setup/tests/window_host_fixture.hpp"

namespace window_test {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;
using setup::SetupPhase;

// Each case is a state before verifying or installing. Only the fourth case reports an installed
// version (the third argument), and that turns the question from stop_installing into
// stop_updating. A No leaves the window shown, cancels nothing and arms no deadline; the run then
// ends only through the failed view's own close, with exit 1.
TEST_F(WindowHostTest, ACloseDuringTheWorkAsksWithNoAsTheDefaultAndNoChangesNothing) {
  const struct {
    std::optional<setup::SetupStatus> progress;
    const char* question;
  } cases[] = {
      {std::nullopt, stop_installing},
      {in_phase(SetupPhase::Starting), stop_installing},
      {downloading(5, 10), stop_installing},
      {downloading(5, 10, "1.1.0"), stop_updating},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    // The fixture's box recorder lives across the loop, so each case clears what the last one saw
    // and sets its own answer.
    boxes.seen.clear();
    boxes.answers = {BoxAnswer::No};
    const auto end = run([&](FakeLayer& l) {
      ready(l);
      ASSERT_TRUE(jobs.wait_for_jobs(1));
      if (c.progress) jobs.report(*c.progress);
      l.post_message(R"({"type":"close"})");
      // The box is checked straight after post_message, so the close shows it within that call,
      // before the message handling returns.
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.owners.back(), l.seen().window_handle) << "the shown main window owns the box";
      EXPECT_EQ(boxes.seen[0].caption, window_caption);
      EXPECT_EQ(boxes.seen[0].text, c.question);
      EXPECT_EQ(boxes.seen[0].icon, BoxIcon::Question);
      EXPECT_EQ(boxes.seen[0].buttons, BoxButtons::YesNo);
      EXPECT_TRUE(l.seen().window_visible);
      EXPECT_FALSE(jobs.cancel_seen());
      // Ten seconds is far past the two-second grace that a Yes starts; after No no such deadline
      // exists, so the tick must not end the run.
      l.advance(10s);
      l.tick();
      EXPECT_FALSE(l.quit_requested());
      jobs.finish(failed("x"));
      wait_for_script(l, "mv.failed");
      // This close comes from the failed view, where nothing is left to ask: the box count stays
      // at one.
      l.post_message(R"({"type":"close"})");
    });
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(boxes.seen.size(), 1u);
  }
}

// In these two phases stopping is no longer offered: each close only gets an Ok box saying the
// work ends in a moment, and the run goes on to the done view with exit 0.
TEST_F(WindowHostTest, ACloseWhileVerifyingOrInstallingOnlySaysThatTheWorkEndsInAMoment) {
  for (const SetupPhase phase : {SetupPhase::Verifying, SetupPhase::Installing}) {
    boxes.seen.clear();
    const auto end = run([&](FakeLayer& l) {
      ready(l);
      ASSERT_TRUE(jobs.wait_for_jobs(1));
      jobs.report(in_phase(phase));
      l.post_message(R"({"type":"close"})");
      // The page's close message and the window's own close request are two ways in, and each must
      // give the same informational box, hence two boxes.
      l.request_close();
      ASSERT_EQ(boxes.seen.size(), 2u);
      for (const auto& box : boxes.seen) {
        EXPECT_EQ(box.caption, window_caption);
        EXPECT_EQ(box.text, finishing);
        EXPECT_EQ(box.icon, BoxIcon::Information);
        EXPECT_EQ(box.buttons, BoxButtons::Ok);
      }
      EXPECT_TRUE(l.seen().window_visible);
      EXPECT_FALSE(jobs.cancel_seen());
      jobs.finish(installed("1.2.0"));
      wait_for_script(l, "mv.done");
      l.request_close();
    });
    EXPECT_EQ(end.exit_code, 0);
  }
}

// No time is advanced here, so the failure arrives well inside the grace and the run ends through
// the normal path (at_once is false) rather than the forced one.
TEST_F(WindowHostTest, YesHidesTheWindowAndStopsTheWorkWhoseFailureThenEndsWithExitOneAndNoBox) {
  boxes.answers = {BoxAnswer::Yes};
  const auto end = run([&](FakeLayer& l) {
    ready(l);
    ASSERT_TRUE(jobs.wait_for_jobs(1));
    jobs.report(downloading(5, 10));
    l.request_close();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, stop_installing);
    EXPECT_FALSE(l.seen().window_visible);
    EXPECT_TRUE(jobs.cancel_seen());
    jobs.finish(failed("The installation was stopped; nothing was installed."));
    EXPECT_TRUE(l.tick_until([&] { return l.quit_requested(); }));
  });
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_FALSE(end.at_once);
  EXPECT_EQ(boxes.seen.size(), 1u) << "no final box";
  EXPECT_FALSE(layer->ran_script_starting("mv.failed")) << "the page is not told";
}

// A file is put inside the data folder so that its removal before the forced end is shown for a
// folder with content, not only an empty one.
TEST_F(WindowHostTest, WorkThatHasNotReturnedTwoSecondsAfterYesEndsTheProcessAtOnce) {
  ASSERT_TRUE(platform::create_dirs(data_dir / "EBWebView"));
  ASSERT_TRUE(platform::write_file(data_dir / "EBWebView" / "state", platform::byte_view("x")));
  boxes.answers = {BoxAnswer::Yes};
  const auto end = run([&](FakeLayer& l) {
    ready(l);
    ASSERT_TRUE(jobs.wait_for_jobs(1));
    jobs.report(downloading(5, 10, "1.1.0"));
    l.post_message(R"({"type":"close"})");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, stop_updating);
    // The boundary is strict: at 2000 ms nothing happens, and at 2001 ms the tick ends the
    // process.
    l.advance(2000ms);
    l.tick();
    EXPECT_FALSE(l.quit_requested()) << "exactly two seconds is not yet more than two";
    l.advance(1ms);
    l.tick();
    EXPECT_TRUE(l.quit_requested());
  });
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_TRUE(end.at_once);
  EXPECT_EQ(boxes.seen.size(), 1u);
  EXPECT_FALSE(platform::exists(data_dir)) << "the data folder goes before the process ends";
  EXPECT_TRUE(jobs.cancel_seen());
  jobs.finish(failed("stopped"));  // lets the worker that was let go end
}

// After Yes the page is hidden and cannot show the done view, so the outcome falls back to the
// installed box, which is the second box after the question.
TEST_F(WindowHostTest, ASuccessThatArrivesAfterYesEndsTheRunWithTheInstalledBox) {
  boxes.answers = {BoxAnswer::Yes};
  const auto end = run([&](FakeLayer& l) {
    ready(l);
    ASSERT_TRUE(jobs.wait_for_jobs(1));
    jobs.report(downloading(10, 10));
    l.post_message(R"({"type":"close"})");
    jobs.finish(installed("1.2.0"));
    EXPECT_TRUE(l.tick_until([&] { return l.quit_requested(); }));
  });
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_FALSE(end.at_once);
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[1].caption, "Morvane");
  EXPECT_EQ(boxes.seen[1].text, "Morvane 1.2.0 is installed. Open it from the Start menu or the desktop.");
  EXPECT_EQ(boxes.seen[1].icon, BoxIcon::Information);
  EXPECT_FALSE(layer->ran_script_starting("mv.done")) << "the hidden page shows nothing";
}

// The outcome reaches the page while the Yes/No box is still open. Once the box returns, the close
// is taken as a close of the view now shown: the run ends at once with the outcome's own exit
// code, and no final box appears.
TEST_F(WindowHostTest, AnOutcomeShownWhileTheQuestionWasOpenEndsTheRunAsACloseInThatView) {
  const struct {
    setup::InstallResult outcome;
    const char* script;
    int exit_code;
  } cases[] = {
      {installed("1.2.0"), "mv.done", 0},
      {failed("It failed. Run the installer again."), "mv.failed", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    boxes.seen.clear();
    boxes.answers = {BoxAnswer::Yes};
    const auto end = run([&](FakeLayer& l) {
      ready(l);
      ASSERT_TRUE(jobs.wait_for_jobs(1));
      // The timer goes on ticking in the box's own loop, and the outcome
      // arrives and is shown while the user thinks.
      boxes.while_open = [&](const platform::BoxSpec&) {
        jobs.finish(c.outcome);
        let_worker_store();
        l.tick();
        EXPECT_TRUE(l.ran_script_starting(c.script));
        // Inside the box the outcome is shown, but the run must not end until the user's answer
        // comes back.
        EXPECT_FALSE(l.quit_requested());
      };
      l.post_message(R"({"type":"close"})");
      // Clearing the hook after the box returns keeps it from running again for any later box.
      boxes.while_open = nullptr;
      // The quit is already requested when post_message returns, with no further tick needed.
      EXPECT_TRUE(l.quit_requested());
      EXPECT_FALSE(l.seen().window_visible);
    });
    EXPECT_EQ(end.exit_code, c.exit_code);
    EXPECT_FALSE(end.at_once);
    EXPECT_EQ(boxes.seen.size(), 1u) << "the page showed the outcome: no final box";
  }
}

// Where no page can be shown (on Windows, always), the splash is the only
// window the user has: closing it is the window's close.
class SplashCloseTest : public WindowHostTest {
 protected:
  // With the web view environment failing to be created there is no page, so the splash carries
  // every close.
  SplashCloseTest() { options.environment = Creation::Fails; }
};

// The splash path mirrors the main window's: question phases get Yes/No, while verifying and
// installing get an Ok box. After No the splash stays and keeps taking progress, and the run
// finishes with the installed box as the second box, because no page shows the outcome.
TEST_F(SplashCloseTest, AsksOrAnswersAsTheWindowsCloseAndTheSplashStays) {
  const struct {
    std::optional<setup::SetupStatus> progress;
    const char* text;
    BoxIcon icon;
  } cases[] = {
      {std::nullopt, stop_installing, BoxIcon::Question},
      {in_phase(SetupPhase::Starting), stop_installing, BoxIcon::Question},
      {downloading(5, 10), stop_installing, BoxIcon::Question},
      {downloading(5, 10, "1.1.0"), stop_updating, BoxIcon::Question},
      {in_phase(SetupPhase::Verifying), finishing, BoxIcon::Information},
      {in_phase(SetupPhase::Installing), finishing, BoxIcon::Information},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    boxes.seen.clear();
    boxes.owners.clear();
    boxes.answers = {BoxAnswer::No};
    const auto end = run([&](FakeLayer& l) {
      ASSERT_TRUE(jobs.wait_for_jobs(1));
      if (c.progress) jobs.report(*c.progress);
      // This tick lets the loop take the reported status before the close, so the box matches that
      // phase.
      l.tick();
      l.request_splash_close();
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.seen[0].caption, window_caption);
      EXPECT_EQ(boxes.seen[0].text, c.text);
      EXPECT_EQ(boxes.seen[0].icon, c.icon);
      EXPECT_EQ(boxes.seen[0].buttons, c.icon == BoxIcon::Question ? BoxButtons::YesNo : BoxButtons::Ok);
      EXPECT_EQ(boxes.owners[0], l.seen().splash_handle) << "the splash, which the user sees, owns the box";
      EXPECT_TRUE(l.seen().splash_alive) << "a close never takes the splash away";
      EXPECT_FALSE(jobs.cancel_seen());
      l.advance(10s);
      l.tick();
      EXPECT_FALSE(l.quit_requested()) << "the work goes on";
      // The expected text shows 2,000,001 of 3,000,000 as "3 of 3 MB", so the downloaded amount is
      // not rounded down to 2.
      jobs.report(downloading(2'000'001, 3'000'000));
      const std::string later = "Downloading Morvane 1.2.0 \u2014 3 of 3 MB";
      EXPECT_TRUE(l.tick_until([&] { return l.seen().splash_texts.back() == later; }))
          << "the splash still shows the work: " << l.seen().splash_texts.back();
      jobs.finish(installed("1.2.0"));
      EXPECT_TRUE(l.tick_until([&] { return l.quit_requested(); }));
      // Quit being requested does not remove the splash; it only goes when the loop itself ends.
      EXPECT_TRUE(l.seen().splash_alive) << "the splash goes with the loop's end, not before";
    });
    EXPECT_EQ(end.exit_code, 0);
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].text, "Morvane 1.2.0 is installed. Open it from the Start menu or the desktop.");
  }
}

// A Yes on the splash removes it at once and cancels the work. The cancelled failure then ends
// with exit 1 and no final box.
TEST_F(SplashCloseTest, YesStopsTheWorkAndTakesTheSplashAwayAndTheStopEndsWithExitOneAndNoBox) {
  boxes.answers = {BoxAnswer::Yes};
  const auto end = run([&](FakeLayer& l) {
    ASSERT_TRUE(jobs.wait_for_jobs(1));
    jobs.report(downloading(5, 10, "1.1.0"));
    l.tick();
    l.request_splash_close();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, stop_updating);
    EXPECT_EQ(boxes.owners[0], l.seen().splash_handle);
    EXPECT_FALSE(l.seen().splash_alive) << "the window the user closed goes at once";
    EXPECT_TRUE(jobs.cancel_seen());
    jobs.finish(failed("The update was stopped; your installed Morvane stays as it is."));
    EXPECT_TRUE(l.tick_until([&] { return l.quit_requested(); }));
  });
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_FALSE(end.at_once);
  EXPECT_EQ(boxes.seen.size(), 1u) << "no final box";
}

// Closes that arrive while a question or notice is open are swallowed without a second box. Once
// that box is answered, the next close asks again.
TEST_F(SplashCloseTest, ACloseWhileItsBoxIsOpenAsksNothingMore) {
  const struct {
    std::optional<setup::SetupStatus> progress;
    const char* text;
  } cases[] = {
      {std::nullopt, stop_installing},
      {in_phase(SetupPhase::Verifying), finishing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    boxes.seen.clear();
    const auto end = run([&](FakeLayer& l) {
      ASSERT_TRUE(jobs.wait_for_jobs(1));
      if (c.progress) jobs.report(*c.progress);
      l.tick();
      // The user closes the splash again, and the window, while reading.
      boxes.while_open = [&](const platform::BoxSpec&) {
        // The hook clears itself first, so the later close that asks again does not run it a
        // second time.
        boxes.while_open = nullptr;
        l.request_splash_close();
        l.request_close();
      };
      l.request_splash_close();
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.seen[0].text, c.text);
      // Once the box is answered, a close asks again.
      l.request_splash_close();
      EXPECT_EQ(boxes.seen.size(), 2u);
      jobs.finish(failed("x"));
      EXPECT_TRUE(l.tick_until([&] { return l.quit_requested(); }));
    });
    EXPECT_EQ(end.exit_code, 1);
  }
}

}  // namespace
}  // namespace window_test

// A child process applies a real staged release and is killed with SIGKILL
// just before each of its file operations in turn, as a power cut would stop
// it. After each kill the repair must leave the install folder exactly the
// old release or exactly the new one, compared as whole trees, whether the
// setup program's next run makes it or a program of the product does as it
// starts; a second repair must change nothing. And a program of the product
// started while a setup program is held in the middle of its swap never
// replays the journal under it: it waits for that program to end, then
// repairs what is left and starts on one whole release.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.hpp"
#include "platform/named_mutex.hpp"
#include "testkit/crash_child.hpp"
#include "testkit/file_text.hpp"
#include "testkit/release/product_standin.hpp"
#include "testkit/scoped_env.hpp"
#include "update/apply/apply_staged.hpp"
#include "update/product_mutexes.hpp"
#include "update/swap/repair_swap.hpp"
#include "update/tests/apply_fixture.hpp"

namespace stagetest {
namespace {

using namespace std::chrono_literals;

// Runs apply_staged in a child that stops just before its operation number
// `stop`; true when the child was killed there, false when it finished first.
bool apply_killed_before(const Installation& home, const update::VerifiedRelease& release, int stop) {
  const auto killed = testkit::killed_before_operation(
      stop, [&] { return update::apply_staged(home.updates(), home.install(), release, "1.0.0").has_value(); });
  if (!killed) {
    ADD_FAILURE() << killed.error();
    return false;
  }
  return *killed;
}

// The product's executable as a user starts it after a cut: morvane.exe, or
// morvane.exe.old where morvane.exe is missing, as the updates folder's
// README.txt says.
Path product_exe_to_start(const Installation& home) {
  const Path exe = home.install() / "morvane.exe";
  return platform::exists(exe) ? exe : home.install() / "morvane.exe.old";
}

// The product stand-in started as the product at `exe` (its start-up repair
// included), ending once it has started; its named mutexes in `runtime`.
class ProductStart {
 public:
  ProductStart(const Path& exe, const Path& runtime, const Path& log) : log_(log) {
    std::vector<std::string> env_lines = {"XDG_RUNTIME_DIR=" + runtime.string(),
                                          "MORVANE_PRODUCT_STANDIN_LOG=" + log.string(),
                                          "MORVANE_PRODUCT_SECONDS=0"};
    std::vector<char*> envp;
    for (auto& line : env_lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    std::string program = testkit::product_standin_program().string();
    std::string exe_arg = exe.string();
    char* argv[] = {program.data(), exe_arg.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      throw std::runtime_error("cannot start " + program);
    }
  }
  ~ProductStart() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)ended();
    }
  }
  ProductStart(const ProductStart&) = delete;
  ProductStart& operator=(const ProductStart&) = delete;

  // Waits for it to end; its exit code.
  int ended() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // What it wrote where its log goes: its line once it has started.
  std::string log() const { return testkit::read_text_or_empty(log_); }

 private:
  Path log_;
  pid_t pid_ = -1;
};

const StagedUpdate& update_of_three_files() {
  static const StagedUpdate update = [] {
    const Bytes exe1 = file_bytes(70000, 111);
    const Bytes dll1 = file_bytes(40000, 112);
    const Bytes pak = file_bytes(20000, 113);
    return StagedUpdate({{"morvane.exe", exe1}, {"core.dll", dll1}, {"data.pak", pak}},
                        {{"morvane.exe", changed(exe1)},
                         {"core.dll", changed(dll1)},
                         {"data.pak", pak},
                         {"new.txt", file_bytes(3000, 114)}});
  }();
  return update;
}

// Who repairs what a cut left: the setup program's next run, or a program
// of the product as it starts (the stand-in, a process of its own).
enum class Repairer { NextSetupRun, ProductStart };

class ApplyCrash : public ::testing::TestWithParam<Repairer> {
 protected:
  void repair(const Installation& home) const {
    if (GetParam() == Repairer::NextSetupRun) {
      const auto repaired = update::repair_interrupted_swap(home.updates(), home.install());
      ASSERT_TRUE(repaired) << update::display_update_error(repaired.error());
      return;
    }
    ASSERT_TRUE(platform::create_dirs(home.root() / "run"));
    ProductStart started(product_exe_to_start(home), home.root() / "run", home.root() / "product.log");
    ASSERT_EQ(started.ended(), 0) << started.log();
    EXPECT_NE(started.log(), "");
  }
};

TEST_P(ApplyCrash, AKillBeforeAnyOperationIsRepairedToOneWholeRelease) {
  const StagedUpdate& update = update_of_three_files();
  const Tree old_release = update.old_product();
  const Tree new_release = update.new_product();
  bool seen_new = false;
  int stops = 0;
  for (int stop = 0;; ++stop) {
    SCOPED_TRACE("killed before operation " + std::to_string(stop));
    ASSERT_LT(stop, 200) << "the apply never ran to its end";
    const auto home = update.fresh();
    const bool killed = apply_killed_before(*home, update.release(), stop);
    repair(*home);
    const Tree after = product(*home);
    const bool is_old = after == old_release;
    const bool is_new = after == new_release;
    ASSERT_TRUE(is_old || is_new) << "neither release:\n" << describe(after);
    EXPECT_FALSE(seen_new && is_old) << "a later stop went back after an earlier one went forward";
    seen_new = seen_new || is_new;
    EXPECT_FALSE(platform::exists(home->updates() / "swap.journal"));

    const Tree whole = snapshot(home->install());
    const auto again = update::repair_interrupted_swap(home->updates(), home->install());
    ASSERT_TRUE(again);
    EXPECT_EQ(snapshot(home->install()), whole) << "a second repair changed something";
    if (!killed) {
      EXPECT_TRUE(is_new);
      break;
    }
    ++stops;
  }
  EXPECT_GT(stops, 10);
}

INSTANTIATE_TEST_SUITE_P(Repairs, ApplyCrash, ::testing::Values(Repairer::NextSetupRun, Repairer::ProductStart),
                         [](const ::testing::TestParamInfo<Repairer>& info) {
                           return std::string(info.param == Repairer::NextSetupRun ? "ByTheNextSetupRun"
                                                                                   : "ByTheProductsStart");
                         });

// A setup program holds the setup mutex and is stopped before each of its
// swap's file operations in turn. The product started meanwhile does not
// replay a journal that the setup program is writing: while the journal is
// there it waits, touching nothing; once the setup program has ended (here
// killed, as a crash ends it) it repairs what is left and starts on one
// whole release.
TEST(ApplyHeld, AProductStartedMidSwapWaitsForTheSetupAndStartsOnOneWholeRelease) {
  const StagedUpdate& update = update_of_three_files();
  const Tree old_release = update.old_product();
  const Tree new_release = update.new_product();
  int waited = 0;
  for (int stop = 0;; ++stop) {
    SCOPED_TRACE("the setup program is held before operation " + std::to_string(stop));
    ASSERT_LT(stop, 200) << "the apply never ran to its end";
    const auto home = update.fresh();
    const Path runtime = home->root() / "run";
    ASSERT_TRUE(platform::create_dirs(runtime));
    // The held setup program's named mutexes are where the product looks.
    testkit::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());
    auto setup = testkit::HeldChild::stopped_before(stop, [&] {
      return platform::claim_named_mutex(update::setup_mutex_name()) &&
             update::apply_staged(home->updates(), home->install(), update.release(), "1.0.0").has_value();
    });
    ASSERT_TRUE(setup) << setup.error();
    const bool held = (*setup)->stopped();
    const bool journal_there = platform::exists(home->updates() / "swap.journal");
    const Tree at_stop = snapshot(home->install());

    ProductStart started(product_exe_to_start(*home), runtime, home->root() / "product.log");
    if (held && journal_there) {
      // A moment for a product that would not wait to do its harm.
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(started.log(), "") << "started while the setup program was swapping";
      EXPECT_EQ(snapshot(home->install()), at_stop) << "touched the files while the setup program was swapping";
      ++waited;
    }
    (*setup)->kill();

    ASSERT_EQ(started.ended(), 0) << started.log();
    EXPECT_NE(started.log(), "");
    const Tree after = product(*home);
    EXPECT_TRUE(after == old_release || after == new_release) << "neither release:\n" << describe(after);
    EXPECT_FALSE(platform::exists(home->updates() / "swap.journal"));
    if (!held) break;
  }
  EXPECT_GT(waited, 5);
}

// A journal that the product cannot replay: it does not start, says why
// where its log goes, and removes nothing.
TEST(ProductStartRepair, AJournalThatCannotBeReplayedKeepsTheProductFromStarting) {
  const auto home = update_of_three_files().fresh();
  const Path journal = home->updates() / "swap.journal";
  ASSERT_TRUE(platform::write_file(journal, platform::byte_view("{ not a journal")));
  ASSERT_TRUE(platform::create_dirs(home->root() / "run"));
  const Tree before = snapshot(home->install());

  ProductStart started(home->install() / "morvane.exe", home->root() / "run", home->root() / "product.log");

  EXPECT_EQ(started.ended(), 1);
  EXPECT_NE(started.log().find(" not started: " + journal.string() + " names <unreadable: "), std::string::npos)
      << started.log();
  EXPECT_EQ(snapshot(home->install()), before);
}

}  // namespace
}  // namespace stagetest

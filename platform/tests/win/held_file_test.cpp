// Reads, moves, copies and removals of a file that another program holds
// open, as an antivirus scanner or an indexer holds a new file for a moment
// or for a few seconds: the layer tries again for about ten seconds, so a
// file let go meanwhile is read, moves, is copied or goes, and one held for
// good fails, once the layer's whole schedule of waits has gone by, as a
// file in use with the system's code and text. A denial that no waiting
// mends fails at once. A held file marked read-only is waited for as any
// other, its mark cleared for the move, copy or removal, and put back when
// it stays held. (Wine lets a copy onto a file that another handle holds
// sharing reading and writing through; a target held without sharing
// stands for it.)
//
// The cases of a test run side by side, each with a holder of its own on a
// thread of its own, so that the seconds of waiting are spent once; each
// thread counts its own waits.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/win/held_retry.hpp"
#include "platform/win/wide.hpp"
#include "testkit/file_fault_interpose.hpp"
#include "testkit/host_tools.hpp"
#include "testkit/os_codes.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using platform::byte_view;
using platform::ErrorKind;
using Clock = std::chrono::steady_clock;

// How another program's handle shares the file it holds.
enum class Sharing { ReadingAndWriting, Nothing, Everything };

// An event of this process's own name, which the holder opens by its name.
std::wstring let_go_event_name() {
  static std::atomic<int> made{0};
  return L"morvane-test-let-go-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(made++);
}

// Another process that holds `file` (sharing reading and writing, not
// deleting; sharing nothing; or sharing everything) from the moment the
// object is made, for `hold` or until it is told to let go.
class Holder {
 public:
  Holder(const platform::Path& file, std::chrono::milliseconds hold, Sharing sharing)
      : marker_(file.native() + L".held"), event_name_(let_go_event_name()) {
    let_go_ = platform::win::Handle(::CreateEventW(nullptr, TRUE, FALSE, event_name_.c_str()));
    const std::string child = platform::display(testkit::build_path(MORVANE_TEST_CHILD));
    std::vector<std::string> args = {"hold-file", platform::display(file), std::to_string(hold.count()),
                                     platform::win::narrow(event_name_)};
    if (sharing == Sharing::Nothing) args.push_back("alone");
    if (sharing == Sharing::Everything) args.push_back("all");
    thread_ = std::thread([child, args, this] {
      auto ran = platform::run_hidden(child, args);
      code_ = ran ? ran->exit_code : -1;
    });
    const auto until = Clock::now() + 30s;
    while (!platform::exists(marker_) && Clock::now() < until) std::this_thread::sleep_for(5ms);
  }
  ~Holder() { ended(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool holding() const { return platform::exists(marker_); }
  void let_go() { ::SetEvent(let_go_.get()); }
  // Lets go and waits for the other process to end; its exit code (0 when
  // it held the file).
  int ended() {
    let_go();
    if (thread_.joinable()) thread_.join();
    (void)platform::remove_file(marker_);
    return code_;
  }

 private:
  platform::Path marker_;
  std::wstring event_name_;
  platform::win::Handle let_go_;
  std::thread thread_;
  int code_ = -1;
};

struct HeldCase {
  const char* name;
  // What is held, below the test's folder, and how the holder shares it.
  std::string held;
  Sharing sharing;
  // The read, move, copy or removal, in the test's folder.
  std::function<platform::IoResult<void>(const testkit::TempDir&)> act;
  // Whether it went through, once it did.
  std::function<bool(const testkit::TempDir&)> done;
  // Whether the held file is marked read-only (and a move or a copy onto it
  // refused so, as Windows refuses it).
  bool read_only = false;
};

// Reads `file` whole, keeping what it read in `into`.
platform::IoResult<void> read_into(const platform::Path& file, platform::Bytes& into) {
  auto bytes = platform::read_file(file);
  if (!bytes) return tl::unexpected(bytes.error());
  into = std::move(*bytes);
  return {};
}

bool holds(const platform::Path& file, const char* text) {
  return platform::read_file(file).value_or(platform::Bytes{}) == platform::to_bytes(text);
}

std::vector<HeldCase> held_cases() {
  constexpr Sharing kShared = Sharing::ReadingAndWriting;
  // What the reading case read, for its check.
  auto read = std::make_shared<platform::Bytes>();
  const auto gone = [](const char* name) {
    return [name](const testkit::TempDir& dir) { return !platform::exists(dir / name); };
  };
  const auto move_f_to_g = [](const testkit::TempDir& dir) { return platform::rename_replace(dir / "f", dir / "g"); };
  const auto copy_f_to_g = [](const testkit::TempDir& dir) {
    return platform::copy_file_replace(dir / "f", dir / "g");
  };
  const auto g_is_f = [](const testkit::TempDir& dir) { return holds(dir / "g", "f"); };
  return {
      {"removing a held file", "f", kShared, [](const auto& dir) { return platform::remove_file(dir / "f"); },
       gone("f")},
      {"moving a held file away", "f", kShared, move_f_to_g,
       [](const auto& dir) { return holds(dir / "g", "f") && !platform::exists(dir / "f"); }},
      {"moving a file onto a held one", "g", kShared, move_f_to_g, g_is_f},
      // Which Windows refuses as well, where a delete would go through.
      {"moving a file onto one held sharing everything", "g", Sharing::Everything, move_f_to_g, g_is_f},
      {"removing a folder that holds a held file", "d/f", kShared,
       [](const auto& dir) { return platform::remove_dir_all(dir / "d"); }, gone("d")},
      {"removing a held empty folder", "e", kShared, [](const auto& dir) { return platform::remove_empty_dir(dir / "e"); },
       gone("e")},
      {"reading a file held without sharing", "f", Sharing::Nothing,
       [read](const auto& dir) { return read_into(dir / "f", *read); },
       [read](const auto&) { return *read == platform::to_bytes("f"); }},
      {"copying onto a file held without sharing", "g", Sharing::Nothing, copy_f_to_g, g_is_f},
      {"copying a file held without sharing", "f", Sharing::Nothing, copy_f_to_g, g_is_f},
      {"removing a held read-only file", "f", kShared, [](const auto& dir) { return platform::remove_file(dir / "f"); },
       gone("f"), true},
      {"moving a file onto a held read-only one", "g", kShared, move_f_to_g, g_is_f, true},
      {"copying onto a read-only file held without sharing", "g", Sharing::Nothing, copy_f_to_g, g_is_f, true},
  };
}

bool marked_read_only(const platform::Path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void make_files(const testkit::TempDir& dir) {
  ASSERT_TRUE(platform::write_file(dir / "f", byte_view("f")));
  ASSERT_TRUE(platform::write_file(dir / "g", byte_view("g")));
  ASSERT_TRUE(platform::create_dirs(dir / "d"));
  ASSERT_TRUE(platform::write_file(dir / "d" / "f", byte_view("d/f")));
  ASSERT_TRUE(platform::create_dirs(dir / "e"));
}

// One case as it ran: in its own folder, while its own holder held the file.
struct Run {
  explicit Run(const HeldCase& held_case) : c(held_case) {}
  const HeldCase& c;
  testkit::TempDir dir;
  bool was_held = false;
  platform::IoResult<void> result;
  // The waits that the call made.
  unsigned long waits = 0;
  int holder_code = -1;
};

// Runs every case side by side, each on a thread of its own with a holder
// that holds its file for `hold` (and lets go once the call has answered).
// The runs refer to the cases, which outlive them.
std::vector<std::unique_ptr<Run>> run_side_by_side(const std::vector<HeldCase>& cases, std::chrono::milliseconds hold) {
  std::vector<std::unique_ptr<Run>> runs;
  for (const HeldCase& c : cases) {
    auto run = std::make_unique<Run>(c);
    make_files(run->dir);
    if (c.read_only) {
      EXPECT_TRUE(::SetFileAttributesW((run->dir / c.held).c_str(), FILE_ATTRIBUTE_READONLY)) << c.name;
      testkit::file_faults::refuse_read_only_as_windows();
    }
    runs.push_back(std::move(run));
  }
  std::vector<std::thread> threads;
  for (const auto& run : runs) {
    threads.emplace_back([&run = *run, hold] {
      Holder holder(run.dir / run.c.held, hold, run.c.sharing);
      run.was_held = holder.holding();
      if (!run.was_held) return;
      const unsigned long before = platform::win::held_retry_waits();
      run.result = run.c.act(run.dir);
      run.waits = platform::win::held_retry_waits() - before;
      run.holder_code = holder.ended();
    });
  }
  for (std::thread& thread : threads) thread.join();
  return runs;
}

// How long the layer's schedule had waited after its first `waits` waits.
std::chrono::milliseconds scheduled(unsigned long waits) {
  const auto schedule = platform::win::held_retry_schedule();
  const std::size_t taken = std::min<std::size_t>(waits, schedule.size());
  return std::chrono::milliseconds(std::accumulate(schedule.begin(), schedule.begin() + taken, 0ull));
}

// Held for three seconds, three times as long as the layer once waited.
TEST(HeldFiles, AFileHeldForAFewSecondsIsReadMovedCopiedOrRemovedOnceItIsLetGo) {
  testkit::file_faults::Scope scope;
  const std::vector<HeldCase> cases = held_cases();
  for (const auto& run : run_side_by_side(cases, 3000ms)) {
    SCOPED_TRACE(run->c.name);
    ASSERT_TRUE(run->was_held);
    EXPECT_TRUE(run->result) << run->result.error().text();
    EXPECT_TRUE(run->c.done(run->dir));
    // Its tries met the holder for more than a second: shown by the layer's
    // count of waits, where a clock would also count the time this process
    // took to start.
    EXPECT_GT(scheduled(run->waits), 1000ms) << run->waits << " waits";
    EXPECT_EQ(run->holder_code, 0);
  }
}

TEST(HeldFiles, AFileHeldForGoodFailsAsInUseAfterTheWholeScheduleOfWaits) {
  testkit::file_faults::Scope scope;
  const std::vector<HeldCase> cases = held_cases();
  for (const auto& run : run_side_by_side(cases, 120'000ms)) {
    SCOPED_TRACE(run->c.name);
    ASSERT_TRUE(run->was_held);
    ASSERT_FALSE(run->result);
    const platform::IoError& error = run->result.error();
    EXPECT_EQ(error.kind(), ErrorKind::InUse);
    EXPECT_EQ(error.os_code(), testkit::os_codes::in_use);
    EXPECT_EQ(error.text(), platform::os_error_text(testkit::os_codes::in_use));
    EXPECT_EQ(run->waits, platform::win::held_retry_schedule().size());
    EXPECT_GE(scheduled(run->waits), 9000ms) << "it gave up well before ten seconds";
    EXPECT_EQ(run->holder_code, 0);
    if (run->c.read_only) {
      EXPECT_TRUE(marked_read_only(run->dir / run->c.held)) << "the mark did not go back on";
    }
  }
}

// A folder where a file is expected, a folder in the way of a move: denied
// for good, so denied at once. (A read-only file goes at once too:
// read_only_test.cpp.)
TEST(HeldFiles, ADenialThatNoWaitingMendsFailsAtOnce) {
  testkit::TempDir dir;
  ASSERT_TRUE(platform::write_file(dir / "f", byte_view("f")));
  ASSERT_TRUE(platform::create_dirs(dir / "folder"));
  const std::vector<std::pair<const char*, std::function<platform::IoResult<void>()>>> denials = {
      {"removing a folder as a file", [&] { return platform::remove_file(dir / "folder"); }},
      {"moving a file onto a folder", [&] { return platform::rename_replace(dir / "f", dir / "folder"); }},
  };
  for (const auto& [name, act] : denials) {
    SCOPED_TRACE(name);
    const unsigned long waits_before = platform::win::held_retry_waits();
    const auto result = act();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::PermissionDenied);
    // Failed on its first try: no wait for a holder to let go.
    EXPECT_EQ(platform::win::held_retry_waits(), waits_before);
  }
}

}  // namespace

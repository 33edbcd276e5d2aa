// The small disk seen from a Windows test binary under Wine. Wine's
// processes, and the prefix's wineserver that opens files for them, share no
// mount namespace with one thread of the test, so the tmpfs is mounted where
// all of them see it, on the test's own fresh folder, by a Linux helper that
// the test starts through /bin/sh:
//
//   the helper mounts the disk, says so in its folder, then watches a token
//   file that the test holds open (Wine's server holds it for the test's
//   process); once no process holds it (the object went away, or the test's
//   process ended, however it ended), it unmounts the disk and says so.
//
// Nothing but that folder is touched; a test that cannot mount (not root)
// skips with the reason.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/fs.hpp"
#include "testkit/file_text.hpp"
#include "testkit/host_tools.hpp"
#include "testkit/small_disk.hpp"

namespace testkit {

struct SmallDisk::Helper {
  // Where the helper says how it went: "mounted", "failed" (with mount's
  // words), "unmounted".
  TempDir exchange;
  platform::Path token = exchange / "token";
  std::optional<platform::File> held;
};

namespace {

// $1 the mount point, $2 the size in bytes, $3 the token, $4 the exchange
// folder (all Linux paths).
constexpr const char* kHelper =
    "dir=$1 size=$2 token=$(readlink -f \"$3\") state=$4\n"
    "exec </dev/null >\"$state/helper.log\" 2>&1\n"
    "if ! mount -t tmpfs -o \"size=$size,mode=0755\" morvane-small-disk \"$dir\"; then\n"
    "  cp \"$state/helper.log\" \"$state/failed.part\"; mv \"$state/failed.part\" \"$state/failed\"; exit 1\n"
    "fi\n"
    ": >\"$state/mounted\"\n"
    "while find /proc/[0-9]*/fd -maxdepth 1 -lname \"$token\" -print -quit 2>/dev/null | grep -q .; do\n"
    "  sleep 0.2\n"
    "done\n"
    "umount \"$dir\" || umount -l \"$dir\"\n"
    ": >\"$state/unmounted\"\n";

// Waits until one of the helper's files is there; the one, or nothing after
// a minute.
std::optional<platform::Path> wait_for(const platform::Path& one, const platform::Path& other) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < give_up) {
    if (platform::exists(one)) return one;
    if (platform::exists(other)) return other;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace

SmallDisk::SmallDisk(std::uint64_t bytes, const platform::Path& at)
    : path_(at.empty() ? folder_ / "disk" : at), helper_(std::make_unique<Helper>()) {
  if (auto made = platform::create_dirs(path_); !made) {
    failure_ = "the folder " + platform::display(path_) + " cannot be made: " + made.error().text();
    return;
  }
  auto token = platform::File::create_truncate(helper_->token);
  if (!token) {
    failure_ = "the token cannot be made: " + token.error().text();
    return;
  }
  helper_->held.emplace(std::move(*token));
  const std::vector<std::string> args = {"-c",
                                         kHelper,
                                         "morvane-small-disk",
                                         tool_path(path_),
                                         std::to_string(bytes),
                                         tool_path(helper_->token),
                                         tool_path(helper_->exchange.path())};
  if (auto started = platform::spawn_hidden(platform::display(build_path("/bin/sh")), args); !started) {
    failure_ = "the mounting helper does not start: " + started.error().text();
    return;
  }
  const platform::Path mounted = helper_->exchange / "mounted";
  const platform::Path failed = helper_->exchange / "failed";
  const auto said = wait_for(mounted, failed);
  if (!said) {
    failure_ = "the mounting helper said nothing within a minute";
  } else if (*said == failed) {
    failure_ = "no tmpfs on " + platform::display(path_) + ": " + read_text_or_empty(failed);
  } else {
    mounted_ = true;
  }
}

SmallDisk::~SmallDisk() {
  if (!helper_) return;
  // Let go of the token; the helper then unmounts the disk before the
  // folders around it are removed.
  helper_->held.reset();
  if (mounted_) (void)wait_for(helper_->exchange / "unmounted", helper_->exchange / "failed");
}

std::uint64_t SmallDisk::free_bytes() const {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(path_.c_str(), &available, nullptr, nullptr)) return 0;
  return available.QuadPart;
}

}  // namespace testkit

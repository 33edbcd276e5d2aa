/*
 * Mounts a tmpfs of the requested size on path_ inside a mount namespace of the calling thread's
 * own, and stores in failure_ the first step that fails. The folder is made, the namespace
 * unshared and every mount made private before the mount itself, so the new mount does not
 * propagate outward. The destructor unmounts only a disk that was mounted.
 */
#include "testkit/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.hpp"
#include "platform/io_error.hpp"

namespace testkit {

namespace {

std::string last_error_text() { return platform::os_error_text(errno); }

}  // namespace

// No helper here: the namespace of the test's thread holds the mount.
struct SmallDisk::Helper {};

// folder_ is declared before path_, so it is built first and can supply the default mount point.
SmallDisk::SmallDisk(std::uint64_t bytes, const platform::Path& at) : path_(at.empty() ? folder_ / "disk" : at) {
  if (auto made = platform::create_dirs(path_); !made) {
    failure_ = "the folder " + path_.string() + " cannot be made: " + made.error().text();
    return;
  }
  // A namespace of this thread's own, whose mounts reach no other.
  if (::unshare(CLONE_NEWNS) != 0) {
    failure_ = "no mount namespace of the test's own: " + last_error_text();
    return;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    failure_ = "the mounts cannot be made private: " + last_error_text();
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("morvane-small-disk", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    failure_ = "no tmpfs on " + path_.string() + ": " + last_error_text();
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while files on the disk are still open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::free_bytes() const {
  struct statvfs st {};
  if (::statvfs(path_.c_str(), &st) != 0) return 0;
  // f_bavail counts blocks of f_frsize bytes; a failing statvfs reports 0.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace testkit

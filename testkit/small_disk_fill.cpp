// Filling a small disk, the same on every system: free_bytes() is each
// system's own (small_disk.cpp, small_disk_wine.cpp).
#include <algorithm>
#include <vector>

#include "platform/fs.hpp"
#include "testkit/small_disk.hpp"

namespace testkit {

std::string SmallDisk::fill(std::uint64_t leave) {
  const std::uint64_t free = free_bytes();
  if (free <= leave) return {};
  std::uint64_t left = free - leave;
  auto file = platform::File::open_append(path_ / "filler");
  if (!file) return "the filler cannot be made: " + file.error().text();
  const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
  while (left > 0) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    if (auto put = file->write_all(platform::ByteView(zeros.data(), now)); !put) {
      return "the filler cannot be written: " + put.error().text();
    }
    left -= now;
  }
  return {};
}

}  // namespace testkit

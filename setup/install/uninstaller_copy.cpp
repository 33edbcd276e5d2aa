#include "setup/install/uninstaller_copy.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "setup/common/sentences.hpp"
#include "update/own_file_names.hpp"
#include "update/store/write_atomic.hpp"

namespace setup {

namespace {

tl::unexpected<std::string> not_written(const platform::IoError& error) {
  if (error.kind() == platform::ErrorKind::StorageFull) return tl::unexpected(disk_full_text());
  return tl::unexpected(fmt::format("The uninstaller could not be written: {}", error.text()));
}

// Reads until the buffer is full or the file ends; how many bytes it holds.
platform::IoResult<std::size_t> read_up_to(platform::File& file, std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto got = file.read(buffer.subspan(filled));
    if (!got) return tl::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

}  // namespace

bool same_bytes(const platform::Path& a, const platform::Path& b) {
  const auto first = platform::metadata(a);
  const auto second = platform::metadata(b);
  if (!first || !second || !first->is_file || !second->is_file || first->size != second->size) return false;
  auto one = platform::File::open_read(a);
  auto other = platform::File::open_read(b);
  if (!one || !other) return false;
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<std::uint8_t> left(kChunk);
  std::vector<std::uint8_t> right(kChunk);
  for (;;) {
    const auto got_left = read_up_to(*one, left);
    const auto got_right = read_up_to(*other, right);
    if (!got_left || !got_right || *got_left != *got_right) return false;
    if (!std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(*got_left), right.begin())) return false;
    if (*got_left < kChunk) return true;
  }
}

tl::expected<void, std::string> copy_uninstaller(const platform::Path& install_dir) {
  auto running = platform::current_exe();
  if (!running) return tl::unexpected(running.error().text());
  return copy_uninstaller_from(*running, install_dir);
}

tl::expected<void, std::string> copy_uninstaller_from(const platform::Path& running_program,
                                                      const platform::Path& install_dir) {
  const platform::Path target = install_dir / update::uninstaller_file_name;
  // The setup program that runs as the installed uninstaller, by whatever
  // path it was started (a linked folder, say), is not copied onto itself;
  // nor is the same program started again from elsewhere, which would only
  // need room on the disk for a copy of what is there.
  if (platform::same_file(running_program, target) || same_bytes(running_program, target)) return {};
  // The copy goes to a sibling first and is moved into place whole, so the
  // uninstaller that the uninstall entry names is never a part-written one:
  // the copy's bytes are on the disk when it answers, and the rename when it
  // does, so not after a power cut either.
  const platform::Path part = update::part_path_for(target);
  if (auto copied = platform::copy_file_replace(running_program, part); !copied) {
    (void)platform::remove_file(part);
    return not_written(copied.error());
  }
  if (auto moved = platform::rename_replace(part, target); !moved) {
    (void)platform::remove_file(part);
    return not_written(moved.error());
  }
  return {};
}

}  // namespace setup

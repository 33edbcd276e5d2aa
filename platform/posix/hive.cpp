/*
 * Keeps keys and values below HKCU in a text file in a per-user folder: a header line, then
 * tab-separated K records for keys and V records for the values of the key before them, with
 * percent-escapes. load reads and parses the file, and a missing file counts as an empty hive.
 * update makes the folder, takes an exclusive flock on a lock file, loads, lets the caller change
 * the hive, writes a part file, fsyncs it, renames it over the hive and flushes the folder. The
 * find, ensure, set and remove helpers work on the in-memory Hive and match names with same_name.
 */
#include "platform/posix/hive.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "morvane/config.hpp"
#include "platform/io_error.hpp"
#include "platform/posix/descriptor.hpp"
#include "platform/text.hpp"

namespace platform::hive {

namespace {

// "morvane-hive 1": the first line of a hive file.
std::string hive_header() { return fmt::format("{}-hive 1", config::product_lower); }

// The hive, the part file each new hive is written to before it is renamed over the hive, and the
// file whose flock keeps updates from overlapping; all three sit in the hive folder.
constexpr const char* file_name = "HKCU.hive";
constexpr const char* part_name = "HKCU.hive.part";
constexpr const char* lock_name = "HKCU.lock";

bool same_name(std::string_view a, std::string_view b) { return equals_ignoring_ascii_case(a, b); }

// True when `path` is `parent` itself or a key below it.
bool at_or_below(std::string_view path, std::string_view parent) {
  if (path.size() < parent.size() || !same_name(path.substr(0, parent.size()), parent)) return false;
  // Example: "A\B\C" is below "A\B", and "A\B" is at it, but "A\BC" is not, because the character
  // after the matched prefix must be a separator.
  return path.size() == parent.size() || path[parent.size()] == '\\';
}

// Percent, tab, LF and CR become %25, %09, %0A and %0D, so no field holds the tab that splits
// fields or the line break that ends a record; a literal "%09" in data is written as "%2509".
std::string escape(std::string_view field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out.push_back(field[i]);
      continue;
    }
    // Only the four uppercase codes that escape writes are read back; a lowercase or other code,
    // or a percent with fewer than two characters after it, makes the field unreadable.
    const std::string_view code = field.substr(i + 1, 2);
    if (code == "25") {
      out.push_back('%');
    } else if (code == "09") {
      out.push_back('\t');
    } else if (code == "0A") {
      out.push_back('\n');
    } else if (code == "0D") {
      out.push_back('\r');
    } else {
      return std::nullopt;
    }
    i += 2;
  }
  return out;
}

// Answers at least one field: "" gives one empty field, and "K\tx\t" gives "K", "x" and an empty
// third.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string system_text(int code) { return os_error_text(code); }

// An exclusive flock on the hive's lock file, let go when it goes away.
class HiveLock {
 public:
  // Opens or creates the lock file with mode 0600 and waits until the exclusive flock is granted,
  // waiting again when a signal interrupts; on failure error() holds the errno and no lock is
  // held. The lock goes with the descriptor when the object is destroyed.
  explicit HiveLock(const std::filesystem::path& dir) {
    fd_ = posix::Descriptor(::open((dir / lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd_) {
      error_ = errno;
      return;
    }
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
  }
  int error() const { return error_; }

 private:
  posix::Descriptor fd_;
  int error_ = 0;
};

// Writes into a new or truncated 0600 file and fsyncs it before closing, so that the later rename
// never puts the hive's name on data that a power cut can still lose; errors come back as the
// system's text.
tl::expected<void, std::string> write_whole(const std::filesystem::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(system_text(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return tl::unexpected(system_text(code));
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return tl::unexpected(system_text(code));
  }
  if (::close(fd) != 0) return tl::unexpected(system_text(errno));
  return {};
}

// Puts a folder's entries on the disk: a rename into it, or a folder made in
// it, is not there until the folder itself is flushed. A file system that
// cannot flush a folder (EINVAL) keeps its entries as it does. Answers 0 or
// the system's error.
int sync_folder(const std::filesystem::path& folder) {
  const posix::Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Makes the folder with its missing parents, each on the disk as an entry of
// its parent; 0 or the system's error.
int make_folder(const std::filesystem::path& dir) {
  // Notes the folders missing before creation, deepest first, stopping at one that exists, one
  // that cannot be checked, or the root; after create_directories each one's parent is flushed
  // outermost first, "." for a relative name without a parent.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path folder = dir; !folder.empty(); folder = folder.parent_path()) {
    std::error_code ec;
    if (std::filesystem::exists(folder, ec) || ec || folder == folder.parent_path()) break;
    missing.push_back(folder);
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec.value();
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    const std::filesystem::path parent = folder->parent_path();
    if (const int code = sync_folder(parent.empty() ? "." : parent); code != 0) return code;
  }
  return 0;
}

}  // namespace

std::filesystem::path hive_dir() {
  // A non-empty MORVANE_HIVE_DIR wins; otherwise the folder sits in HOME, or in the password
  // entry's home when HOME is unset or empty, or in / when that entry is missing.
  if (const char* dir = std::getenv("MORVANE_HIVE_DIR"); dir != nullptr && *dir != '\0') return dir;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : "/";
  }
  return std::filesystem::path(home) / fmt::format(".{}-hive", config::product_lower);
}

std::optional<std::string> below_current_user(std::string_view key) {
  // Example: "HKEY_CURRENT_USER\Software\X" answers "Software\X"; "HKCU" alone, another root, an
  // empty rest, or a leading, trailing or doubled separator answers nothing.
  const std::size_t slash = key.find('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view root = key.substr(0, slash);
  if (!same_name(root, "HKCU") && !same_name(root, "HKEY_CURRENT_USER")) return std::nullopt;
  const std::string_view path = key.substr(slash + 1);
  if (path.empty() || path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(path);
}

std::string format_hive(const Hive& hive) {
  std::string text = hive_header();
  text += '\n';
  for (const Key& key : hive.keys) {
    text += fmt::format("K\t{}\n", escape(key.path));
    for (const Value& value : key.values) {
      text += fmt::format("V\t{}\t{}\t{}\n", escape(value.name), escape(value.type), escape(value.data));
    }
  }
  return text;
}

tl::expected<Hive, std::string> parse_hive(std::string_view text) {
  Hive hive;
  std::size_t start = 0;
  std::size_t number = 0;
  // A final line break ends the last record without starting an empty one, since the loop stops
  // once start reaches the end of the text.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    const auto damaged = [&] { return tl::unexpected(fmt::format("line {} of the hive file is no record", number)); };
    if (number == 1) {
      if (line != hive_header()) return damaged();
      continue;
    }
    // A blank line splits into one empty field and fails here, and a V record before any K record
    // has no key to join.
    const auto fields = split_tabs(line);
    if (fields[0] == "K" && fields.size() == 2) {
      auto path = unescape(fields[1]);
      if (!path) return damaged();
      hive.keys.push_back(Key{std::move(*path), {}});
    } else if (fields[0] == "V" && fields.size() == 4 && !hive.keys.empty()) {
      auto name = unescape(fields[1]);
      auto type = unescape(fields[2]);
      auto data = unescape(fields[3]);
      if (!name || !type || !data) return damaged();
      hive.keys.back().values.push_back(Value{std::move(*name), std::move(*type), std::move(*data)});
    } else {
      return damaged();
    }
  }
  // Reached only for text with no bytes at all; load answers an empty hive for a missing file
  // without parsing.
  if (number == 0) return tl::unexpected(std::string("the hive file is empty"));
  return hive;
}

tl::expected<Hive, std::string> load(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / file_name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A hive that was never written is empty, not an error.
    if (errno == ENOENT) return Hive{};
    return tl::unexpected(fmt::format("the hive {} cannot be read: {}", path.string(), system_text(errno)));
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = errno;
      ::close(fd);
      return tl::unexpected(fmt::format("the hive {} cannot be read: {}", path.string(), system_text(code)));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  auto hive = parse_hive(text);
  if (!hive) return tl::unexpected(fmt::format("the hive {} is damaged: {}", path.string(), hive.error()));
  return hive;
}

tl::expected<void, std::string> update(const std::filesystem::path& dir, const std::function<bool(Hive&)>& change) {
  if (const int code = make_folder(dir); code != 0) {
    return tl::unexpected(fmt::format("the hive folder {} cannot be made: {}", dir.string(), system_text(code)));
  }
  // Taken before the load, so two updates cannot both read the same old hive and have one change
  // overwrite the other.
  HiveLock lock(dir);
  if (lock.error() != 0) {
    return tl::unexpected(fmt::format("the hive folder {} cannot be locked: {}", dir.string(), system_text(lock.error())));
  }
  auto hive = load(dir);
  if (!hive) return tl::unexpected(hive.error());
  // A change that answers false leaves the file as it is.
  if (!change(*hive)) return {};
  const auto part = dir / part_name;
  const auto target = dir / file_name;
  if (auto wrote = write_whole(part, format_hive(*hive)); !wrote) {
    return tl::unexpected(fmt::format("the hive {} cannot be written: {}", target.string(), wrote.error()));
  }
  // The rename replaces the old hive in one step: a reader sees the old file or the whole new one,
  // never a part.
  if (::rename(part.c_str(), target.c_str()) != 0) {
    return tl::unexpected(fmt::format("the hive {} cannot be written: {}", target.string(), system_text(errno)));
  }
  // The change is made once the rename is on the disk: a power cut after it
  // must not bring the old hive back under what the caller does next.
  if (const int code = sync_folder(dir); code != 0) {
    return tl::unexpected(fmt::format("the hive {} cannot be written: {}", target.string(), system_text(code)));
  }
  return {};
}

const Key* find_key(const Hive& hive, std::string_view path) {
  for (const Key& key : hive.keys) {
    if (same_name(key.path, path)) return &key;
  }
  return nullptr;
}

// The const search's pointer points into this hive, which the caller holds without const.
Key* find_key(Hive& hive, std::string_view path) {
  return const_cast<Key*>(find_key(static_cast<const Hive&>(hive), path));
}

const Value* find_value(const Key& key, std::string_view name) {
  for (const Value& value : key.values) {
    if (same_name(value.name, name)) return &value;
  }
  return nullptr;
}

// Example: ensuring "A\B\C" in an empty hive appends "A", then "A\B", then "A\B\C"; a key found by
// same_name is reused as stored. The reference lives in hive.keys, so a later append can
// invalidate it.
Key& ensure_key(Hive& hive, std::string_view path) {
  // Parents first, so that the file lists every key after the one above it.
  for (std::size_t slash = path.find('\\'); slash != std::string_view::npos; slash = path.find('\\', slash + 1)) {
    const std::string_view parent = path.substr(0, slash);
    if (find_key(hive, parent) == nullptr) hive.keys.push_back(Key{std::string(parent), {}});
  }
  if (Key* key = find_key(hive, path)) return *key;
  hive.keys.push_back(Key{std::string(path), {}});
  return hive.keys.back();
}

// A value whose name matches by same_name takes the new type and data but keeps its stored name;
// otherwise the value is appended.
void set_value(Key& key, Value value) {
  for (Value& existing : key.values) {
    if (same_name(existing.name, value.name)) {
      existing.type = std::move(value.type);
      existing.data = std::move(value.data);
      return;
    }
  }
  key.values.push_back(std::move(value));
}

// Answers false and changes nothing when the key is absent; otherwise removes it with every key
// that at_or_below puts beneath it.
bool remove_key(Hive& hive, std::string_view path) {
  if (find_key(hive, path) == nullptr) return false;
  std::erase_if(hive.keys, [&](const Key& key) { return at_or_below(key.path, path); });
  return true;
}

}  // namespace platform::hive

// The powershell stand-in's shortcut: the target, then the working folder,
// one per line.
#include "setup/tests/shortcut_target.hpp"

#include "platform/fs.hpp"

namespace setup_test {

std::string shortcut_target(const platform::Path& link_path) {
  const auto bytes = platform::read_file(link_path);
  if (!bytes) return "(unreadable)";
  const std::string text = platform::to_string(*bytes);
  const std::size_t end = text.find('\n');
  if (end == std::string::npos) return "(unreadable)";
  return text.substr(0, end);
}

}  // namespace setup_test

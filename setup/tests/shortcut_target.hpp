// What a shortcut that the setup program made leads to.
#pragma once

#include <string>

#include "platform/path.hpp"

namespace setup_test {

// The shortcut's target as displayed: on Windows as the shell reads the
// link (IShellLinkW), here the first line of the powershell stand-in's
// small text file. "(unreadable)" when it cannot be read.
std::string shortcut_target(const platform::Path& link_path);

}  // namespace setup_test

// The uninstall's work. It refuses while a setup program runs (it holds the
// setup mutex for its own run) or the product is open, before anything is
// touched. Then the install folder is emptied first, all but its
// uninstall.exe, and only then the shortcuts and the uninstall entry go, each
// judged gone by reading it back: every failure up to there leaves the entry
// and the uninstaller in place, so that the entry finishes the work once the
// cause is gone. Last the folder itself (install_folder.hpp), which puts the
// entry back when it stays for a passing cause. The user's data folder is
// not touched. The mode around it (the report, the final box and when the
// delayed removal starts) is main/uninstall_mode.hpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "setup/common/delayed_removal.hpp"

namespace setup {

// Claims the setup program's single-instance mutex for the rest of the
// process (claim_setup_mutex), or what a test puts in its place; false when
// another setup program holds it.
using SetupClaim = std::function<bool()>;

// What the uninstall has done: the installed version for the report, the
// sentence of the step that failed (none on success), and what is left for
// the delayed removal (the running uninstaller's moved file), to be started
// when nothing else is left to do, whether the uninstall failed or not.
struct Uninstalled {
  std::optional<std::string> version;
  std::optional<std::string> failure;
  std::optional<DelayedRemoval> left;
};

// The uninstall's steps, in order: find the install folder; refuse while
// another setup program holds the setup mutex (setup_running_text) or the
// product is open (product_open_text); sweep what an earlier uninstall left
// beside the installation; read the installed version from the entry; find
// the shortcuts' paths; empty the install folder; remove the shortcuts, then
// the entry; end the folder. The first failure ends it with its sentence.
Uninstalled remove_installation(const SetupClaim& claim_setup);

}  // namespace setup

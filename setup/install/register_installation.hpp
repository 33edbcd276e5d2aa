// Once a release is in place: its uninstaller, then its uninstall entry, so
// that from then on the system's settings list it and can remove it.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/path.hpp"
#include "setup/install/install_steps.hpp"

namespace setup {

// What the registration of one run works with.
struct Registration {
  const InstallSteps& steps;
  const platform::Path& install_dir;
  const platform::Path& product_exe;
  // The release now in place.
  std::string_view version;
  // Whether the install folder was there before the run: an update (or a
  // repair), which keeps what it put in place whatever fails now.
  bool folder_existed;
};

// Copies the uninstaller, then writes the uninstall entry. Answers the run's
// failure sentence when either fails.
//
// A first install whose uninstaller or entry fails leaves nothing of itself:
// the failure's sentence goes to setup.log (so that the log copy says why),
// whatever of the entry was written goes, then the tail of a failed install
// (remove_failed_install). An entry that stays then (it is read back: `reg`
// may fail as the write did) names an uninstaller that the tail takes away,
// so the sentence says so, and what helps. An internal fault there ends the
// same way, with the fault's line in setup.log; in an update it unwinds to
// the caller, as every fault once the release is in place does.
//
// An update keeps the release it put in place and undoes nothing; the
// sentence goes to setup.log, the only trace of it in quiet mode. An
// uninstaller that cannot be replaced (a disk with no room for the copy)
// leaves the old one whole in its place, and the entry is written all the
// same, so that it names the release that is in place; the run then fails
// with the uninstaller's sentence. Where no uninstaller is in place, no
// entry that names one is written.
tl::expected<void, std::string> register_installation(const Registration& run);

}  // namespace setup

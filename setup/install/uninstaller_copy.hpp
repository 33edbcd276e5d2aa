// The installed uninstaller: a copy of the running setup program in the
// install folder as uninstall.exe.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/path.hpp"

namespace setup {

// Copies the running program onto <install folder>/uninstall.exe: into the
// sibling uninstall.part, then moved over the old uninstaller, which stays
// whole until the new one is complete; a failed copy or move removes the
// sibling. Nothing is copied when the running program is that file (the same
// file, whatever path leads to it) or holds the same bytes. The failure text is the error's own when
// the running program's path is not available, the full disk's sentence when
// the disk had no room for the copy, else "The uninstaller could not be
// written: <error>".
tl::expected<void, std::string> copy_uninstaller(const platform::Path& install_dir);

// Whether both paths are regular files of the same bytes: their sizes are
// compared first, then their content, read in chunks. A file that cannot
// be read counts as different.
bool same_bytes(const platform::Path& a, const platform::Path& b);

// copy_uninstaller with the running program's path given.
tl::expected<void, std::string> copy_uninstaller_from(const platform::Path& running_program,
                                                      const platform::Path& install_dir);

}  // namespace setup

// The file calls that the uninstall makes on the install folder and beside
// it; system_uninstall_files() is the real thing, tests put their own in.
#pragma once

#include <functional>

#include "platform/folder_standing.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"

namespace setup {

struct UninstallFiles {
  std::function<platform::IoResult<platform::DirListing>(const platform::Path&)> list_dir;
  // Removes one entry of the install folder: a folder with everything in
  // it, anything else as a file; a link as the link itself, never followed.
  std::function<platform::IoResult<void>(const platform::Path&)> remove_entry;
  std::function<platform::IoResult<platform::Metadata>(const platform::Path&)> metadata;
  std::function<platform::IoResult<void>(const platform::Path& from, const platform::Path& to)> rename;
  std::function<platform::IoResult<void>(const platform::Path&)> remove_file;
  std::function<platform::IoResult<void>(const platform::Path&)> remove_empty_dir;
  // Whether the path leads to this process's own program file.
  std::function<bool(const platform::Path&)> is_running_program;
  // Whether the folder is a link or a volume of its own.
  std::function<platform::FolderStanding(const platform::Path&)> standing;
};

UninstallFiles system_uninstall_files();

}  // namespace setup

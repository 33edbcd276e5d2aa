// Whether a folder stands apart from the folder that holds it: a link to a
// folder elsewhere, or a volume of its own mounted there. Neither goes with
// the removal of an empty folder, nor lets a file move from it into its
// parent in place, however often it is tried.
#pragma once

#include "platform/io_error.hpp"
#include "platform/path.hpp"

namespace platform {

enum class FolderStanding {
  // A folder on its parent's volume, or no folder at all.
  Plain,
  // A link to a folder: a symbolic link here; a symbolic link or a junction
  // on Windows.
  Link,
  // The root of another volume: here a folder whose device differs from its
  // parent's; on Windows a volume mounted at the folder (a mount point that
  // names a volume, where a junction names a folder) or a folder whose
  // volume's serial number differs from its parent's.
  OwnVolume,
};

// How the folder at the path stands, as the disk shows it now (the last
// component is not followed; the folders above it are). Anything that
// cannot be read counts as Plain.
FolderStanding folder_standing(const Path& folder);

// Whether the error is a move's that the system refused because it would
// cross from one volume to another (EXDEV here, ERROR_NOT_SAME_DEVICE on
// Windows).
bool crosses_volumes(const IoError& error);

}  // namespace platform

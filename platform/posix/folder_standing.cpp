/*
 * Sorts a folder by lstat. A symbolic link that stat follows to a folder is Link, and a folder
 * whose device differs from its parent's is OwnVolume. Anything else, or anything that cannot be
 * read, is Plain. crosses_volumes matches a move's EXDEV.
 */
#include "platform/folder_standing.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

FolderStanding folder_standing(const Path& folder) {
  // "a/b/" names the folder b, whose parent is a.
  const Path named = folder.has_filename() ? folder : folder.parent_path();
  struct stat own {};
  if (::lstat(named.c_str(), &own) != 0) return FolderStanding::Plain;
  if (S_ISLNK(own.st_mode)) {
    struct stat target {};
    const bool leads_to_folder = ::stat(named.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    return leads_to_folder ? FolderStanding::Link : FolderStanding::Plain;
  }
  if (!S_ISDIR(own.st_mode)) return FolderStanding::Plain;
  // A bare name such as "b" has no parent path, so the working folder holds it.
  const Path parent = named.has_parent_path() ? named.parent_path() : Path(".");
  struct stat holder {};
  if (::stat(parent.c_str(), &holder) != 0) return FolderStanding::Plain;
  return own.st_dev != holder.st_dev ? FolderStanding::OwnVolume : FolderStanding::Plain;
}

bool crosses_volumes(const IoError& error) { return error.os_code() == EXDEV; }

}  // namespace platform

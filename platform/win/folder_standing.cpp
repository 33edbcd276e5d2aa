#include "platform/folder_standing.hpp"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win/long_path.hpp"
#include "platform/win/wide.hpp"

namespace platform {

namespace {

// The serial number of the volume that holds what the path names (links
// followed); none when it cannot be read.
std::optional<DWORD> volume_serial(const std::wstring& name) {
  win::Handle handle(::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return info.dwVolumeSerialNumber;
}

// Whether the system names a volume mounted at the folder. It takes the
// folder with a separator at its end, in the long form or, failing that,
// as written.
bool names_a_volume(const Path& folder) {
  for (std::wstring root : {win::long_path(folder), folder.native()}) {
    if (root.empty()) continue;
    if (root.back() != L'\\' && root.back() != L'/') root += L'\\';
    wchar_t volume[MAX_PATH] = {};
    if (::GetVolumeNameForVolumeMountPointW(root.c_str(), volume, MAX_PATH)) return true;
  }
  return false;
}

}  // namespace

FolderStanding folder_standing(const Path& folder) {
  const Path normal = folder.lexically_normal();
  const Path named = normal.has_filename() ? normal : normal.parent_path();
  const DWORD attributes = ::GetFileAttributesW(win::long_path(named).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return FolderStanding::Plain;
  }
  // A junction and a volume's mount point are both mount points; only the
  // latter names a volume.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return names_a_volume(named) ? FolderStanding::OwnVolume : FolderStanding::Link;
  }
  const Path parent = named.has_parent_path() ? named.parent_path() : Path(L".");
  const auto own = volume_serial(win::long_path(named));
  const auto holder = volume_serial(win::long_path(parent));
  return own && holder && *own != *holder ? FolderStanding::OwnVolume : FolderStanding::Plain;
}

bool crosses_volumes(const IoError& error) { return error.os_code() == ERROR_NOT_SAME_DEVICE; }

}  // namespace platform

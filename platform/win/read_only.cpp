#include "platform/win/read_only.hpp"

#include <optional>

#include "platform/win/wide.hpp"

namespace platform::win {

namespace {

// The attributes that a program may set; the others (a folder's, a link's,
// compression) are the file system's to keep.
constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                            FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_TEMPORARY;

// A handle on the path itself, a file or a folder, for its attributes alone:
// a link is opened as the link, never followed to where it leads. Attribute
// access meets no other handle's sharing.
Handle open_for_attributes(const std::wstring& name) {
  return Handle(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Sets the settable attributes to `attributes`, leaving the times as they
// are (zero changes none).
bool set_attributes(const Handle& handle, DWORD attributes) {
  FILE_BASIC_INFO info{};
  const DWORD settable = attributes & kSettable;
  info.FileAttributes = settable != 0 ? settable : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle.get(), FileBasicInfo, &info, sizeof info) != FALSE;
}

// Clears the read-only mark of what `name` names; answers its attributes
// before, or nothing when it carried no mark or the mark stays.
std::optional<DWORD> clear_read_only(const std::wstring& name) {
  const Handle handle = open_for_attributes(name);
  if (!handle) return std::nullopt;
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info)) return std::nullopt;
  const DWORD attributes = info.FileAttributes;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return std::nullopt;
  if (!set_attributes(handle, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return std::nullopt;
  return attributes;
}

}  // namespace

BOOL even_if_read_only(const std::wstring& name, const std::function<BOOL()>& call) {
  if (call()) return TRUE;
  const DWORD denied = ::GetLastError();
  if (denied != ERROR_ACCESS_DENIED) return FALSE;
  const std::optional<DWORD> marked = clear_read_only(name);
  if (!marked) {
    ::SetLastError(denied);
    return FALSE;
  }
  if (call()) return TRUE;
  const DWORD code = ::GetLastError();
  // Still there, as it was: the mark goes back on.
  if (const Handle handle = open_for_attributes(name)) (void)set_attributes(handle, *marked);
  ::SetLastError(code);
  return FALSE;
}

}  // namespace platform::win

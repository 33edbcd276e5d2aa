#include "platform/user_folders.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <string_view>

#include "platform/owned_handle.hpp"

namespace platform {

namespace {

// A text that the shell allocated for its caller, who frees it with
// CoTaskMemFree.
struct TaskMemoryTraits {
  using Value = wchar_t*;
  static Value none() { return nullptr; }
  static bool is_open(Value text) { return text != nullptr; }
  static void close(Value text) noexcept { ::CoTaskMemFree(text); }
};

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether the shell's answer names a folder wherever the program works: a
// drive letter with a separator after it ("C:\x"), or a UNC path
// ("\\server\share", "\\?\C:\x"). "C:x" is relative to the drive's working
// folder, "\x" to the working folder's drive, "x" and "." to the working
// folder.
bool is_absolute(std::wstring_view path) {
  if (path.size() < 3) return false;
  const bool letter = (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  const bool drive = letter && path[1] == L':' && is_separator(path[2]);
  const bool unc = is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]);
  return drive || unc;
}

}  // namespace

std::optional<Path> user_folder(UserFolder which) {
  const KNOWNFOLDERID& id = which == UserFolder::Desktop ? FOLDERID_Desktop : FOLDERID_Programs;
  wchar_t* text = nullptr;
  // Without KF_FLAG_DONT_VERIFY, a named folder that does not exist fails
  // the call (0x80070003), so that no shortcut goes where nothing shows it.
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &text);
  // Freed whether the call succeeded or not.
  const OwnedHandle<TaskMemoryTraits> owned(text);
  if (FAILED(result) || text == nullptr) return std::nullopt;
  // A value that names the folder relatively (".", say) is answered as it
  // is, and would put a shortcut wherever the program was started from.
  const std::wstring folder(text);
  if (!is_absolute(folder)) return std::nullopt;
  return Path(folder);
}

}  // namespace platform

#include "platform/user_folders.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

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

}  // namespace

std::optional<Path> user_folder(UserFolder which) {
  const KNOWNFOLDERID& id = which == UserFolder::Desktop ? FOLDERID_Desktop : FOLDERID_Programs;
  wchar_t* text = nullptr;
  // Without KF_FLAG_DONT_VERIFY, a named folder that does not exist fails
  // the call (0x80070003), so that no shortcut goes where nothing shows it.
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &text);
  // Freed whether the call succeeded or not.
  const OwnedHandle<TaskMemoryTraits> owned(text);
  if (FAILED(result) || text == nullptr || *text == L'\0') return std::nullopt;
  return Path(std::wstring(text));
}

}  // namespace platform

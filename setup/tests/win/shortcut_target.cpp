// A shell link as the shell reads it.
#include "setup/tests/shortcut_target.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

namespace setup_test {

std::string shortcut_target(const platform::Path& link_path) {
  // Returned as it stands whenever COM, the link's creation, its loading or its path fails.
  std::string target = "(unreadable)";
  // S_FALSE, meaning COM was already initialized on this thread, counts as success here and is
  // still balanced by the CoUninitialize below.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return target;
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(link_path.c_str(), STGM_READ))) {
    std::wstring path(MAX_PATH, L'\0');
    // SLGP_RAWPATH gives the stored path with its environment variables unexpanded.
    if (SUCCEEDED(link->GetPath(path.data(), MAX_PATH, nullptr, SLGP_RAWPATH))) {
      // Cuts the string at the first null, since the shell fills only part of the MAX_PATH buffer.
      path.resize(std::wcslen(path.c_str()));
      target = platform::display(platform::Path(path));
    }
  }
  // Releases only the interfaces that were actually obtained, and does so before COM is
  // uninitialized.
  if (file != nullptr) file->Release();
  if (link != nullptr) link->Release();
  ::CoUninitialize();
  return target;
}

}  // namespace setup_test

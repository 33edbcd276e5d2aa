// Another program that works in a folder, as a console window opened there
// does: Windows' ping, waiting about two minutes in that working folder,
// which keeps the folder from being removed until it ends.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/path.hpp"

namespace setup_test {

class ProgramWorkingIn {
 public:
  explicit ProgramWorkingIn(const platform::Path& folder) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring program = std::wstring(system) + L"\\ping.exe";
    std::wstring command = L"\"" + program + L"\" -n 120 127.0.0.1";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          folder.c_str(), &startup, &info)) {
      throw std::runtime_error("cannot start ping in " + platform::display(folder));
    }
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
  ~ProgramWorkingIn() { end(); }
  ProgramWorkingIn(const ProgramWorkingIn&) = delete;
  ProgramWorkingIn& operator=(const ProgramWorkingIn&) = delete;

  // Whether it still runs.
  bool running() const { return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  // Ends it and waits until it has gone.
  void end() {
    if (process_ == nullptr) return;
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
};

}  // namespace setup_test

#include "platform/win/held_retry.hpp"

#include <array>

namespace platform::win {

namespace {

// The waits between tries: ten seconds in all, as a scanner or an indexer
// may hold a file for a few; short at first, when a scanner most often lets
// go, then doubling up to a second.
constexpr std::array<DWORD, 16> kWaitsMs = {10,   20,   40,   80,   160,  320,  640,  1000,
                                            1000, 1000, 1000, 1000, 1000, 1000, 1000, 730};

// Counted per thread, so that calls made side by side count their own.
thread_local unsigned long waits_made = 0;

}  // namespace

std::optional<DWORD> held_by_another(DWORD code) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return code;
  return std::nullopt;
}

BOOL retry_while_held(const std::function<BOOL()>& call, const HeldTest& held) {
  for (std::size_t tries = 0;; ++tries) {
    if (call()) return TRUE;
    const DWORD code = ::GetLastError();
    const std::optional<DWORD> holder = held(code);
    if (!holder) {
      ::SetLastError(code);
      return FALSE;
    }
    if (tries == kWaitsMs.size()) {
      ::SetLastError(*holder);
      return FALSE;
    }
    ++waits_made;
    ::Sleep(kWaitsMs[tries]);
  }
}

std::span<const DWORD> held_retry_schedule() { return kWaitsMs; }

unsigned long held_retry_waits() { return waits_made; }

}  // namespace platform::win

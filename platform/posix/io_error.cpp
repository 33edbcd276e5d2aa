/*
 * Turns POSIX error numbers into IoError values: kind_of sorts a code into an ErrorKind and
 * os_error_text gives the system's message with the number after it. last_os_error reads errno
 * itself, so it must be called before any other call can change errno.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/io_error.hpp"

namespace platform {

namespace {

ErrorKind kind_of(int code) {
  switch (code) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES: case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case EINTR: return ErrorKind::Interrupted;
    case EAGAIN: return ErrorKind::WouldBlock;
    case ENOSPC: case EDQUOT: return ErrorKind::StorageFull;
    case ETXTBSY: return ErrorKind::InUse;
    default: return ErrorKind::Other;
  }
}

}  // namespace

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r, which answers with a pointer to the message.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // For ENOENT on Linux this gives "No such file or directory (os error 2)".
  return fmt::format("{} (os error {})", text, code);
}

IoError IoError::from_os(int code) { return IoError(kind_of(code), code, os_error_text(code)); }

IoError IoError::last_os_error() { return from_os(errno); }

}  // namespace platform

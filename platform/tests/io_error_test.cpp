/*
 * Checks how IoError is built from a system code and from a program's own text: each code maps to
 * its ErrorKind, keeps the code and takes os_error_text as its text, which ends in the code in
 * parentheses. The tables differ under _WIN32, so each system checks its own codes and wording.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "platform/io_error.hpp"
#include "testkit/os_codes.hpp"

namespace {

namespace codes = testkit::os_codes;

TEST(IoError, SystemErrorsCarryTheirCodeInTheText) {
  const auto error = platform::IoError::from_os(codes::not_found);
  EXPECT_EQ(error.text(), platform::os_error_text(codes::not_found));
  // The suffix holds the code's number; the not-found code is 2 on both systems, so this line is
  // shared.
  EXPECT_TRUE(error.text().ends_with(" (os error 2)")) << error.text();
  EXPECT_EQ(error.kind(), platform::ErrorKind::NotFound);
  EXPECT_EQ(error.os_code(), codes::not_found);
  EXPECT_EQ(platform::IoError::from_os(codes::timed_out).kind(), platform::ErrorKind::TimedOut);
  EXPECT_EQ(platform::IoError::from_os(codes::access_denied).kind(), platform::ErrorKind::PermissionDenied);
}

// The kinds that the layers above choose their sentences by, from the
// system's own codes: a full disk and a spent quota are one kind, told
// apart from the failures that freeing space does not mend.
TEST(IoError, EachSystemCodeHasItsKind) {
  using platform::ErrorKind;
  // Each row pairs a system code with the kind it must map to.
  const struct {
    int code;
    ErrorKind kind;
  } cases[] = {
#ifdef _WIN32
      {ERROR_DISK_FULL, ErrorKind::StorageFull},
      {ERROR_HANDLE_DISK_FULL, ErrorKind::StorageFull},
      {1295, ErrorKind::StorageFull},  // ERROR_DISK_QUOTA_EXCEEDED
      {ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},
      {ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
      {ERROR_ACCESS_DENIED, ErrorKind::PermissionDenied},
      {ERROR_SHARING_VIOLATION, ErrorKind::InUse},
      {ERROR_LOCK_VIOLATION, ErrorKind::InUse},
      {ERROR_WRITE_PROTECT, ErrorKind::PermissionDenied},
      {ERROR_ALREADY_EXISTS, ErrorKind::AlreadyExists},
      {ERROR_HANDLE_EOF, ErrorKind::UnexpectedEof},
      {ERROR_IO_DEVICE, ErrorKind::Other},
      {ERROR_NOT_SAME_DEVICE, ErrorKind::Other},
#else
      {ENOSPC, ErrorKind::StorageFull},
      {EDQUOT, ErrorKind::StorageFull},
      {ENOENT, ErrorKind::NotFound},
      {EACCES, ErrorKind::PermissionDenied},
      {EPERM, ErrorKind::PermissionDenied},
      {EEXIST, ErrorKind::AlreadyExists},
      {ETXTBSY, ErrorKind::InUse},
      {EIO, ErrorKind::Other},
      {EFBIG, ErrorKind::Other},
      {EXDEV, ErrorKind::Other},
#endif
  };
  for (const auto& c : cases) {
    // The trace names the code of the row that fails.
    SCOPED_TRACE(c.code);
    const auto error = platform::IoError::from_os(c.code);
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.os_code(), c.code);
    // from_os adds nothing to the text beyond what os_error_text gives for the same code.
    EXPECT_EQ(error.text(), platform::os_error_text(c.code));
  }
}

TEST(IoError, TheMessageIsTheSystemsOwnWithoutItsLineBreak) {
#ifdef _WIN32
  // FormatMessageW's text (Wine's wording differs from Windows'), which ends
  // in a line break that the display text leaves out.
  wchar_t message[256] = {};
  // A return of 0 means FormatMessageW found no message, which would leave nothing to compare.
  ASSERT_GT(::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                             0, message, 256, nullptr),
            0u);
  std::wstring expected(message);
  while (!expected.empty() && (expected.back() == L'\n' || expected.back() == L'\r')) expected.pop_back();
  EXPECT_EQ(platform::os_error_text(ERROR_FILE_NOT_FOUND),
            std::string(expected.begin(), expected.end()) + " (os error 2)");
  // Winsock's codes have messages of their own.
  EXPECT_FALSE(platform::os_error_text(WSAECONNREFUSED).starts_with("Unknown error"));
#else
  // Here the text is the C library's exact wording followed by the code.
  EXPECT_EQ(platform::os_error_text(codes::not_found), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::IoError::from_os(codes::timed_out).text(), "Connection timed out (os error 110)");
#endif
}

TEST(IoError, ProgramErrorsKeepTheirOwnText) {
  // A custom error keeps its text as given, with no code suffix, and its os_code stays 0.
  const auto error = platform::IoError::custom(platform::ErrorKind::TimedOut, "connection timed out");
  EXPECT_EQ(error.text(), "connection timed out");
  EXPECT_EQ(error.os_code(), 0);
}

}  // namespace

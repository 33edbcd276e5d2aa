// Files and folders marked read-only (FILE_ATTRIBUTE_READONLY: `attrib +r`,
// a copy of a read-only file, a file a user protected). Windows deletes no
// such file (DeleteFileW: access denied), replaces none by a move
// (MoveFileExW onto it) or a copy (CopyFileW onto it), and removes no such
// folder (RemoveDirectoryW); moving one away keeps its mark. The layer
// removes and replaces them all the same, as `del /f` and `rmdir /s /q` do:
// a call that is denied on a marked path is made again once the mark is
// cleared, and when it fails once more the mark is put back, so that a
// call that fails changes nothing.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace platform::win {

// Makes `call` (a file call answering TRUE, or FALSE with GetLastError) on
// `name`, the path in the form the system takes. When it is denied
// (ERROR_ACCESS_DENIED) and what `name` itself names (a link, never where it
// leads) is marked read-only, clears the mark and makes `call` once more;
// when that fails too, puts the mark back. Answers what the last call did,
// with its error in GetLastError; a mark that cannot be cleared leaves the
// first call's answer.
BOOL even_if_read_only(const std::wstring& name, const std::function<BOOL()>& call);

}  // namespace platform::win

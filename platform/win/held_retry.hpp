// Opens, moves, copies and removals that another program's handle stops for
// a while.
//
// Antivirus scanners and indexers open every new file for a moment, or for
// a few seconds, often sharing nothing, and an open, move, copy or removal
// of a file that such a handle holds fails with a sharing or lock violation
// (and a move onto it with access denied, whatever that handle shares).
// Such a call is made again, at intervals that grow from a few milliseconds
// to a second, for about ten seconds in all; a file that stays held then
// fails with the error that tells it is held, which the layer reports as a
// file in use (ErrorKind::InUse).
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <span>

namespace platform::win {

// What a failed call's error says of the file it was made on: the error
// that tells that another handle holds it (a sharing or lock violation),
// or nothing when the call failed for another reason, which no waiting
// mends.
using HeldTest = std::function<std::optional<DWORD>(DWORD code)>;

// The error itself when it is a sharing or a lock violation.
std::optional<DWORD> held_by_another(DWORD code);

// Makes `call` (a file call answering TRUE, or FALSE with GetLastError)
// until it succeeds, fails with an error for which `held` answers nothing,
// or the waits of held_retry_schedule() have all gone by. Answers what the
// last call did; the error in GetLastError is the last call's, or, when
// the file was still held then, what `held` answered for it.
BOOL retry_while_held(const std::function<BOOL()>& call, const HeldTest& held = held_by_another);

// The waits between the tries of one call, in milliseconds, in order.
std::span<const DWORD> held_retry_schedule();

// How many waits between tries this thread has made so far: a call that
// failed at once made none.
unsigned long held_retry_waits();

}  // namespace platform::win

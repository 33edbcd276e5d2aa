// How an updater's error ends an install: its full sentence goes to
// setup.log, and the user reads one of seven sentences.
#pragma once

#include <string>

#include "platform/path.hpp"
#include "update/error.hpp"

namespace setup {

// The user's sentence for the error's kind: a release that proved nothing,
// a file that was not the product's own, an unreachable server, a cancel, a
// file operation that found the disk full or a file that another program
// holds ("A file of Morvane is in use by another program (<path>). Close
// that program, or wait a moment, and run the installer again."), or any
// other failure.
std::string install_error_sentence(const update::UpdateError& error);

// "Morvane could not be updated and is left between two releases. Run the
// installer again before you start Morvane.": a swap that failed and could
// not be completed or undone at once, whose journal stays for the next run.
std::string swap_unfinished_text();

// Appends the error's one-line sentence to setup.log and answers the user's
// sentence for it.
std::string install_error_text(const platform::Path& install_dir, const update::UpdateError& error);

}  // namespace setup

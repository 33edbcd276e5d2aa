// How an update whose swap failed ends: with one whole release in place
// whenever the files allow it.
#pragma once

#include <string>
#include <string_view>

#include "platform/path.hpp"
#include "update/error.hpp"

namespace setup {

// A swap that stopped part way (a file that another program holds, a full
// disk at the journal's write) is completed or undone at once from its own
// journal, by the repair that the next run or the product's start would
// make, before the run reports. Then the staging folder goes, unless a
// journal still needs it, and the lines go to setup.log last, when the
// staging folder's room is free again: the swap's error, and the repair's
// when it failed too. Answers the user's sentence: the error's
// (install_error_sentence), or swap_unfinished_text when the journal is
// still on the disk.
std::string end_failed_swap(const platform::Path& install_dir, std::string_view version,
                            const update::UpdateError& error);

}  // namespace setup

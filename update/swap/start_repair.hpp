// What every program of the product does when it starts, before it opens
// anything: a swap that an update left half done is completed or undone
// from updates/swap.journal by the setup program's own repair
// (repair_interrupted_swap), so that no program of the product runs on a
// release that is half the old one and half the new.
#pragma once

#include <functional>

#include <tl/expected.hpp>

#include "platform/path.hpp"
#include "update/error.hpp"

namespace update {

// How the start-up repair watches a setup program at work.
struct SetupWatch {
  // Whether a setup program holds the setup mutex now.
  std::function<bool()> setup_running;
  // Waits a moment before the next look.
  std::function<void()> pause;
};

// A setup program at work may be writing the journal, which is then its own
// to finish. So, with the product's instance mutex already held by the
// caller (a setup program that starts from now on refuses before it touches
// a file):
// - while a setup program runs and a journal is on the disk, the repair waits
//   for that program to end, then repairs what it left;
// - a setup program that runs with no journal on the disk has not begun to
//   move files; the repair leaves alone what it may write next, and there is
//   nothing else to repair;
// - with no setup program at work, the journal is repaired as the setup
//   program's next run would repair it.
// A journal that cannot be replayed fails the repair and stays, with every
// file where it is: the program must not start on it.
tl::expected<void, UpdateError> repair_at_product_start(const platform::Path& install_dir);
tl::expected<void, UpdateError> repair_at_product_start_with(const platform::Path& install_dir,
                                                             const SetupWatch& watch);

}  // namespace update

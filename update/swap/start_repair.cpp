/*
 * Runs the start-up repair. While the watch sees a setup program, it returns at once if no journal
 * is on disk, or else pauses and looks again. Once no setup program is seen,
 * repair_interrupted_swap replays the journal. The production watch looks at the named setup mutex
 * every 100 ms.
 */
#include "update/swap/start_repair.hpp"

#include <chrono>
#include <thread>

#include "platform/named_mutex.hpp"
#include "update/product_mutexes.hpp"
#include "update/store/updates_dir.hpp"
#include "update/swap/repair_swap.hpp"

namespace update {

tl::expected<void, UpdateError> repair_at_product_start_with(const platform::Path& install_dir,
                                                             const SetupWatch& watch) {
  const platform::Path updates = updates_dir_in(install_dir);
  while (watch.setup_running()) {
    // Checked on each look: a journal that the running setup program removes when it finishes its
    // swap ends the wait with nothing to repair.
    if (!path_exists(journal_path(updates))) return {};
    watch.pause();
  }
  return repair_interrupted_swap(updates, install_dir);
}

tl::expected<void, UpdateError> repair_at_product_start(const platform::Path& install_dir) {
  const SetupWatch watch{
      [] { return platform::named_mutex_exists(setup_mutex_name()); },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); },
  };
  return repair_at_product_start_with(install_dir, watch);
}

}  // namespace update

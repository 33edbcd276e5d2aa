/*
 * Ends an update whose swap failed. When a journal exists, it first completes or undoes the swap
 * from that journal. Then it discards staging unless the journal still needs it, logs, and picks
 * the user's sentence. A failed repair only adds its own log line.
 */
#include "setup/install/failed_swap.hpp"

#include <optional>

#include "setup/common/setup_log.hpp"
#include "setup/install/install_error_text.hpp"
#include "setup/install/install_tail.hpp"
#include "update/store/updates_dir.hpp"
#include "update/swap/repair_swap.hpp"

namespace setup {

std::string end_failed_swap(const platform::Path& install_dir, std::string_view version,
                            const update::UpdateError& error) {
  const platform::Path updates = update::updates_dir_in(install_dir);
  const platform::Path journal = update::journal_path(updates);
  std::optional<update::UpdateError> unrepaired;
  if (update::path_exists(journal)) {
    if (auto repaired = update::repair_interrupted_swap(updates, install_dir); !repaired) {
      unrepaired = std::move(repaired.error());
    }
  }
  // The discard comes before install_error_text and the repair's line, so both log writes happen
  // once staging's space has been freed.
  const bool journal_stays = discard_pending_unless_journal(updates, version);
  std::string text = install_error_text(install_dir, error);
  if (unrepaired) append_setup_log(install_dir, update::error_one_line(*unrepaired));
  return journal_stays ? swap_unfinished_text() : text;
}

}  // namespace setup

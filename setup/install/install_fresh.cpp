/*
 * Moves a verified release's staged files into an install folder that holds no product executable
 * yet, by renaming each one from the pending folder. On the first failed rename, it deletes what
 * was already moved and answers a sentence. After a full success, it records history and removes
 * staging, both best effort.
 */
#include "setup/install/install_fresh.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "setup/common/sentences.hpp"
#include "setup/common/setup_log.hpp"
#include "update/store/history.hpp"
#include "update/store/updates_dir.hpp"

namespace setup {

tl::expected<void, std::string> install_fresh(const platform::Path& install_dir, const platform::Path& updates_dir,
                                              const update::VerifiedRelease& release) {
  const platform::Path pending = update::pending_dir(updates_dir, release.manifest.version);
  std::vector<platform::Path> moved;
  for (const update::FileEntry& entry : release.manifest.files) {
    const platform::Path staged = pending / platform::path_from_utf8(entry.path);
    // A listed path with no regular staged file is skipped rather than failing the install.
    if (!platform::is_regular_file(staged)) continue;
    const platform::Path target = install_dir / platform::path_from_utf8(entry.path);
    if (auto renamed = platform::rename_replace(staged, target); !renamed) {
      // Only targets moved in this run are deleted. Their staged copies are gone after the
      // renames, so those files are not restored to staging.
      for (const platform::Path& done : moved) (void)platform::remove_file(done);
      const std::string error = renamed.error().text();
      append_setup_log(install_dir, fmt::format("moving {} to {}: {}", platform::display(staged),
                                                platform::display(target), error));
      // A full disk gets the shared disk sentence. Any other kind names the target and the
      // system's error text.
      if (renamed.error().kind() == platform::ErrorKind::StorageFull) return tl::unexpected(disk_full_text());
      return tl::unexpected(fmt::format(
          "{} could not be written ({}), so nothing was installed. Run the installer again.",
          platform::display(target), error));
    }
    moved.push_back(target);
  }

  // Reached only after every rename succeeded. History and staging removal ignore their failures,
  // so the install succeeds from here on.
  update::write_history_best_effort(updates_dir, release.manifest.version, release.manifest_bytes,
                                    release.signature);
  (void)platform::remove_dir_all(pending);
  return {};
}

}  // namespace setup

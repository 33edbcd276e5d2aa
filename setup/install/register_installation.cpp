/*
 * Carries out register_installation through a RegistrationRun that holds the Registration by
 * reference and tracks whether this run has begun to write the uninstall entry. The uninstaller is
 * copied first, then the entry is written. On a first install any failure is logged, a begun entry
 * is deleted and remove_failed_install runs. An update logs the sentence and keeps what is in
 * place. Internal faults are caught only on a first install.
 */
#include "setup/install/register_installation.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "setup/common/setup_log.hpp"
#include "setup/common/worker_fault.hpp"
#include "setup/install/full_stop.hpp"
#include "setup/install/install_tail.hpp"
#include "setup/install/uninstall_entry.hpp"
#include "update/own_file_names.hpp"

namespace setup {

namespace {

class RegistrationRun {
 public:
  explicit RegistrationRun(const Registration& run) : run_(run) {}

  tl::expected<void, std::string> register_or_fault() {
    // In an update no fault is caught here: it unwinds to the caller.
    if (run_.folder_existed) return register_installation();
    try {
      return register_installation();
    } catch (...) {
      const std::string fault = worker_panic_text(std::current_exception());
      // stopped.error() becomes the run's sentence; the entry and the tail then follow exactly as
      // for any other first-install failure.
      InstallResult stopped = worker_stopped_result(run_.install_dir, fault);
      return unregister_and_remove(std::move(stopped.error()));
    }
  }

 private:
  tl::expected<void, std::string> register_installation() {
    if (auto copied = run_.steps.copy_uninstaller(run_.install_dir); !copied) {
      if (!run_.folder_existed) return fail_unregistered(std::move(copied.error()));
      append_setup_log(run_.install_dir, copied.error());
      // The failed copy may have left no uninstaller at all, and then no entry naming one is
      // written. A failed entry write here is only logged, because the uninstaller's sentence is
      // the one returned.
      if (platform::is_regular_file(run_.install_dir / update::uninstaller_file_name)) {
        if (auto written = write_entry(); !written) append_setup_log(run_.install_dir, written.error());
      }
      return tl::unexpected(std::move(copied.error()));
    }
    // Set before the write: a write that stops part way has already stored its earlier values, so
    // from here a first install's failure deletes the entry.
    entry_begun_ = true;
    if (auto written = write_entry(); !written) return fail_unregistered(std::move(written.error()));
    return {};
  }

  tl::expected<void, std::string> write_entry() {
    return run_.steps.write_uninstall_entry(run_.install_dir, run_.product_exe, run_.version);
  }

  tl::unexpected<std::string> fail_unregistered(std::string text) {
    append_setup_log(run_.install_dir, text);
    if (run_.folder_existed) return tl::unexpected(std::move(text));
    return unregister_and_remove(std::move(text));
  }

  // The entry, when this run began to write it, then the tail.
  tl::unexpected<std::string> unregister_and_remove(std::string text) {
    if (entry_begun_) {
      if (auto gone = run_.steps.delete_uninstall_entry(); !gone) {
        const std::string stays = entry_not_removed_text(gone.error());
        append_setup_log(run_.install_dir, stays);
        // The entry's sentence is appended to the failure's, which gets a full stop first so the
        // two read as separate sentences.
        text = fmt::format("{} {}", with_full_stop(text), stays);
      }
    }
    remove_failed_install(run_.install_dir, run_.folder_existed);
    return tl::unexpected(std::move(text));
  }

  // A reference, so the Registration and everything it refers to must outlive this object;
  // register_installation keeps it to a single call.
  const Registration& run_;
  // Whether the uninstall entry's first value may have been written.
  bool entry_begun_ = false;
};

}  // namespace

tl::expected<void, std::string> register_installation(const Registration& run) {
  return RegistrationRun(run).register_or_fault();
}

}  // namespace setup

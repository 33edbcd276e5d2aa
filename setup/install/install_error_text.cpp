/*
 * Turns an updater's error into what the user reads. The full-disk and in-use tests run first,
 * whatever the error's kind. Only then does an exhaustive visit map each kind to one of the fixed
 * sentences. install_error_text writes the error's one-line form to setup.log before answering the
 * short sentence.
 */
#include "setup/install/install_error_text.hpp"

#include <variant>

#include <fmt/format.h>

#include "morvane/config.hpp"
#include "platform/overloaded.hpp"
#include "setup/common/sentences.hpp"
#include "setup/common/setup_log.hpp"

namespace setup {

namespace {

// Shared by all seven signature and manifest-trust kinds. For example, a Replay and an UnpinnedKey
// error both give this same sentence.
std::string not_proven_text() {
  return fmt::format("The download did not prove it is {}'s own release, so nothing was installed. Try again later.",
                     config::product_name);
}

// Shared by the hash, size and incomplete kinds: the file arrived but was not the release's own.
std::string not_own_file_text() {
  return fmt::format("A downloaded file was not {}'s own, so nothing was installed. Run the installer again.",
                     config::product_name);
}

std::string unreachable_text() {
  return fmt::format(
      "{}'s download server could not be reached. Check this computer's connection and run the installer again.",
      config::product_name);
}

std::string cancelled_text() { return "The installation was stopped; nothing was installed."; }

// The path from the Io error is put in between the parentheses as it stands, so the user can see
// which file is held.
std::string in_use_text(const std::string& path) {
  return fmt::format(
      "A file of {} is in use by another program ({}). Close that program, or wait a moment, and run the installer "
      "again.",
      config::product_name, path);
}

}  // namespace

// Storage full is tested before in-use, so an error matching both gets the disk sentence. The
// in-use test reads the Io alternative's path, so it relies on is_in_use holding only for Io
// errors. Io and OutsideWriteSet share the generic sentence.
std::string install_error_sentence(const update::UpdateError& error) {
  using E = update::UpdateError;
  // Whatever file operation it was, freeing space mends it.
  if (update::is_storage_full(error)) return disk_full_text();
  // A scanner or an indexer that holds the file lets go of it soon.
  if (update::is_in_use(error)) return in_use_text(error.get<E::Io>()->at);
  // One case for each of the error's kinds, and no catch-all: a kind added
  // to UpdateError does not compile here until it is given its sentence.
  return std::visit(
      platform::Overloaded{
          [](const E::NoSignature&) { return not_proven_text(); },
          [](const E::NotEd25519&) { return not_proven_text(); },
          [](const E::SignatureFailure&) { return not_proven_text(); },
          [](const E::UnpinnedKey&) { return not_proven_text(); },
          [](const E::Unusable&) { return not_proven_text(); },
          [](const E::WrongProduct&) { return not_proven_text(); },
          [](const E::Replay&) { return not_proven_text(); },
          [](const E::HashMismatch&) { return not_own_file_text(); },
          [](const E::SizeMismatch&) { return not_own_file_text(); },
          [](const E::Incomplete&) { return not_own_file_text(); },
          [](const E::Unreachable&) { return unreachable_text(); },
          [](const E::Cancelled&) { return cancelled_text(); },
          [](const E::Io&) { return could_not_install_text(); },
          [](const E::OutsideWriteSet&) { return could_not_install_text(); },
      },
      error.value);
}

// The positional {0} puts the one product_name argument at both places in the sentence.
std::string swap_unfinished_text() {
  return fmt::format(
      "{0} could not be updated and is left between two releases. Run the installer again before you start {0}.",
      config::product_name);
}

std::string install_error_text(const platform::Path& install_dir, const update::UpdateError& error) {
  // The log gets the error's full technical line, while the user gets only the short sentence
  // below; logging comes first.
  append_setup_log(install_dir, update::error_one_line(error));
  return install_error_sentence(error);
}

}  // namespace setup

#include "setup/main/uninstall_mode.hpp"

#include "setup/common/delayed_removal.hpp"
#include "setup/install/install_report.hpp"
#include "setup/main/mode_end.hpp"
#include "setup/main/setup_mutex.hpp"
#include "setup/uninstall/uninstall_sentences.hpp"

namespace setup {

int run_uninstall_with(bool quiet, const SetupClaim& claim_setup) {
  const Uninstalled uninstalled = remove_installation(claim_setup);
  int exit_code = 0;
  if (uninstalled.failure) {
    exit_code = finish_mode(tl::unexpected(*uninstalled.failure), quiet);
  } else {
    send_install_report("uninstalled", uninstalled.version);
    exit_code = finish_mode(uninstalled_text(), quiet);
  }
  // Last, when nothing else is left to do: the running program's file can
  // go only once the program has ended.
  if (uninstalled.left) (void)start_delayed_removal(*uninstalled.left);
  return exit_code;
}

int run_uninstall(bool quiet) { return run_uninstall_with(quiet, &claim_setup_mutex); }

}  // namespace setup

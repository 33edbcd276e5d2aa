#include "setup/window/window_worker.hpp"

#include <exception>

#include "fetch/http/stop_waits.hpp"
#include "morvane/config.hpp"
#include "setup/common/product.hpp"
#include "setup/common/worker_fault.hpp"
#include "setup/install/run_install.hpp"

namespace setup {

JobRunner make_job_runner_with(InstallContext context, platform::Path install_dir) {
  return [context = std::move(context), install_dir = std::move(install_dir)](const CancelFlag& cancel,
                                                                               const StatusSink& sink) {
    // A confirmed stop also ends a wait on a silent release host at once,
    // not when its time-out runs out: the run then ends as a stopped one,
    // taking with it the folder that a first install made, before the window
    // gives up waiting for it.
    const fetch::StopWaits stop_waits(cancel);
    return run_install_with(context, install_dir, release_channel, cancel, sink);
  };
}

JobRunner make_job_runner(platform::Path install_dir) {
  return make_job_runner_with(InstallContext{std::string(config::release_host_url)}, std::move(install_dir));
}

void run_install_jobs(JobReceiver& jobs, const JobRunner& runner, const std::shared_ptr<SharedStatus>& shared,
                      const std::shared_ptr<CancelFlag>& cancel, const platform::Path& install_dir) {
  const StatusSink sink = status_sink(shared);
  while (jobs.receive()) {
    shared->reset();
    std::optional<InstallResult> result;
    try {
      result = runner(*cancel, sink);
    } catch (...) {
      result = worker_stopped_result(install_dir, worker_panic_text(std::current_exception()));
    }
    shared->store_outcome(std::move(*result));
  }
}

void run_window_worker(JobReceiver jobs, JobRunner runner, std::shared_ptr<SharedStatus> shared,
                       std::shared_ptr<CancelFlag> cancel, platform::Path install_dir) {
  run_install_jobs(jobs, runner, shared, cancel, install_dir);
}

}  // namespace setup

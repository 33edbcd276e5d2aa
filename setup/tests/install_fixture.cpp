/*
 * Builds each install run from the fixture's settings and hands it to setup::run_install_with with
 * a status sink of its own. install_from wires the steps that follow placing the release
 * (uninstaller copy, shortcuts, uninstall entry, report) to lambdas that only record a line and
 * then consult throwing_steps and failing_steps, so a test picks which step throws or fails by
 * name. Both the steps and the statuses go into `events` in arrival order, statuses also into
 * `statuses`, and on_status is called last so a test can throw from inside the run. publish starts
 * the HTTPS host lazily on the first publish.
 */
#include "setup/tests/install_fixture.hpp"

#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/fs.hpp"

namespace setup_test {

namespace {

// Gives the text that appears after "status " in `events`, so tests can match the phase order as
// plain strings.
std::string phase_word(setup::SetupPhase phase) {
  switch (phase) {
    case setup::SetupPhase::Starting: return "Starting";
    case setup::SetupPhase::Downloading: return "Downloading";
    case setup::SetupPhase::Verifying: return "Verifying";
    case setup::SetupPhase::Installing: return "Installing";
  }
  // A value outside the four named phases shows as "?" in `events`.
  return "?";
}

}  // namespace

// TMPDIR and XDG_RUNTIME_DIR point into the sandbox for the test's lifetime, so the temporary log
// copy and the runtime files are this test's own. Only the install folder's parent is made, so a
// first install starts with no folder.
InstallTest::InstallTest()
    : tmp_env("TMPDIR", (sandbox / "tmp").string()), runtime_env("XDG_RUNTIME_DIR", (sandbox / "run").string()) {
  for (const auto& dir : {tmp, runtime, channel_root, install_dir.parent_path()}) {
    if (!platform::create_dirs(dir)) throw std::runtime_error("cannot make " + dir.string());
  }
  // The runtime folder is restricted to its owner, as a runtime directory is expected to be.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
}

testkit::PublishedRelease InstallTest::publish(const testkit::Release& release) {
  auto published = testkit::publish_release(channel_root, release);
  if (!published) throw std::runtime_error("cannot publish " + release.version + ": " + published.error());
  // Touching host() here starts the server after the first publish, so install() always finds it
  // running.
  host();
  return std::move(*published);
}

const testkit::ReleaseHost& InstallTest::host() {
  if (!host_) host_ = std::make_unique<testkit::ReleaseHost>(channel_root);
  return *host_;
}

setup::InstallResult InstallTest::install() { return install_from(host().base_url()); }

setup::InstallResult InstallTest::install_from(const std::string& base_url) {
  setup::InstallContext context{base_url};
  // throwing_steps is checked before failing_steps, so a step named in both throws instead of
  // returning its error text.
  const auto fails = [this](const std::string& step) -> tl::expected<void, std::string> {
    if (auto it = throwing_steps.find(step); it != throwing_steps.end()) throw std::runtime_error(it->second);
    if (auto it = failing_steps.find(step); it != failing_steps.end()) return tl::unexpected(it->second);
    return {};
  };
  // One call feeds both lists, which keeps `steps` and `events` in the same relative order.
  const auto record = [this](std::string line) {
    steps.push_back(line);
    events.push_back(std::move(line));
  };
  context.steps.copy_uninstaller = [=](const platform::Path& dir) {
    record("copy_uninstaller " + dir.string());
    return fails("copy_uninstaller");
  };
  context.steps.make_shortcuts = [=](const platform::Path& exe) {
    record("make_shortcuts " + exe.string());
    return fails("make_shortcuts");
  };
  context.steps.write_uninstall_entry = [=](const platform::Path& dir, const platform::Path& exe,
                                            std::string_view version) {
    record(fmt::format("write_uninstall_entry {} {} {}", dir.string(), exe.string(), version));
    return fails("write_uninstall_entry");
  };
  context.steps.delete_uninstall_entry = [=] {
    record("delete_uninstall_entry");
    return fails("delete_uninstall_entry");
  };
  // The report only records and never consults the two maps, so it cannot be made to fail or
  // throw.
  context.steps.send_install_report = [=](std::string_view kind, std::string_view version) {
    record(fmt::format("send_install_report {} {}", kind, version));
  };
  // Runs after the recording defaults, so a test can replace any of them with a real step.
  if (adjust_steps) adjust_steps(context.steps);
  // The status is stored before on_status runs, so a status that on_status throws at still shows
  // in `statuses` and `events`.
  const setup::StatusSink sink = [this](setup::SetupStatus status) {
    statuses.push_back(status);
    events.push_back("status " + phase_word(status.phase));
    if (on_status) on_status(status);
  };
  // The run uses the fixture's `cancel` flag, which lets a test stop a run it started.
  return setup::run_install_with(context, install_dir, "stable-intl", cancel, sink);
}

}  // namespace setup_test

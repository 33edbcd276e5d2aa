/*
 * Fills in the window-host fixture. It provides a box presenter that a Boxes object swaps in for
 * its lifetime, builders for scripted statuses and install results, and small searches over
 * recorded lines. WindowHostTest::run builds a fresh FakeLayer from the test's options, wraps the
 * scenario so that a failed test abandons its jobs, and hands the layer, folders, page source and
 * job runner to setup::run_window_host.
 */
#include "setup/tests/window_host_fixture.hpp"

#include <thread>

#include "platform/fs.hpp"

namespace window_test {

// The previous presenter is kept and restored by the destructor. while_open runs before an answer
// is picked, so it can still change answers for this box. With no answers queued, a YesNo box gets
// No and any other box gets Ok.
Boxes::Boxes()
    : previous_(platform::set_box_presenter([this](const platform::BoxSpec& box, void* owner) {
        seen.push_back(box);
        owners.push_back(owner);
        if (while_open) while_open(box);
        if (answers.empty()) {
          return box.buttons == platform::BoxButtons::YesNo ? platform::BoxAnswer::No : platform::BoxAnswer::Ok;
        }
        const platform::BoxAnswer answer = answers.front();
        answers.pop_front();
        return answer;
      })) {}

Boxes::~Boxes() { platform::set_box_presenter(std::move(previous_)); }

// files_done is left at its default; only byte counts and a total of four files are set.
setup::SetupStatus downloading(std::uint64_t done, std::uint64_t total, std::optional<std::string> from) {
  setup::SetupStatus status;
  status.phase = setup::SetupPhase::Downloading;
  status.version = "1.2.0";
  status.from_version = std::move(from);
  status.done_bytes = done;
  status.total_bytes = total;
  status.files_total = 4;
  return status;
}

setup::SetupStatus in_phase(setup::SetupPhase phase) {
  setup::SetupStatus status;
  status.phase = phase;
  status.version = "1.2.0";
  return status;
}

setup::InstallResult installed(std::string version, std::optional<std::string> previous, bool current) {
  return setup::InstallSuccess{std::move(version), std::move(previous), current};
}

setup::InstallResult failed(std::string sentence) { return tl::unexpected(std::move(sentence)); }

std::size_t count_starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return i;
  }
  // lines.size() means not found, e.g. 3 for a three-line list without the line.
  return lines.size();
}

void let_worker_store() { std::this_thread::sleep_for(50ms); }

// TMPDIR points at root/tmp, so the folder must exist before any run.
WindowHostTest::WindowHostTest() { EXPECT_TRUE(platform::create_dirs(root / "tmp")); }

WindowHostTest::~WindowHostTest() = default;

setup::WindowRunEnd WindowHostTest::run(std::function<void(FakeLayer&)> scenario) {
  // A fresh layer each run, so a test that loops gets empty records and its current options.
  layer = std::make_unique<FakeLayer>(options);
  layer->scenario = [this, scenario = std::move(scenario)](FakeLayer& l) {
    scenario(l);
    // A failure part-way must not leave the run waiting for a job forever.
    if (HasFailure()) jobs.abandon();
  };
  setup::WindowRunSetup setup{
      .install_dir = install_dir,
      .job_runner = runner ? *runner : jobs.runner(),
      .user_data_dir = data_dir,
      .page_source = page_source,
  };
  if (folder_removal) setup.folder_removal = *folder_removal;
  return setup::run_window_host(*layer, std::move(setup));
}

void WindowHostTest::ready(FakeLayer& layer) { layer.post_message(R"({"type":"ready"})"); }

void WindowHostTest::wait_for_script(FakeLayer& layer, const std::string& prefix) {
  EXPECT_TRUE(layer.tick_until([&] { return layer.ran_script_starting(prefix); })) << "no script " << prefix;
}

}  // namespace window_test

// The product stand-in program (testkit/release/product_standin.hpp).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/named_mutex.hpp"
#include "platform/path.hpp"
#include "platform/process.hpp"
#include "update/product_mutexes.hpp"
#include "update/swap/start_repair.hpp"

namespace {

// Appends the line to $MORVANE_PRODUCT_STANDIN_LOG, when that is set.
void log_line(const std::string& line) {
  const auto log = platform::env_var("MORVANE_PRODUCT_STANDIN_LOG");
  if (!log || log->empty()) return;
  if (auto file = platform::File::open_append(platform::path_from_utf8(*log))) {
    (void)file->write_all(platform::byte_view(line + "\n"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!platform::claim_named_mutex(update::product_instance_mutex_name())) return 1;
  // As every program of the product does before it opens anything: the swap
  // that an update left half done is finished or undone, in the folder that
  // the executable was started from.
  if (argc > 1) {
    const platform::Path exe = platform::path_from_utf8(argv[1]);
    if (auto repaired = update::repair_at_product_start(exe.parent_path()); !repaired) {
      const std::string sentence = update::display_update_error(repaired.error());
      std::fprintf(stderr, "morvane: %s\n", sentence.c_str());
      log_line(fmt::format("{} not started: {}", platform::process_id(), sentence));
      return 1;
    }
  }
  log_line(fmt::format("{} {}", platform::process_id(), argc > 1 ? argv[1] : ""));
  if (auto seconds = platform::env_var("MORVANE_PRODUCT_SECONDS"); seconds && !seconds->empty()) {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(seconds->c_str())));
    return 0;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

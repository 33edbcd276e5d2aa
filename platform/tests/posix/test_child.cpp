// The test child here: its arguments are UTF-8 already. Its one mode of this
// system's own:
//   child start-closed <folder> <program>   closes its standard descriptors,
//                                           then starts <program> in <folder>
//                                           without waiting; exits with 0
//                                           when the start failed, 3 when it
//                                           answered success
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/tests/test_child.hpp"

namespace platform_test {

int run_system_mode(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "start-closed") {
    ::close(0);
    ::close(1);
    ::close(2);
    return platform::spawn_hidden_in(args[1], args[2], {}) ? 3 : 0;
  }
  return 2;
}

}  // namespace platform_test

int main(int argc, char** argv) {
  return platform_test::run_test_child(std::vector<std::string>(argc > 0 ? argv + 1 : argv, argv + argc));
}

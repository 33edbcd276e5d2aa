#include "setup/main/setup_mutex.hpp"

#include "platform/named_mutex.hpp"
#include "update/product_mutexes.hpp"

namespace setup {

// The platform layer hands the name to the system in its own form (UTF-16
// through to_wide on Windows) and keeps the claim for the life of the process.
bool claim_setup_mutex() { return platform::claim_named_mutex(update::setup_mutex_name()); }

}  // namespace setup

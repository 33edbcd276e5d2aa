/*
 * Builds both mutex names from config::product_upper: the instance mutex in the Global namespace,
 * the setup mutex in Local.
 */
#include "update/product_mutexes.hpp"

#include <fmt/format.h>

#include "morvane/config.hpp"

namespace update {

std::string product_instance_mutex_name() { return fmt::format("Global\\{}.instance", config::product_upper); }

std::string setup_mutex_name() { return fmt::format("Local\\{}.setup", config::product_upper); }

}  // namespace update

// The named mutexes through which the setup program and the product's own
// programs keep out of each other's way: the product holds its instance
// mutex while it runs, and a setup program holds the setup mutex while it
// installs, updates or uninstalls.
#pragma once

#include <string>

namespace update {

// "Global\MORVANE.instance": held by every running program of the product.
std::string product_instance_mutex_name();

// "Local\MORVANE.setup": held by a setup program at work.
std::string setup_mutex_name();

}  // namespace update

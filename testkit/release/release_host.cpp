/*
 * Builds an NginxServer on its own folder, a given folder, or a given folder, port and extra
 * directives, and names its address.
 */
#include "testkit/release/release_host.hpp"

#include <utility>

namespace testkit {

ReleaseHost::ReleaseHost() : NginxServer() {}

ReleaseHost::ReleaseHost(const platform::Path& root) : NginxServer({.root = root}) {}

ReleaseHost::ReleaseHost(const platform::Path& root, std::uint16_t port, std::string server_directives)
    : NginxServer({.root = root, .port = port, .server_directives = std::move(server_directives)}) {}

// Host "localhost" with an empty prefix, on nginx's port.
fetch::ServerUrl ReleaseHost::url() const { return fetch::ServerUrl{"localhost", "", port(), true}; }

}  // namespace testkit

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fetch/http/proxy_url.hpp"

namespace {

using fetch::ProxyCredentials;
using fetch::ProxyEndpoint;
using fetch::ProxyKind;

ProxyEndpoint http(std::string host, std::uint16_t port, std::optional<ProxyCredentials> credentials = {}) {
  return {ProxyKind::Http, std::move(host), std::move(credentials), port};
}

ProxyEndpoint socks(std::string host, std::uint16_t port, std::optional<ProxyCredentials> credentials = {}) {
  return {ProxyKind::Socks5, std::move(host), std::move(credentials), port};
}

TEST(ParseProxyUrl, ReadsTheAddressesThatCanBeUsed) {
  struct Case {
    std::string text;
    ProxyEndpoint endpoint;
  };
  const Case cases[] = {
      {"proxy.corp", http("proxy.corp", 8080)},
      {"proxy.corp:3128", http("proxy.corp", 3128)},
      {"  http://proxy.corp:3128  ", http("proxy.corp", 3128)},
      {"HTTP://Proxy.Corp:3128/", http("Proxy.Corp", 3128)},
      {"http://host:3128/path?query#part", http("host", 3128)},
      {"http://host:3128?x", http("host", 3128)},
      {"socks://s", socks("s", 1080)},
      {"socks5://s:1081", socks("s", 1081)},
      {"SOCKS5H://s", socks("s", 1080)},
      {"socks5h://alice:pa:ss@[::1]:1080", socks("::1", 1080, ProxyCredentials{"alice", "pa:ss"})},
      {"http://user@host:3128", http("host", 3128, ProxyCredentials{"user", ""})},
      {"http://user:@host", http("host", 8080, ProxyCredentials{"user", ""})},
      {"http://a@b@host", http("host", 8080, ProxyCredentials{"a@b", ""})},
      {"http://us%40er:p%3Aw@host", http("host", 8080, ProxyCredentials{"us%40er", "p%3Aw"})},
      {"http://@host", http("host", 8080, ProxyCredentials{"", ""})},
      {"http://host:", http("host", 8080)},
      {"http://host:+81", http("host", 81)},
      {"http://host:0", http("host", 0)},
      {"http://host:65535", http("host", 65535)},
      {"http://host:00080", http("host", 80)},
      {"http://[::1]:3128", http("::1", 3128)},
      {"http://[[h]]:1", http("h", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto endpoint = fetch::parse_proxy_url(c.text);
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(*endpoint, c.endpoint);
  }
}

TEST(ParseProxyUrl, RefusesTheAddressesThatCannot) {
  const char* cases[] = {
      "https://proxy:3128",  // no TLS to the proxy
      "ftp://proxy",
      "socks4://proxy",
      "://proxy",  // an empty scheme
      "http://",
      "",
      "   ",
      "http://user:pw@",
      "http:///path",
      "http://:3128",
      "http://[]:3128",
      "http://host:65536",
      "http://host:-1",
      "http://host:+",
      "http://host:++1",
      "http://host: 1",
      "http://host:1x",
      "http://[::1]",  // the last colon splits off "1]" as the port
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(fetch::parse_proxy_url(text).has_value());
  }
}

}  // namespace

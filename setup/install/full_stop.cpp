#include "setup/install/full_stop.hpp"

#include <array>

namespace setup {

namespace {

// The closing quotation marks that may follow a sentence's last mark: the
// typewriter ones and the typographic ’ ” » (UTF-8).
constexpr std::array<std::string_view, 5> kClosingQuotes = {"\"", "'", "\u2019", "\u201D", "\u00BB"};

}  // namespace

std::string with_full_stop(std::string_view text) {
  std::string_view end = text;
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string_view quote : kClosingQuotes) {
      if (end.ends_with(quote)) {
        end.remove_suffix(quote.size());
        stripped = true;
      }
    }
  }
  if (text.empty() || end.ends_with('.') || end.ends_with('?') || end.ends_with('!') || end.ends_with("\u2026")) {
    return std::string(text);
  }
  return std::string(text) + ".";
}

}  // namespace setup

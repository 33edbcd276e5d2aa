// Sentences built around a text that is not the installer's own (a
// command's error output, the system's message), which may end a sentence
// or not.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// The text as the end of a sentence: unchanged when it ends with a full
// stop, a question mark, an exclamation mark or an ellipsis (closing
// quotation marks after it aside), else with a full stop added. The empty text stays empty.
std::string with_full_stop(std::string_view text);

}  // namespace setup

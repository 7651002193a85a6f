#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict base64 (standard alphabet): "=" padding only at the end and only where needed, no
// blanks, line ends or other characters. nullopt when the text is not exactly that.
std::optional<std::string> decode_base64_strict(std::string_view text);

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;
  bool has_credentials = false;  // a user name or a password
};

// The parts of an absolute URL, or nothing when the text is not one.
std::optional<UrlParts> parse_url(std::string_view text);

}  // namespace net

/*
 * Reads the listening port: port_argument finds the first "--port" and parses the next argument
 * with read_integer, which trims whitespace, allows one leading '+', and requires the whole text
 * to be a base-10 integer that fits a long long.
 */
#include "host/command_line.hpp"

#include <charconv>

#include "json/fields.hpp"

namespace {

std::optional<long long> read_integer(std::string_view text) {
  text = json::trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<long long> port_argument(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--port") continue;
    if (i + 1 == args.size()) return std::nullopt;
    return read_integer(args[i + 1]);
  }
  // Without any "--port" the default port is used.
  return DEFAULT_PORT;
}

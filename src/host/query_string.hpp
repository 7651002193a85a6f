#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Query parameters of a GET target: percent-decoded, "+" read as a blank. Parameters with an
// empty value count as absent; a parameter given twice counts by its first value.
class QueryString {
 public:
  explicit QueryString(std::string_view query);
  // Null when absent (or empty).
  const std::string* get(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> params_;
};

std::string percent_decode(std::string_view text, bool plus_as_space);

// Splits a request target into its path and its query (without "?"); the fragment is dropped.
std::pair<std::string_view, std::string_view> split_target(std::string_view target);

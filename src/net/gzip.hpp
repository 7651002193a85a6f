#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace net {

class GzipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One gzip member holding `data`, compressed at `level` (0 to 9).
std::string gzip_compress(std::string_view data, int level);

// The data of every gzip member in `data`, one after the other. Throws GzipError when the input
// is not complete gzip data.
std::string gunzip(std::string_view data);

}  // namespace net

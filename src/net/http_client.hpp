#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct Header {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Limits the connection and every wait for data (not the whole transfer).
  double timeout_seconds = 30;
};

struct HttpAnswer {
  long status = 0;
  std::string reason;  // the status line's reason phrase
  std::vector<Header> headers;
  std::string body;

  // The first header of that name (compared without regard to case), or null.
  const std::string* header(std::string_view name) const;
  // The body read as UTF-8, undecodable bytes replaced by U+FFFD.
  std::string text() const;
};

// No answer could be had (refused, unresolvable, TLS failure, time-out), or the answer broke off.
// The message is the network layer's description; `answered` tells whether a status line had
// already arrived when the failure happened.
class NetworkError : public std::runtime_error {
 public:
  NetworkError(const std::string& description, bool answered)
      : std::runtime_error(description), answered_(answered) {}
  bool answered() const { return answered_; }

 private:
  bool answered_;
};

// Sends one request over HTTP or HTTPS and answers whatever status came back; only network
// failures throw. Certificates and host names are always verified; redirects are not followed.
// Each thread reuses its own connection handle.
HttpAnswer send(const HttpRequest& request);

// Text escaped for a URL query value.
std::string query_escape(std::string_view text);

// Time-outs are multiplied by VELMORA_TEST_TIMEOUT_SCALE when it holds a positive number, so
// tests can wait out a time-out quickly. Unset in normal use.
double scaled_timeout(double seconds);

}  // namespace net

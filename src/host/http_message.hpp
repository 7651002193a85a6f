#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One parsed request head. Header names keep their spelling; lookups ignore letter case.
struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;

  // Null when the header is absent; the first occurrence otherwise.
  const std::string* header(std::string_view name) const;
  std::string request_line() const { return method + " " + target + " " + version; }
};

// One answer. The host adds Server and Date in front of `headers` when it sends it.
struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // HEAD answers carry the headers of the GET answer but no body.
  bool omit_body = false;
};

// Reads the request body on demand: the handler decides whether a length is acceptable before a
// single body byte is read. Returns false when the client did not send `length` bytes in time.
using BodyReader = std::function<bool(size_t length, std::string& body)>;

HttpResponse html_error(int status, std::string_view explanation = {});
const char* reason_phrase(int status);

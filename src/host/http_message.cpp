/*
 * Looks up headers without regard to letter case and builds the HTML error answers that close the
 * connection.
 */
#include "host/http_message.hpp"

#include <strings.h>

#include <boost/beast/http/status.hpp>

// Lengths are compared first so strncasecmp covers whole names: "content-length" matches
// "Content-Length" but not "Content-Length2".
const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return &value;
  return nullptr;
}

const char* reason_phrase(int status) {
  const auto phrase =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return phrase.data();
}

// The h1 carries the code and its reason, the paragraph appears only for a non-empty explanation,
// and Content-Length counts the finished body.
HttpResponse html_error(int status, std::string_view explanation) {
  const std::string code = std::to_string(status);
  const std::string reason = reason_phrase(status);
  HttpResponse r;
  r.status = status;
  r.body = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Error " +
           code + "</title></head>\n<body>\n<h1>Error " + code + ": " + reason + "</h1>\n";
  if (!explanation.empty()) r.body += "<p>" + std::string(explanation) + "</p>\n";
  r.body += "</body>\n</html>\n";
  r.headers = {{"Connection", "close"},
               {"Content-Type", "text/html;charset=utf-8"},
               {"Content-Length", std::to_string(r.body.size())}};
  return r;
}

/*
 * Parses an absolute URL with libcurl's URL API and reports its lower-cased scheme, its host and
 * whether it carries a user name or a password. The URL handle is owned by a unique_ptr whose
 * deleter calls curl_url_cleanup, and each text libcurl hands out is freed by CurlText's
 * destructor, so every early return releases both. CURLU_NON_SUPPORT_SCHEME lets URLs whose scheme
 * curl cannot fetch still parse, leaving the judgement of the scheme to callers.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "json/fields.hpp"

namespace net {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// The part, or empty when the URL has none.
std::string url_part(CURLU* url, CURLUPart part) {
  CurlText value;
  // curl_url_get allocates value.text; the return copies it into a std::string before CurlText
  // frees it. A part the URL lacks comes back as an error code, which is answered as empty.
  if (curl_url_get(url, part, &value.text, 0) != CURLUE_OK || !value.text) return "";
  return value.text;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlHandleDeleter> url(curl_url());
  if (!url) return std::nullopt;
  // curl_url_set needs a NUL-terminated string, which a string_view does not promise, so the text
  // is copied first.
  const std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts parts;
  parts.scheme = json::to_lower_ascii(url_part(url.get(), CURLUPART_SCHEME));
  parts.host = url_part(url.get(), CURLUPART_HOST);
  parts.has_credentials = !url_part(url.get(), CURLUPART_USER).empty() ||
                          !url_part(url.get(), CURLUPART_PASSWORD).empty();
  return parts;
}

}  // namespace net

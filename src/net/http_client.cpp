/*
 * Sends HTTP requests through libcurl and gives back the status, reason phrase, headers and body.
 * send takes this thread's reused handle, wires the callbacks to a Transfer that collects the
 * answer and watches for idle time, and throws NetworkError carrying whether any status line
 * arrived. HttpAnswer::text turns the raw body into well-formed UTF-8, and query_escape
 * percent-encodes values for URLs.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "json/fields.hpp"
#include "json/number_format.hpp"

namespace net {
namespace {

// libcurl wants one process-wide initialisation before any handle exists. It is never undone:
// requests still running at exit are abandoned with their handles.
struct CurlLibrary {
  CurlLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl_initialised() {
  static const CurlLibrary library;
}

struct CurlHandle {
  CURL* handle = curl_easy_init();
  ~CurlHandle() { curl_easy_cleanup(handle); }
};

// Each request thread keeps one handle, so the pages of one request reuse their connection.
CURL* thread_handle() {
  ensure_curl_initialised();
  // Each thread owns its handle, cleaned up when the thread exits; curl_easy_init can answer null,
  // so that is checked on every use.
  thread_local CurlHandle own;
  if (!own.handle) throw NetworkError("could not create a network handle", false);
  // Reset drops the options of the previous request on this handle while keeping its open
  // connections.
  curl_easy_reset(own.handle);
  return own.handle;
}

struct CurlHeaders {
  curl_slist* list = nullptr;
  ~CurlHeaders() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // On failure curl_slist_append leaves the old list untouched, so it is replaced only on
    // success and the destructor still frees it.
    if (!grown) throw std::bad_alloc();
    list = grown;
  }
};

using Clock = std::chrono::steady_clock;

// State shared by the callbacks of one transfer: answered records that a status line arrived, and
// last_bytes with last_activity record when the byte count last moved, which on_progress compares
// with idle_limit.
struct Transfer {
  HttpAnswer answer;
  bool answered = false;
  std::chrono::duration<double> idle_limit{};
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_bytes = 0;
  bool idle_timeout = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->answer.body.append(data, size * count);
  // Answering the full count tells libcurl that every byte was taken; any other value aborts the
  // transfer.
  return size * count;
}

// A status line starts a fresh header block (an interim 1xx answer may come first).
void read_status_line(Transfer& transfer, std::string_view line) {
  transfer.answered = true;
  transfer.answer.headers.clear();
  // For "HTTP/1.1 404 Not Found" the code starts after the first space and the reason after the
  // second, and trimming gives "Not Found"; a line with fewer spaces gives an empty reason.
  const size_t code_start = line.find(' ');
  const size_t reason_start =
      code_start == std::string_view::npos ? line.npos : line.find(' ', code_start + 1);
  transfer.answer.reason =
      reason_start == line.npos ? "" : std::string(json::trim(line.substr(reason_start + 1)));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    read_status_line(transfer, line);
  } else if (const size_t colon = line.find(':'); colon != line.npos) {
    transfer.answer.headers.push_back({std::string(json::trim(line.substr(0, colon))),
                                       std::string(json::trim(line.substr(colon + 1)))});
  }
  return size * count;
}

// Ends a transfer that has moved no byte for longer than its time-out.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& transfer = *static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  // Any change in the sum of received and sent bytes counts as activity and restarts the idle
  // clock, so a slow transfer that still moves is not cut off here.
  if (received + sent != transfer.last_bytes) {
    transfer.last_bytes = received + sent;
    transfer.last_activity = now;
    return 0;
  }
  if (now - transfer.last_activity <= transfer.idle_limit) return 0;
  transfer.idle_timeout = true;
  // A nonzero return makes libcurl abort; idle_timeout lets the failure be reported as a time-out.
  return 1;
}

void set_method_and_body(CURL* curl, const HttpRequest& request) {
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
  } else if (request.method != "GET") {
    // After a reset libcurl sends GET by default; other methods go by name, with no body set here.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

std::string failure_description(CURLcode code, const char* detail, const Transfer& transfer,
                                double timeout_seconds) {
  if (transfer.idle_timeout)
    return "timed out after " + json::format_number(timeout_seconds) + " s without an answer";
  return *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
}

size_t utf8_expected_length(unsigned char lead) {
  // Leads C0, C1 and F5 to FF, and continuation bytes 80 to BF, answer 0 because no well-formed
  // sequence can start with them.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The allowed range of the byte after `lead` (excluding overlong forms and surrogates).
bool utf8_second_byte_ok(unsigned char lead, unsigned char second) {
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return (second & 0xC0) == 0x80;
}

// How many bytes from `at` form the start of a well-formed sequence.
size_t utf8_valid_prefix(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t expected = utf8_expected_length(lead);
  if (expected == 0) return 0;
  size_t k = 1;
  // Stops at the first byte that does not fit or at the end of the text, so E2 82 followed by 'A'
  // gives 2.
  for (; k < expected && at + k < text.size(); ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (k == 1 ? !utf8_second_byte_ok(lead, next) : (next & 0xC0) != 0x80) break;
  }
  return k;
}

// The length of the well-formed sequence at `at`, or 0.
size_t utf8_sequence_length(std::string_view text, size_t at) {
  const size_t expected = utf8_expected_length(static_cast<unsigned char>(text[at]));
  return expected > 0 && utf8_valid_prefix(text, at) == expected ? expected : 0;
}

}  // namespace

const std::string* HttpAnswer::header(std::string_view name) const {
  const std::string wanted = json::to_lower_ascii(name);
  for (const Header& h : headers)
    if (json::to_lower_ascii(h.name) == wanted) return &h.value;
  return nullptr;
}

std::string HttpAnswer::text() const {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    const size_t length = utf8_sequence_length(body, i);
    if (length > 0) {
      out.append(body, i, length);
      i += length;
    } else {
      // One replacement for the longest start of a sequence, as decoders commonly do.
      out.append(REPLACEMENT);
      // The max with 1 moves past an invalid lead whose prefix is 0; E2 82 41 gives one
      // replacement for E2 82 and then 'A'.
      i += std::max<size_t>(1, utf8_valid_prefix(body, i));
    }
  }
  return out;
}

double scaled_timeout(double seconds) {
  const char* scale = std::getenv("VELMORA_TEST_TIMEOUT_SCALE");
  if (!scale || !*scale) return seconds;
  char* end = nullptr;
  const double factor = std::strtod(scale, &end);
  // Only a finite positive number filling the whole variable counts: "2" turns 30 s into 60 s,
  // while "2x", "0" or "-1" leave it unchanged.
  return (*end == '\0' && std::isfinite(factor) && factor > 0) ? seconds * factor : seconds;
}

HttpAnswer send(const HttpRequest& request) {
  CURL* curl = thread_handle();
  const double timeout = scaled_timeout(request.timeout_seconds);
  Transfer transfer;
  transfer.idle_limit = std::chrono::duration<double>(timeout);
  char error_detail[CURL_ERROR_SIZE] = "";

  CurlHeaders headers;
  for (const Header& h : request.headers) headers.add(h.name + ": " + h.value);
  headers.add("Expect:");  // send bodies at once instead of waiting for "100 Continue"

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx answer reaches the caller as it is.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 keeps the reason phrase of the status line, which messages quote.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Rounding up keeps a very short time-out from becoming 0, which libcurl reads as its default.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::ceil(timeout * 1000)));
  // Progress callbacks are off by default; turning them on is what lets on_progress enforce the
  // idle limit.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_detail);
  set_method_and_body(curl, request);

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK)
    throw NetworkError(failure_description(code, error_detail, transfer, timeout),
                       transfer.answered);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  return std::move(transfer.answer);
}

// Percent-encodes every byte except ASCII letters, digits and - _ . ~ with uppercase hex, byte by
// byte: a space becomes %20 and the UTF-8 bytes C3 A9 become %C3%A9.
std::string query_escape(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(HEX[byte >> 4]);
      out.push_back(HEX[byte & 15]);
    }
  }
  return out;
}

}  // namespace net

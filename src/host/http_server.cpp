/*
 * Runs a blocking HTTP/1.0 server on a raw IPv4 socket, one connection per thread.
 * serve_connection feeds socket bytes to Beast's parser until the head is complete, then hands
 * Handler a BodyReader that reuses bytes already buffered before reading more. The response goes
 * out through answer, which logs it, prefixes Server and Date, and writes head and body together.
 */
#include "host/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>

#include "host/app_info.hpp"
#include "host/handler.hpp"
#include "host/http_date.hpp"
#include "host/json_response.hpp"
#include "host/request_log.hpp"

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

// READ_CHUNK is both the recv size and drain's stack buffer; HEADER_LIMIT caps the request head at
// 64 KiB.
constexpr size_t READ_CHUNK = 16384;
constexpr uint32_t HEADER_LIMIT = 65536;

// Reads what the socket has; waits for more only when nothing is there yet, until the deadline.
ssize_t read_until(int fd, char* into, size_t room, Clock::time_point deadline) {
  // Returns 0 when the peer closed its side and -1 on error or past the deadline; poll sleeps only
  // after a non-blocking recv found nothing, its wait capped to fit an int.
  for (;;) {
    const ssize_t n = ::recv(fd, into, room, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return -1;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000000)));
    if (ready < 0 && errno != EINTR) return -1;
    if (ready == 0) return -1;
  }
}

// Keeps the first unsent part and its offset: with a 100-byte head and 50-byte body, a send of 120
// moves first to 1 and trims the body to its last 30 bytes. Any error or zero-byte send ends it
// silently.
void send_all(int fd, const std::string& head, const std::string& body) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  size_t first = 0;
  while (first < 2) {
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = 2 - first;
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    size_t sent = size_t(n);
    while (first < 2 && sent >= parts[first].iov_len) sent -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
      parts[first].iov_len -= sent;
    }
  }
}

// The status line always says HTTP/1.0, whatever the request used; Server and Date precede the
// response's own headers.
std::string response_head(const HttpResponse& r) {
  std::string head;
  head.reserve(256);
  head.append("HTTP/1.0 ")
      .append(std::to_string(r.status))
      .append(" ")
      .append(reason_phrase(r.status));
  head.append("\r\nServer: Velmora/").append(APP_VERSION);
  head.append("\r\nDate: ").append(current_http_date());
  for (const auto& [name, value] : r.headers)
    head.append("\r\n").append(name).append(": ").append(value);
  head.append("\r\n\r\n");
  return head;
}

void answer(int fd, const HttpResponse& r, const std::string& request_line) {
  static const std::string no_body;
  // Logged before sending, so the line is written even when the process is stopped right after
  // the client has its answer.
  log_message("\"" + request_line + "\" " + std::to_string(r.status) + " -");
  send_all(fd, response_head(r), r.omit_body ? no_body : r.body);
}

// Reads and discards what the client still sends, briefly, so that closing the socket does not
// reset the connection before the client has read the answer.
void drain(int fd) {
  ::shutdown(fd, SHUT_WR);
  char scrap[READ_CHUNK];
  // Reads until 1 MiB or 500 ms, whichever comes first, after the write side is shut so the client
  // sees the answer end.
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  size_t total = 0;
  while (total < (1u << 20)) {
    const ssize_t n = read_until(fd, scrap, sizeof scrap, deadline);
    if (n <= 0) break;
    total += size_t(n);
  }
}

HttpRequest request_from(const http::request_parser<http::empty_body>& parser) {
  const auto& message = parser.get();
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return request;
}

}  // namespace

HttpServer::HttpServer(const std::string& host, uint16_t port, ServiceContext context)
    : context_(std::move(context)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(listener_);
    throw std::system_error(error, std::generic_category(),
                            "cannot listen on " + host + ":" + std::to_string(port));
  }
  // A connection is handed to a thread only once its first bytes have arrived, which saves a
  // sleep and wake-up per request; a client that sends nothing is dropped by the kernel.
  const int defer_seconds = int(REQUEST_DEADLINE.count());
  ::setsockopt(listener_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
  // accept() gives up after this long, so idle helper threads can end.
  const timeval idle{IDLE_THREAD_LIFETIME.count(), 0};
  ::setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  // Reading the bound port back lets port 0 ask the kernel for a free port, which port() then
  // reports.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

HttpServer::~HttpServer() {
  if (listener_ >= 0) ::close(listener_);
}

void HttpServer::serve() {
  accept_loop(false);
}

// The flag is set before the shutdown so each thread woken from accept() sees it and returns.
void HttpServer::stop() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
}

void HttpServer::close_listener() {
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

// The helper is detached and captures this, so the HttpServer must outlive it.
void HttpServer::start_helper() {
  std::thread([this] { accept_loop(true); }).detach();
}

void HttpServer::accept_loop(bool helper) {
  for (;;) {
    // errno is copied right after accept4, before the atomic update. A thread that takes a
    // connection and finds no other waiting starts a helper first: with one thread idle, a
    // connection drops the count to 0 and a helper is spawned.
    ++waiting_;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int error = errno;
    const int still_waiting = --waiting_;
    if (stopping_) {
      if (connection >= 0) ::close(connection);
      return;
    }
    if (connection < 0) {
      // The listener's receive time-out ends an idle helper; the serving thread stays.
      if ((error == EAGAIN || error == EWOULDBLOCK) && helper && still_waiting > 0) return;
      continue;
    }
    if (still_waiting == 0) start_helper();
    serve_connection(connection);
  }
}

void HttpServer::serve_connection(int fd) {
  // Header and body reads share this single deadline, REQUEST_DEADLINE after the connection was
  // taken.
  const Clock::time_point deadline = Clock::now() + REQUEST_DEADLINE;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(HEADER_LIMIT);
  // Boost 1.74 compares lengths against an unset limit as if it were zero; read_json applies the
  // real limit before any body byte is read.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  // eager(false) stops the parser after the head, leaving body bytes in buffer from consumed
  // onward for read_body.
  parser.eager(false);

  std::string buffer;
  size_t consumed = 0;
  boost::beast::error_code ec;
  while (!parser.is_header_done()) {
    const size_t old_size = buffer.size();
    buffer.resize(old_size + READ_CHUNK);
    const ssize_t n = read_until(fd, buffer.data() + old_size, READ_CHUNK, deadline);
    buffer.resize(old_size + (n > 0 ? size_t(n) : 0));
    if (n <= 0) {
      ::close(fd);
      return;
    }
    // put may take only part of the bytes, so it is fed again from consumed until it errs, ends
    // the head or runs out; need_more only means another read.
    do {
      consumed +=
          parser.put(boost::asio::buffer(buffer.data() + consumed, buffer.size() - consumed), ec);
    } while (!ec && !parser.is_header_done() && consumed < buffer.size());
    if (ec == http::error::need_more) ec = {};
    if (ec) break;
  }

  // A bad Content-Length gets a JSON 400 and other syntax errors the HTML one, logged with "-" as
  // request line, then the socket is drained.
  if (ec) {
    const bool bad_length = ec == http::error::bad_content_length;
    answer(fd,
           bad_length ? json_error(400, "Content-Length must be a whole number of bytes.")
                      : html_error(400, "Bad request syntax (" + ec.message() + ")"),
           "-");
    drain(fd);
    ::close(fd);
    return;
  }

  const HttpRequest request = request_from(parser);
  bool body_complete = true;
  size_t body_expected = 0;
  // Serves buffered bytes first, then reads the rest in place: for length 100 with 30 buffered it
  // copies 30, grows body to 100 and reads 70 more. A short read sets body_complete to false.
  BodyReader read_body = [&](size_t length, std::string& body) {
    body_expected = length;
    body.assign(buffer, consumed, std::min(length, buffer.size() - consumed));
    body.resize(length);
    size_t have = std::min(length, buffer.size() - consumed);
    while (have < length) {
      const ssize_t n = read_until(fd, body.data() + have, length - have, deadline);
      if (n <= 0) return body_complete = false;
      have += size_t(n);
    }
    return true;
  };

  // ClientGone ends the connection unanswered; any other exception is only logged, and the client
  // receives no response.
  try {
    Handler handler(context_, read_body);
    const HttpResponse response = handler.handle(request);
    answer(fd, response, request.request_line());
  } catch (const ClientGone&) {
  } catch (const std::exception& e) {
    log_message(std::string("code 500, message ") + e.what() + " (\"" + request.request_line() +
                "\")");
  }
  // Unread body bytes, declared or buffered, mean the client may still be sending, so they are
  // drained first; after a short read the client has already stopped.
  const bool unread_body = parser.content_length().value_or(0) > body_expected ||
                           buffer.size() > consumed + body_expected;
  if (unread_body && body_complete) drain(fd);
  ::close(fd);
}

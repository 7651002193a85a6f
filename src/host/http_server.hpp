#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "host/routes.hpp"

// The loopback HTTP service: one thread accepts, and every connection is served at once on a
// thread of its own. Threads are reused: an idle one takes the next connection and a new one is
// started only when none is idle; a thread idle for a while ends, so memory returns after a burst.
// Each connection carries one request, answered as HTTP/1.0, then closed.
class HttpServer {
 public:
  // Binds and listens; throws std::system_error when the address cannot be bound.
  HttpServer(const std::string& host, uint16_t port, ServiceContext context);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  // Accepts until stop() is called from another thread.
  void serve();
  void stop();
  void close_listener();

  static constexpr std::chrono::seconds REQUEST_DEADLINE{60};
  static constexpr std::chrono::seconds IDLE_THREAD_LIFETIME{30};

 private:
  void dispatch(int connection);
  void work();
  void serve_connection(int connection);

  int listener_ = -1;
  uint16_t port_ = 0;
  ServiceContext context_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> pending_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

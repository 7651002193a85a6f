#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/routes.hpp"

// The loopback HTTP service. Every connection is served at once on a thread of its own, and threads
// are reused: idle threads wait in accept() themselves (the kernel hands each new connection to
// exactly one of them, with no hand-off between threads), and a thread that takes a connection
// starts a new one when no other is left waiting, so no request ever queues behind another. A
// thread idle for a while ends, so memory returns after a burst. Each connection carries one
// request, answered as HTTP/1.0, then closed.
class HttpServer {
 public:
  // Binds and listens; throws std::system_error when the address cannot be bound.
  HttpServer(const std::string& host, uint16_t port, ServiceContext context);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  // Accepts and serves until stop() is called from another thread.
  void serve();
  void stop();
  void close_listener();

  static constexpr std::chrono::seconds REQUEST_DEADLINE{60};
  static constexpr std::chrono::seconds IDLE_THREAD_LIFETIME{30};

 private:
  // Waits in accept() and serves; helper threads end after IDLE_THREAD_LIFETIME without work.
  void accept_loop(bool helper);
  void start_helper();
  void serve_connection(int connection);

  int listener_ = -1;
  uint16_t port_ = 0;
  ServiceContext context_;

  std::atomic<int> waiting_{0};  // threads blocked in accept()
  std::atomic<bool> stopping_{false};
};

#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "mt5/mt5_terminal.hpp"

struct BridgeSettings {
  std::string interpreter;                   // the Python that runs the bridge script
  std::string script;                        // velmora_mt5_bridge.py
  std::chrono::milliseconds timeout{60000};  // for loading and for every call
};

// The bridge could not be started or did not import the library; what() is the loader's message.
class BridgeLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The terminal library in a Python process of its own, driven over a socket pair with one JSON
// line per call and per answer. The process is started by load() and kept; one that died is
// noticed on the next load(), and one that does not answer in time is killed so that a hung
// terminal never holds MT5_LOCK for ever.
class Mt5Bridge final : public Mt5Terminal {
 public:
  explicit Mt5Bridge(BridgeSettings settings);
  ~Mt5Bridge() override;
  Mt5Bridge(const Mt5Bridge&) = delete;
  Mt5Bridge& operator=(const Mt5Bridge&) = delete;

  // Starts the bridge unless one is running, and waits until it has imported the library.
  // Throws BridgeLoadError.
  void load();
  // The process id of the running bridge, or -1.
  pid_t process_id();

  json::Value call(std::string_view function, json::Array args = {},
                   json::Object kwargs = {}) override;
  Mt5Columns call_columns(std::string_view function, json::Array args) override;
  int64_t constant(std::string_view name) const override;

 private:
  bool running();
  void start();
  // Kills and reaps the process; answers how it ended.
  std::string stop();
  // Sends one request and answers the reply line; every failure of the channel stops the bridge
  // and becomes a UserError naming the function.
  std::string exchange(std::string_view function, const std::string& request);
  std::string read_line(std::chrono::steady_clock::time_point deadline);
  void write_all(const std::string& data, std::chrono::steady_clock::time_point deadline);

  const BridgeSettings settings_;
  mutable std::mutex mutex_;
  pid_t pid_ = -1;
  int socket_ = -1;
  std::string pending_;  // bytes read past the last answered line
  uint64_t next_id_ = 1;
  std::map<std::string, int64_t, std::less<>> constants_;
};

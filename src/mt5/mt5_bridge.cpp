/*
 * Runs the MT5 library in a child interpreter and talks to it over a Unix socket pair, one JSON
 * object per line. start spawns the child with the socket as its stdin and stdout and waits for a
 * ready line that carries integer constants. stop kills and reaps the child. call and call_columns
 * each send one request and read one reply under the mutex, so exchanges never interleave. A
 * channel failure or timeout stops the child and surfaces as a UserError; load starts a new child.
 */
#include "mt5/mt5_bridge.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <simdjson.h>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A failure of the channel itself (not of the library): the bridge is stopped and restarted by
// the next request.
class ChannelBroken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Timeouts are also ChannelBroken, so a ChannelTimeout handler must come first to be told apart,
// as in start and exchange.
class ChannelTimeout : public ChannelBroken {
 public:
  using ChannelBroken::ChannelBroken;
};

constexpr size_t READ_CHUNK = size_t{1} << 16;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped to 2^30 ms so the count fits poll's int timeout; a deadline already passed gives 0.
  return left.count() <= 0 ? 0 : int(std::min<int64_t>(left.count(), 1 << 30));
}

void wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int left = remaining_ms(deadline);
    // EINTR loops back here, recomputing the time left, so interrupted polls never extend the
    // deadline.
    if (left == 0) throw ChannelTimeout("no answer in time");
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) throw ChannelBroken(std::strerror(errno));
  }
}

std::string exit_description(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

std::string seconds_text(std::chrono::milliseconds timeout) {
  return json::format_number(double(timeout.count()) / 1000.0);
}

// Writes e.g. {"id":7,"function":"f","args":[1],"kwargs":{},"shape":"rows"} plus a newline; the
// strict Writer throws NonFiniteNumber for a NaN argument.
std::string request_line(uint64_t id, std::string_view function, const json::Array& args,
                         const json::Object& kwargs, bool columns) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.uinteger(id);
  w.key("function");
  w.string(function);
  w.key("args");
  w.begin_array();
  for (const json::Value& arg : args) w.value(arg);
  w.end_array();
  w.key("kwargs");
  w.begin_object();
  for (const json::Member& m : kwargs) {
    w.key(m.key);
    w.value(m.value);
  }
  w.end_object();
  w.key("shape");
  w.string(columns ? "columns" : "rows");
  w.end_object();
  out.push_back('\n');
  return out;
}

UserError library_failure(std::string_view function, std::string_view error) {
  return UserError("MT5 library call " + std::string(function) + " failed: " + std::string(error));
}

double column_number(simdjson::dom::element item) {
  // Null cells become NaN and booleans 1.0 or 0.0, so each column is plain doubles; integer cells
  // convert through get_double.
  if (item.is_null()) return std::nan("");
  double value = 0.0;
  if (item.get_double().get(value) != simdjson::SUCCESS) {
    bool flag = false;
    if (item.get_bool().get(flag) == simdjson::SUCCESS) return flag ? 1.0 : 0.0;
    throw ChannelBroken("a column holds something other than numbers");
  }
  return value;
}

Mt5Columns parse_columns(std::string_view function, const std::string& line) {
  simdjson::dom::parser parser;
  simdjson::dom::element reply;
  if (parser.parse(line).get(reply) != simdjson::SUCCESS) throw ChannelBroken("unreadable answer");
  std::string_view error;
  if (reply["error"].get_string().get(error) == simdjson::SUCCESS)
    throw library_failure(function, error);
  Mt5Columns out;
  simdjson::dom::object columns;
  // No columns object returns out with present unset; with one, rows is required and each column
  // must hold exactly rows items.
  if (reply["columns"].get_object().get(columns) != simdjson::SUCCESS) return out;
  uint64_t rows = 0;
  if (reply["rows"].get_uint64().get(rows) != simdjson::SUCCESS)
    throw ChannelBroken("an answer without a row count");
  out.present = true;
  out.rows = size_t(rows);
  for (auto field : columns) {
    simdjson::dom::array items;
    if (field.value.get_array().get(items) != simdjson::SUCCESS || items.size() != rows)
      throw ChannelBroken("a column of the wrong length");
    out.names.emplace_back(field.key);
    std::vector<double>& values = out.values.emplace_back();
    values.reserve(rows);
    for (simdjson::dom::element item : items) values.push_back(column_number(item));
  }
  return out;
}

}  // namespace

Mt5Bridge::Mt5Bridge(BridgeSettings settings) : settings_(std::move(settings)) {}

Mt5Bridge::~Mt5Bridge() {
  std::lock_guard lock(mutex_);
  stop();
}

void Mt5Bridge::load() {
  std::lock_guard lock(mutex_);
  if (running()) return;
  start();
}

pid_t Mt5Bridge::process_id() {
  std::lock_guard lock(mutex_);
  return running() ? pid_ : -1;
}

bool Mt5Bridge::running() {
  if (pid_ < 0) return false;
  int status = 0;
  // WNOHANG returns 0 while the child lives; any other result, an exit that was reaped or a
  // failure, tears the bridge down.
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  // Already reaped: forget it without waiting again.
  pid_ = -1;
  // pid_ is cleared first, so stop only closes the socket and drops buffered input instead of
  // signalling a reaped process.
  stop();
  return false;
}

void Mt5Bridge::start() {
  // SOCK_CLOEXEC keeps both ends out of the child except through the dup2 actions, whose copies on
  // fds 0 and 1 do not carry the flag.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw BridgeLoadError(std::string("cannot open a channel: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  // The service's sockets and files stay out of the bridge.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string unbuffered = "-u";
  std::vector<char*> argv = {const_cast<char*>(settings_.interpreter.c_str()), unbuffered.data(),
                             const_cast<char*>(settings_.script.c_str()), nullptr};
  pid_t pid = -1;
  const int failed =
      ::posix_spawnp(&pid, settings_.interpreter.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (failed) {
    ::close(ends[0]);
    throw BridgeLoadError("cannot start '" + settings_.interpreter + "': " + std::strerror(failed));
  }
  pid_ = pid;
  socket_ = ends[0];
  // Leftover bytes from an earlier child must not be read as this child's ready line.
  pending_.clear();

  json::Value ready;
  try {
    // The ready line gets the same timeout as a request; a timeout, and anything else, such as a
    // closed channel or an unparsable line, are reported differently.
    ready = json::parse(read_line(Clock::now() + settings_.timeout));
  } catch (const ChannelTimeout&) {
    stop();
    throw BridgeLoadError("the bridge did not report within " + seconds_text(settings_.timeout) +
                          " seconds");
  } catch (const std::exception&) {
    const std::string how = stop();
    throw BridgeLoadError("the bridge stopped before it was ready (" + how + ")");
  }
  if (!ready.is_object() || !ready["ready"].is_bool() || !ready["ready"].as_bool()) {
    stop();
    throw BridgeLoadError(ready.is_object() ? json::text_of(ready["error"]) : "no ready report");
  }
  constants_.clear();
  if (ready["constants"].is_object())
    for (const json::Member& m : ready["constants"].as_object())
      if (m.value.is_integer()) constants_[m.key] = m.value.as_int();
}

std::string Mt5Bridge::stop() {
  std::string how = "ended";
  if (pid_ >= 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // The wait after SIGKILL is retried on EINTR so that status holds the ended child's status for
    // the description.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    how = exit_description(status);
  }
  if (socket_ >= 0) ::close(socket_);
  pid_ = -1;
  socket_ = -1;
  pending_.clear();
  return how;
}

void Mt5Bridge::write_all(const std::string& data, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    wait_for(socket_, POLLOUT, deadline);
    const ssize_t n = ::send(socket_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    // MSG_NOSIGNAL makes a closed peer an EPIPE error rather than SIGPIPE; EINTR and EAGAIN poll
    // and retry.
    if (n < 0 && errno != EINTR && errno != EAGAIN) throw ChannelBroken(std::strerror(errno));
    if (n > 0) sent += size_t(n);
  }
}

std::string Mt5Bridge::read_line(Clock::time_point deadline) {
  std::vector<char> chunk(READ_CHUNK);
  size_t scanned = 0;
  for (;;) {
    // The search resumes at scanned, so checked bytes are not searched again; bytes after the
    // newline stay in pending_ for the next line.
    const size_t end = pending_.find('\n', scanned);
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    scanned = pending_.size();
    wait_for(socket_, POLLIN, deadline);
    const ssize_t n = ::read(socket_, chunk.data(), chunk.size());
    if (n == 0) throw ChannelBroken("the bridge closed its channel");
    if (n < 0 && errno != EINTR && errno != EAGAIN) throw ChannelBroken(std::strerror(errno));
    if (n > 0) pending_.append(chunk.data(), size_t(n));
  }
}

std::string Mt5Bridge::exchange(std::string_view function, const std::string& request) {
  if (!running()) throw UserError("MT5 connection stopped. Try again.");
  // One deadline covers both the write and the read.
  const Clock::time_point deadline = Clock::now() + settings_.timeout;
  try {
    write_all(request, deadline);
    return read_line(deadline);
  } catch (const ChannelTimeout&) {
    // Stopping drops the child and pending_, so a late reply is never read as the answer to a
    // later request.
    stop();
    throw UserError("MT5 did not answer " + std::string(function) + " within " +
                    seconds_text(settings_.timeout) +
                    " seconds; the MT5 connection was restarted. Try again.");
  } catch (const ChannelBroken& e) {
    const std::string how = stop();
    throw UserError("MT5 connection stopped during " + std::string(function) + " (" + how +
                    "). Try again.");
  }
}

json::Value Mt5Bridge::call(std::string_view function, json::Array args, json::Object kwargs) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  const std::string line = exchange(function, request_line(id, function, args, kwargs, false));
  json::Value reply;
  try {
    reply = json::parse(line);
  } catch (const UserError& e) {
    stop();
    throw UserError("MT5 sent an unreadable answer to " + std::string(function) + ": " + e.what());
  }
  if (!reply.is_object())
    throw UserError("MT5 sent an unreadable answer to " + std::string(function));
  // Any error member, even null, counts as a failure; a null error adds empty text to the message.
  if (const json::Value* error = reply.find("error"))
    throw library_failure(function, json::text_of(*error));
  // A missing result gives null.
  return reply["result"];
}

Mt5Columns Mt5Bridge::call_columns(std::string_view function, json::Array args) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  const std::string line = exchange(function, request_line(id, function, args, {}, true));
  try {
    return parse_columns(function, line);
  } catch (const ChannelBroken& e) {
    stop();
    throw UserError("MT5 sent an unreadable answer to " + std::string(function) + ": " + e.what());
  }
}

int64_t Mt5Bridge::constant(std::string_view name) const {
  std::lock_guard lock(mutex_);
  // Constants remain from the last successful start even after the child stops, because stop does
  // not clear them.
  const auto it = constants_.find(name);
  if (it == constants_.end())
    throw UserError("The MT5 library has no constant " + std::string(name) + ".");
  return it->second;
}

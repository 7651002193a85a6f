#include "host/startup.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "host/command_line.hpp"
#include "host/http_server.hpp"
#include "host/request_log.hpp"
#include "platform/memory_tuning.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* HOST = "127.0.0.1";

// Both folders are found from the executable's real location, not from the working directory.
ServiceContext development_context() {
  const fs::path program_folder = fs::read_symlink("/proc/self/exe").parent_path();
  return ServiceContext{program_folder, program_folder / "static", false};
}

// Ctrl+C and termination arrive on a thread of their own, which stops the accept loop.
std::thread watch_for_interrupt(HttpServer& server, const sigset_t& signals) {
  return std::thread([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    if (has_standard_output()) {
      std::cout << "\nStopped." << std::endl;
    }
    server.stop();
  });
}

}  // namespace

int run_service(int argc, char** argv) {
  const std::optional<long long> port =
      port_argument(std::vector<std::string>(argv + 1, argv + argc));
  if (!port) {
    std::cerr << USAGE << std::endl;
    return 1;
  }
  // Port 0 passes this check. The announcement reads the port actually bound back from
  // server.port().
  if (*port < 0 || *port > 65535) {
    std::cerr << "Error: port must be 0-65535." << std::endl;
    return 1;
  }

  tune_memory_allocator();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The mask must be set before any thread is created, or a signal could reach a serving thread
  // and end the process instead of reaching sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  try {
    HttpServer server(HOST, uint16_t(*port), development_context());
    if (has_standard_output()) {
      std::cout << "Velmora is running at http://" << HOST << ":" << server.port() << "\n"
                << "Press Ctrl+C to stop." << std::endl;
    }
    std::thread watcher = watch_for_interrupt(server, signals);
    server.serve();
    // Joining first ensures stop has completed before the listener is closed.
    watcher.join();
    server.close_listener();
    // Requests still running are abandoned: the process ends here, before the server (whose
    // threads they run on) could be torn down underneath them.
    std::fflush(stdout);
    // _Exit skips destructors and atexit handlers, which is why stdout is flushed by hand just
    // before it.
    std::_Exit(0);
  } catch (const std::system_error& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}

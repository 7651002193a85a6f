/*
 * POSIX side of the shell seams: there is no registry, the home folder comes from HOME or the
 * password database, and folders are opened by spawning xdg-open found on PATH.
 */
#ifndef _WIN32
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/shell_folders.hpp"

// posix_spawnp needs the process environment explicitly, so the opener inherits it.
extern char** environ;

std::optional<std::string> registry_shell_folder(const std::string&) {
  return std::nullopt;
}

std::filesystem::path home_folder() {
  // An empty HOME is treated like an unset one.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  // "/" is the last resort when neither HOME nor the account entry gives a folder.
  return "/";
}

void open_in_shell(const std::filesystem::path& folder) {
  const std::string path = folder.string();
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error number rather than setting errno, hence strerror(error) below.
  const int error = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (error != 0)
    throw std::runtime_error("cannot open folder " + path + ": " + std::strerror(error));
  // Reap the opener when it is done, without making the request wait for it.
  std::thread([pid] {
    int status = 0;
    // Waiting is retried after signal interruptions; reaping keeps the finished opener from
    // lingering as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}
#endif

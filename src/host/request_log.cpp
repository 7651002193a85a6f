/*
 * Writes tagged log lines to standard output, skipping them when descriptor 1 is closed.
 */
#include "host/request_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

bool has_standard_output() {
  // Checked once per process, so a standard output opened or closed later is not noticed.
  static const bool present = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
  return present;
}

void log_message(std::string_view text) {
  if (!has_standard_output()) return;
  std::string line;
  line.reserve(text.size() + 12);
  line.append("[Velmora] ").append(text).push_back('\n');
  // One write per line keeps lines from concurrent requests whole.
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += size_t(n);
  }
}

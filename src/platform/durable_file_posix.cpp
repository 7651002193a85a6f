/*
 * Writes whole files with POSIX calls, optionally forcing them to disk, and renames one file over
 * another durably. Both public writers go through write_bytes, which creates or truncates the
 * file, loops until every byte is written, optionally fsyncs, and closes the descriptor on each
 * path before throwing. fail turns the current errno into a std::system_error whose message names
 * the operation and the path.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/durable_file.hpp"

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes, bool durable,
                 bool owner_only = false) {
  // O_TRUNC removes any longer old content; the 0600 or 0644 mode applies only when the file is
  // created, and the umask can narrow it further.
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0644);
  if (fd < 0) fail("cannot write", file);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write interrupted by a signal is retried rather than treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    // A write that reports zero bytes with data still left is treated as an error, so the loop
    // cannot spin forever.
    if (n <= 0) {
      ::close(fd);
      fail("cannot write", file);
    }
    written += size_t(n);
  }
  if (durable && ::fsync(fd) != 0) {
    ::close(fd);
    fail("cannot flush", file);
  }
  if (::close(fd) != 0) fail("cannot write", file);
}

}  // namespace

void write_file_durably(const std::filesystem::path& file, std::string_view bytes,
                        bool owner_only) {
  write_bytes(file, bytes, true, owner_only);
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  write_bytes(file, bytes, false);
}

void replace_file_atomically(const std::filesystem::path& source,
                             const std::filesystem::path& target) {
  // rename replaces an existing target in one step when both paths lie on the same file system.
  if (::rename(source.c_str(), target.c_str()) != 0) fail("cannot replace", target);
  // A bare file name has an empty parent, which stands for the current folder.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder makes the new directory entry itself durable; when the folder cannot be
  // opened the rename still stands, only without that flush.
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
#endif

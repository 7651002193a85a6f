/*
 * Windows versions of the three file writers, built on CreateFileW, WriteFile, FlushFileBuffers
 * and MoveFileExW. write_bytes serves both writers and closes the handle on each path before
 * throwing. fail wraps GetLastError in a std::system_error of the system category, naming the
 * operation and the path.
 */
#ifdef _WIN32
#include <windows.h>

#include <system_error>

#include "platform/durable_file.hpp"

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(int(GetLastError()), std::system_category(), what + " " + path.string());
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes, bool durable) {
  // Share mode 0 keeps other handles out while the file is written; CREATE_ALWAYS creates the file
  // or truncates an existing one.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("cannot write", file);
  size_t written = 0;
  while (written < bytes.size()) {
    DWORD n = 0;
    // WriteFile takes a DWORD count, so writes are capped at 1 GiB each: 3 GiB of bytes go out in
    // three calls.
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - written, 1u << 30));
    // A call that reports zero bytes written is treated as a failure, so the loop cannot spin
    // forever.
    if (!WriteFile(h, bytes.data() + written, chunk, &n, nullptr) || n == 0) {
      CloseHandle(h);
      fail("cannot write", file);
    }
    written += n;
  }
  if (durable && !FlushFileBuffers(h)) {
    CloseHandle(h);
    fail("cannot flush", file);
  }
  CloseHandle(h);
}

}  // namespace

// The user's profile folders are private already; owner_only changes nothing here.
void write_file_durably(const std::filesystem::path& file, std::string_view bytes, bool) {
  write_bytes(file, bytes, true);
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  write_bytes(file, bytes, false);
}

void replace_file_atomically(const std::filesystem::path& source,
                             const std::filesystem::path& target) {
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move is flushed to disk, so no
  // separate folder sync follows as on POSIX.
  if (!MoveFileExW(source.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail("cannot replace", target);
}
#endif

#pragma once

#include <filesystem>
#include <string_view>

// Writes `bytes` to `file`, replacing it, and flushes them to the disk before returning. With
// `owner_only` a new file is readable and writable by the user alone.
void write_file_durably(const std::filesystem::path& file, std::string_view bytes,
                        bool owner_only = false);

// Replaces `target` by `source` in one step (readers see the old file or the new one, never a
// mixture), then makes the rename itself durable.
void replace_file_atomically(const std::filesystem::path& source,
                             const std::filesystem::path& target);

// Writes `bytes` to `file` without forcing them to the disk (exports, screenshots).
void write_file(const std::filesystem::path& file, std::string_view bytes);

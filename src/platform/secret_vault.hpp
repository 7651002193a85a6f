#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Keeps small secrets (the broker hub's API key) with the operating system's per-user protection:
// DPAPI on Windows; on Linux the Secret Service when a keyring answers on the session bus,
// otherwise a file in `fallback_folder` that only the user may read. Never logs a value.
void store_secret(const std::filesystem::path& fallback_folder, const std::string& name,
                  const std::string& value);
std::optional<std::string> load_secret(const std::filesystem::path& fallback_folder,
                                       const std::string& name);

#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Seams to the operating system's shell and file system. On Windows these speak to the registry,
// the shell and the file system's replace-on-rename; elsewhere they use the home folder,
// xdg-open and POSIX rename.

// The data of a value under the per-user key of the shell folders, with environment references
// (%USERPROFILE%) expanded; nullopt where there is no registry or no such value.
std::optional<std::string> registry_shell_folder(const std::string& value_name);

// The user's home folder (HOME, else the account's entry).
std::filesystem::path home_folder();

// Shows a folder in the file manager without waiting for it. Throws std::runtime_error when the
// shell cannot be started.
void open_in_shell(const std::filesystem::path& folder);

#pragma once

#include <filesystem>
#include <string>

#include "json/value.hpp"

// One of the user's shell folders (Windows may have moved it, into OneDrive say); when the
// registry does not name an existing folder, `fallback` under the home folder.
std::filesystem::path known_folder(const std::string& value_name, const std::string& fallback);
// The Velmora folders inside Pictures (screenshots) and Documents (exports).
std::filesystem::path pictures_dir();
std::filesystem::path documents_dir();

// A file-name part from the body's `name`: runs of characters other than ASCII letters, digits,
// "_" and "-" become one "-", dashes at both ends go, at most 40 characters; `fallback` if empty.
std::string clean_file_name(const json::Value& body, const std::string& fallback);
// Local date and time of a save: 20260914-093005.
std::string file_stamp();

// The answer of a save: path, file, folder.
json::Value saved_file_answer(const std::filesystem::path& file);

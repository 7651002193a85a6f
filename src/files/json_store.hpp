#pragma once

#include <filesystem>
#include <string>

#include "json/value.hpp"

// The two documents the front-end keeps across restarts, stored whole and handed back unchanged.

// The application data folder: Velmora inside APPDATA, or inside the home folder when unset.
std::filesystem::path app_data_folder();
// {name}.json there; a name other than "paper" or "workspace" throws UserError "Unknown store.".
std::filesystem::path store_file(const json::Value& name);
// The stored value, or {} when the name is unknown, nothing is stored or the file is damaged.
json::Value store_read(const std::string& name);
// Stores body.data under body.name through a flushed temporary file and an atomic rename.
json::Value store_write(const json::Value& body);

inline constexpr size_t MAX_STORE_CHARACTERS = 10000000;

#pragma once

#include <filesystem>
#include <string_view>

#include "host/http_message.hpp"

// Maps a request target to a file of the static folder. The path is used as it arrives (no
// percent-decoding); whatever resolves outside the folder, through ".." or links, gives the
// folder's index.html instead.
std::filesystem::path translate_path(const std::filesystem::path& static_folder,
                                     std::string_view target);

// Serves the file a GET or HEAD target names, with Content-Type, Content-Length and
// Last-Modified; If-Modified-Since answers 304 unless an entity-tag precondition is present.
HttpResponse serve_static(const std::filesystem::path& static_folder, const HttpRequest& request);

const char* content_type_for(const std::filesystem::path& file);

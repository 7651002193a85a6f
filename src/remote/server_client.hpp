#pragma once

#include <string>

#include "json/value.hpp"

// Where the remote trend service lives unless VELMORA_SERVER names another base URL.
inline constexpr const char* DEFAULT_SERVER_URL = "https://api.velmora.app";

// The service's base URL, read afresh on every call, without trailing "/".
std::string server_url();

// Sends `payload` gzip-compressed to the service's `path` and answers the parsed answer. An error
// status becomes a ServerError with the service's message and code; no answer at all (or an
// answer that claims gzip but is not) becomes a ServerError with `offline_message` and the code
// "OFFLINE". One attempt, no retry.
json::Value server_post(const std::string& path, const json::Value& payload, double timeout_seconds,
                        const std::string& offline_message);

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int DEFAULT_PORT = 8787;
inline constexpr const char* USAGE = "Usage: app [--port 8787]";

// The port from "--port N" anywhere among the arguments (the first occurrence counts); nullopt
// when "--port" is last or not followed by an integer. The value is not range-checked here.
std::optional<long long> port_argument(const std::vector<std::string>& args);

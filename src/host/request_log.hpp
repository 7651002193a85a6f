#pragma once

#include <string_view>

// Writes "[Velmora] {text}" and a line end to standard output when the process has one.
void log_message(std::string_view text);
bool has_standard_output();

#pragma once

#include "json/value.hpp"

// POST /api/screenshot: a PNG data URL written into the screenshot folder.
json::Value save_screenshot(const json::Value& body);

#pragma once

#include "json/value.hpp"

// POST /api/open-folder: creates and shows the export folder ("documents") or the screenshot
// folder (anything else).
json::Value open_folder(const json::Value& body);

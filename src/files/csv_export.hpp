#pragma once

#include "json/value.hpp"

// POST /api/export: CSV text written into the export folder, UTF-8 with a byte-order mark.
json::Value export_csv(const json::Value& body);

#pragma once

#include "host/http_message.hpp"
#include "host/query_string.hpp"
#include "json/value.hpp"

// The front-end's secrets (the broker hub's API key), kept by the operating system's per-user
// protection rather than in the workspace store or the page's storage. Both routes sit behind the
// trade guard, so only the Velmora page can read or change them.

// POST /api/secret {"name": "openalgo", "value": "..."}; an empty value removes nothing, it stores
// the empty text (the page's way of forgetting a key).
json::Value secret_write(const json::Value& body);
// GET /api/secret?name=openalgo -> {"name": "openalgo", "value": "..."} ("" when none is kept).
HttpResponse secret_read(const QueryString& query);

inline constexpr size_t MAX_SECRET_LENGTH = 4096;

#pragma once

#include <string>

#include "json/value.hpp"

// The broker hub's URL as the user typed it, trimmed and without trailing "/"; the default hub
// when empty. Refuses anything but an http(s) URL with a host, and URLs carrying credentials.
std::string clean_service_url(const json::Value& value);

// POSTs `payload` to the hub as compact JSON and answers the hub's answer object. Every failure
// to get a usable answer (error status, unreachable hub, non-object answer, status "error")
// becomes a UserError with a message for the user; the API key never appears in one.
json::Value post_json_url(const std::string& url, const json::Value& payload,
                          double timeout_seconds = 18);

struct HubAccess {
  std::string base_url;
  json::Value payload;  // {"apikey": key}, to which each call adds its fields
};

// The hub's base URL and the payload holding the API key, both checked.
HubAccess openalgo_payload(const json::Value& body);

// Symbol and exchange as the hub expects them: upper case, restricted characters, bounded length.
std::string clean_hub_symbol(const json::Value& value);
std::string clean_hub_exchange(const json::Value& value);

#pragma once

#include <string>
#include <vector>

#include "host/http_message.hpp"
#include "host/routes.hpp"
#include "json/value.hpp"

// The Indian broker names the front-end lists, in the order it shows them.
extern const std::vector<const char*> INDIAN_BROKERS;
// The data sources the front-end offers ("csv" is handled by the page alone).
extern const std::vector<const char*> PROVIDER_KEYS;

json::Value version_info();
json::Value brokers_info();
// Support information: version, build kind, operating system, toolchain, whether the MT5
// library loads, and the local time with its UTC offset.
json::Value diagnostics(const ServiceContext& context);
// The program itself as a download (the archive beside the build tree in a development run).
HttpResponse download(const ServiceContext& context);

// Local date and time with the UTC offset, to the second: 2026-09-14T15:30:05+05:30.
std::string local_iso_time();
// One line naming the operating system, its release and version.
std::string operating_system_line();

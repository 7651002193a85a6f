#pragma once

// The program's version and release date, as shown in the Server header, /api/version,
// /api/diagnostics and the trend service's User-Agent.
inline constexpr const char* APP_VERSION = "2.9.0";
inline constexpr const char* RELEASE_DATE = "2026-09-14";

// The word the front-end sends in the X-Velmora header with every trading request.
inline constexpr const char* TRADE_MARKER = "velmora";

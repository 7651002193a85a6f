#pragma once

#include <mutex>

#include "mt5/mt5_terminal.hpp"

// One process-wide lock around every use of the terminal library: an operation takes it before
// connecting and keeps it until its last library call. Never taken twice by one thread.
extern std::mutex MT5_LOCK;

// The terminal library, loaded on first use and kept for the life of the process; a failed load
// is tried again on the next call, and a bridge that died is replaced. Fails with the load
// message. Loading neither starts nor connects the terminal.
Mt5Terminal& mt5_module();

// True when the MT5 terminal's integration library can be loaded into the process.
bool mt5_module_available();

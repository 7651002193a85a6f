#pragma once

// True when the MT5 terminal's integration library can be loaded into the process. Loading it
// neither starts nor connects the terminal.
bool mt5_module_available();

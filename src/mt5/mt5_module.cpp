#include "mt5/mt5_module.hpp"

// The bridge to the terminal's library is not part of this build yet, so it never loads.
bool mt5_module_available() {
  return false;
}

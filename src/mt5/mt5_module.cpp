/*
 * Gives the program one process-wide bridge to the terminal library, built from environment
 * settings on first use and asked to load on every request, so a failed or dead bridge gets
 * another try. mt5_module turns a load failure into a message for the user, while
 * mt5_module_available only reports whether loading worked.
 */
#include "mt5/mt5_module.hpp"

#include <cstdlib>
#include <filesystem>

#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "mt5/mt5_bridge.hpp"

std::mutex MT5_LOCK;

namespace {

constexpr const char* BRIDGE_SCRIPT = "velmora_mt5_bridge.py";

std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// VELMORA_MT5_PYTHON names the interpreter; VELMORA_MT5_TIMEOUT (seconds, default 60) bounds
// every call, so that a hung terminal is given up on and restarted.
BridgeSettings settings_from_environment() {
  // The result is clamped to 0.1 to 3600 seconds, so 0.05 becomes 100 ms and 7200 becomes one
  // hour.
  const double seconds =
      clamp(finite(json::Value(environment("VELMORA_MT5_TIMEOUT", "")), 60.0), 0.1, 3600.0);
  // The bridge script is looked for beside the running executable, found through /proc/self/exe,
  // and not in the working directory.
  const std::filesystem::path program_folder =
      std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return BridgeSettings{environment("VELMORA_MT5_PYTHON", "python3"),
                        (program_folder / BRIDGE_SCRIPT).string(),
                        std::chrono::milliseconds(truncate(seconds * 1000.0))};
}

Mt5Bridge& bridge() {
  // A function-local static is built once, on the first call, and the language makes that first
  // construction thread-safe.
  static Mt5Bridge instance(settings_from_environment());
  return instance;
}

}  // namespace

Mt5Terminal& mt5_module() {
  try {
    bridge().load();
  } catch (const BridgeLoadError& e) {
    throw UserError(std::string("The built-in MT5 connection could not load (") + e.what() +
                    "). Re-extract the complete Velmora customer package and restart. No "
                    "separate connector is required.");
  }
  return bridge();
}

bool mt5_module_available() {
  try {
    bridge().load();
    return true;
  } catch (const BridgeLoadError&) {
    return false;
  }
}

#include "mt5/mt5_bridge.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/user_error.hpp"
#include "json/writer.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path REPO = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
const std::string SCRIPT = (REPO / "src/mt5/velmora_mt5_bridge.py").string();

// Interpreters to run the bridge with: the default one and, where present, the system's (which
// may have numpy, so that the stand-in answers structured arrays like the real library).
std::vector<std::string> interpreters() {
  std::vector<std::string> out = {"python3"};
  if (fs::exists("/usr/bin/python3")) out.push_back("/usr/bin/python3");
  return out;
}

class BridgeTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("velmora-bridge-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    ::setenv("PYTHONPATH", (REPO / "tests/mt5_stand_in").c_str(), 1);
    ::setenv("VELMORA_MT5_SCENARIO", (folder_ / "scenario.json").c_str(), 1);
    const json::Array trades = {json::Value{{"time", 100}, {"last", 1.5}},
                                json::Value{{"time", 200}, {"last", 2.5}},
                                json::Value{{"time", 300}, {"last", 3.5}}};
    const json::Value rates{{"M1", json::Value{{"count", 50}}}};
    write_scenario(json::Value{
        {"account", json::Value{{"login", 5001}, {"server", "Demo-1"}, {"company", "Acme"}}},
        {"symbols", json::Array{json::Value{{"name", "XAUUSDm"}, {"path", "Metals\\XAUUSDm"}},
                                json::Value{{"name", "EURUSD"}}}},
        {"rates", json::Value{{"XAUUSDm", rates}}},
        {"ticks", json::Value{{"XAUUSDm", json::Value{{"trade", json::Value(trades)}}}}}});
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write_scenario(const json::Value& scenario) {
    std::ofstream(folder_ / "scenario.json") << json::to_json(scenario);
  }
  BridgeSettings settings(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return BridgeSettings{GetParam(), SCRIPT, timeout};
  }

  fs::path folder_;
};

std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_P(BridgeTest, ReadsConstantsFromTheLibrary) {
  Mt5Bridge bridge(settings());
  bridge.load();
  EXPECT_EQ(bridge.constant("TIMEFRAME_H1"), 16385);
  EXPECT_EQ(bridge.constant("COPY_TICKS_TRADE"), 2);
  EXPECT_EQ(bridge.constant("TICK_FLAG_SELL"), 0x40);
  EXPECT_EQ(failure_of([&] { bridge.constant("TIMEFRAME_Y1"); }),
            "The MT5 library has no constant TIMEFRAME_Y1.");
}

TEST_P(BridgeTest, RecordsSequencesAndNone) {
  Mt5Bridge bridge(settings());
  bridge.load();
  EXPECT_TRUE(bridge.initialize(""));
  EXPECT_EQ(json::to_json(bridge.account_info()),
            R"({"login":5001,"server":"Demo-1","company":"Acme"})");
  EXPECT_EQ(json::to_json(bridge.symbols_get("*XAU*")),
            R"([{"name":"XAUUSDm","path":"Metals\\XAUUSDm"}])");
  EXPECT_TRUE(bridge.symbol_info_tick("EURUSD").is_null());
  EXPECT_EQ(bridge.last_error(), "(-1, 'Terminal: Call failed')");
  EXPECT_TRUE(bridge.symbol_select("EURUSD"));
  EXPECT_FALSE(bridge.symbol_select("GBPUSD"));
}

TEST_P(BridgeTest, RecordArraysComeAsColumns) {
  Mt5Bridge bridge(settings());
  bridge.load();
  const Mt5Columns rates = bridge.copy_rates_from_pos("XAUUSDm", 1, 0, 20);
  ASSERT_TRUE(rates.present);
  EXPECT_EQ(rates.rows, 20u);
  EXPECT_EQ(rates.column("time")[19], 1700000000 + 49 * 60);
  EXPECT_EQ(rates.column("tick_volume")[0], 10 + 30 % 5);
  EXPECT_TRUE(rates.has("real_volume"));
  EXPECT_FALSE(bridge.copy_rates_from_pos("NOPE", 1, 0, 20).present);
  // Times travel as seconds and reach the library as UTC date-times.
  const Mt5Columns ticks = bridge.copy_ticks_range("XAUUSDm", 150, 300, 2);
  ASSERT_EQ(ticks.rows, 2u);
  EXPECT_EQ(ticks.column("last")[0], 2.5);
  EXPECT_EQ(ticks.column("time")[1], 300);
}

TEST_P(BridgeTest, LibraryFailureKeepsTheBridge) {
  Mt5Bridge bridge(settings());
  bridge.load();
  const pid_t pid = bridge.process_id();
  EXPECT_EQ(failure_of([&] {
              bridge.call("copy_ticks_range", {"X", "a", "b", 2});
            }),
            "MT5 library call copy_ticks_range failed: TypeError: date-time arguments must be "
            "datetime objects in UTC");
  EXPECT_EQ(failure_of([&] { bridge.call("_state"); }).substr(0, 50),
            "MT5 library call _state failed: AttributeError: Me");
  EXPECT_EQ(bridge.process_id(), pid);
}

TEST_P(BridgeTest, LoadFailuresCarryTheLoadersMessage) {
  Mt5Bridge missing(BridgeSettings{"velmora-no-such-python", SCRIPT, std::chrono::seconds(20)});
  EXPECT_EQ(failure_of([&] { missing.load(); }),
            "cannot start 'velmora-no-such-python': No such file or directory");

  Mt5Bridge no_script(BridgeSettings{GetParam(), SCRIPT + ".gone", std::chrono::seconds(20)});
  EXPECT_EQ(failure_of([&] { no_script.load(); }),
            "the bridge stopped before it was ready (exit status 2)");

  ::setenv("PYTHONPATH", "", 1);
  Mt5Bridge no_library(settings());
  EXPECT_EQ(failure_of([&] { no_library.load(); }),
            "ModuleNotFoundError: No module named 'MetaTrader5'");
  // The next load tries again.
  ::setenv("PYTHONPATH", (REPO / "tests/mt5_stand_in").c_str(), 1);
  no_library.load();
  EXPECT_GT(no_library.process_id(), 0);
}

TEST_P(BridgeTest, HungCallIsGivenUpAndTheBridgeRestarts) {
  Mt5Bridge bridge(settings(std::chrono::milliseconds(1500)));
  bridge.load();
  write_scenario(json::Value{{"hang", "terminal_info"}});
  EXPECT_EQ(failure_of([&] { bridge.terminal_info(); }),
            "MT5 did not answer terminal_info within 1.5 seconds; the MT5 connection was "
            "restarted. Try again.");
  EXPECT_EQ(bridge.process_id(), -1);
  EXPECT_EQ(failure_of([&] { bridge.account_info(); }), "MT5 connection stopped. Try again.");
  bridge.load();
  EXPECT_TRUE(bridge.account_info().is_null());
}

TEST_P(BridgeTest, DeathIsNoticedAndReplaced) {
  Mt5Bridge bridge(settings());
  bridge.load();
  write_scenario(json::Value{{"die", "account_info"}});
  EXPECT_EQ(failure_of([&] { bridge.account_info(); }),
            "MT5 connection stopped during account_info (exit status 3). Try again.");
  bridge.load();
  const pid_t first = bridge.process_id();
  ::kill(first, SIGKILL);
  while (bridge.process_id() == first) std::this_thread::yield();
  bridge.load();
  EXPECT_NE(bridge.process_id(), first);
  EXPECT_TRUE(bridge.initialize(""));
}

INSTANTIATE_TEST_SUITE_P(Interpreters, BridgeTest, ::testing::ValuesIn(interpreters()));

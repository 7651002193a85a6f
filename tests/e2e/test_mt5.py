"""MT5 market data, symbol search and the bridge's life, through the real bridge and the stand-in
terminal of tests/mt5_stand_in."""

import json
import os
import signal
import tempfile
import time
import unittest

from service import REPO, Service, ServiceTestCase

STAND_IN = os.path.join(REPO, "tests", "mt5_stand_in")
MID_DOT = "\u00b7"


def symbol(name, visible=False, description="", path="", tick=None, selectable=True):
    return {"name": name, "visible": visible, "description": description, "path": path,
            "tick": tick, "selectable": selectable,
            "info": {"trade_tick_size": 0.01, "point": 0.01}}


def process_running(pid):
    """False once the process has ended (a zombie waiting to be reaped counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as stream:
            return stream.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def base_scenario(folder):
    return {
        "log": os.path.join(folder, "calls.log"),
        "pid_file": os.path.join(folder, "bridge.pid"),
        "account": {"login": 5001, "server": "Acme-Demo", "company": "Acme Markets"},
        "terminal": {"name": "Acme MetaTrader 5"},
        "symbols": [
            symbol("XAUUSDm", True, "Gold", "Metals\\Spot\\XAUUSDm",
                   {"time": 1700000000, "bid": 2365.5, "ask": 2365.8, "last": 0.0, "volume": 3}),
            symbol("XAUUSD.r", False, "Gold raw", "Metals\\XAUUSD.r"),
            symbol("fxUSDJPY", False, "Yen", "Forex\\fxUSDJPY"),
            symbol("EURUSD", True, "Euro vs Dollar", "Forex\\EURUSD",
                   {"time": 0, "bid": 1.1, "ask": 1.2, "last": 0.0, "volume": 0}),
            symbol("EURUSD.pro", False, "Euro pro", "Forex\\EURUSD.pro"),
            symbol("EURGBP", True, "Euro vs Pound", "Forex\\EURGBP",
                   {"time": 1700000000, "bid": 0.0, "ask": 0.0, "last": 0.0, "volume": 0}),
            symbol("XEUR", False, "Exotic", "Other\\XEUR"),
            symbol("GER40", True, "Germany 40 index in EUR", "Indices\\GER40"),
            symbol("ONEBAR", True, "One bar only", "Other\\ONEBAR"),
            symbol("BTCUSD.r", False, "Bitcoin raw", "Crypto\\BTCUSD.r"),
            symbol("BTCUSDm", False, "Bitcoin", "Crypto\\BTCUSDm",
                   {"time": 1700000000, "bid": 37000.0, "ask": 37010.0, "last": 0.0, "volume": 1}),
        ],
        "rates": {
            "XAUUSDm": {"M1": {"count": 60000, "start": 1700000000, "step": 60},
                        "H1": {"count": 500, "start": 1699999200, "step": 3600}},
            "ONEBAR": {"M1": [{"time": 1700000000, "open": 1, "high": 2, "low": 0.5,
                               "close": 1.5, "tick_volume": 4}]},
        },
    }


class Mt5ServiceTestCase(ServiceTestCase):
    """A service whose bridge runs the stand-in terminal with a scenario the tests rewrite."""

    timeout = "20"

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="velmora-mt5-")
        cls.scenario_path = os.path.join(cls.folder.name, "scenario.json")
        cls.write(base_scenario(cls.folder.name))
        cls.service_env = {"PYTHONPATH": STAND_IN, "VELMORA_MT5_SCENARIO": cls.scenario_path,
                           "VELMORA_MT5_TIMEOUT": cls.timeout}
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.folder.cleanup()

    @classmethod
    def write(cls, scenario):
        with open(cls.scenario_path + ".new", "w") as stream:
            json.dump(scenario, stream)
        os.replace(cls.scenario_path + ".new", cls.scenario_path)

    def setUp(self):
        self.scenario = base_scenario(self.folder.name)
        self.write(self.scenario)
        self.clear_log()

    def change(self, **changes):
        self.scenario.update(changes)
        self.write(self.scenario)

    def clear_log(self):
        open(self.scenario["log"], "w").close()

    def calls(self):
        with open(self.scenario["log"]) as stream:
            return stream.read().split()

    def post(self, path, body):
        return self.service.post_json(path, dict({"provider": "mt5"}, **body))

    def assert_error(self, path, body, message):
        status, answer = self.post(path, body)
        self.assertEqual((status, answer), (400, {"error": message}))


class MarketDataTests(Mt5ServiceTestCase):
    def test_connection(self):
        status, answer = self.post("/api/broker/test", {})
        self.assertEqual(status, 200)
        self.assertEqual(list(answer.items()), [
            ("ok", True), ("provider", "mt5"), ("broker", "Acme Markets"),
            ("message", "Connected to MT5 account 5001 on Acme-Demo"),
            ("terminal", "Acme MetaTrader 5")])
        self.change(terminal=None, account={"login": 7, "server": "S"})
        answer = self.post("/api/broker/test", {})[1]
        self.assertEqual((answer["broker"], answer["terminal"]), ("MT5 Broker", "MetaTrader 5"))

    def test_connection_failures(self):
        self.change(account=None)
        self.assert_error("/api/broker/test", {}, "MT5 is open but no broker account is logged in.")
        self.change(initialize=False, last_error=[-10003, "IPC initialize failed"])
        self.assert_error("/api/broker/quote", {},
                          "MT5 terminal connection failed: (-10003, 'IPC initialize failed'). "
                          "Open MT5 and log in first.")

    def test_terminal_path_is_trimmed(self):
        self.change(terminal_path="C:\\MT5\\terminal64.exe", last_error=[-6, "Bad path"])
        ok = self.post("/api/broker/quote", {"terminalPath": "  C:\\MT5\\terminal64.exe "})
        self.assertEqual(ok[0], 200)
        for body in ({}, {"terminalPath": "   "}):
            status, answer = self.post("/api/broker/quote", body)
            self.assertEqual(status, 400)
            self.assertIn("(-6, 'Bad path')", answer["error"])

    def test_symbol_resolution_and_its_cache(self):
        answer = self.post("/api/broker/quote", {"symbol": "BTCUSD"})[1]
        self.assertEqual(answer["symbol"], "BTCUSDm")  # 7 characters before BTCUSD.r's 8
        self.assertIn("symbols_get", self.calls())
        self.clear_log()
        self.assertEqual(self.post("/api/broker/quote", {"symbol": "BTCUSD"})[1]["symbol"],
                         "BTCUSDm")
        self.assertNotIn("symbols_get", self.calls())
        # No name starts with USDJPY: every name containing it is a candidate.
        self.assert_error("/api/broker/quote", {"symbol": "USDJPY"},
                          "MT5 has no current tick for fxUSDJPY.")

    def test_symbol_not_found(self):
        names = ["ZZZ%02d" % i for i in range(12)]
        self.change(symbols=[symbol(name, selectable=False) for name in names])
        self.assert_error("/api/broker/quote", {"symbol": "ZZZ"},
                          "MT5 symbol 'ZZZ' was not found. Try: " + ", ".join(names[:8]))
        self.assert_error("/api/broker/quote", {"symbol": "QQQ"},
                          "MT5 symbol 'QQQ' was not found.")

    def test_history(self):
        status, answer = self.post("/api/broker/history",
                                   {"symbol": " xauusdm ", "interval": "1h", "count": 20})
        self.assertEqual(status, 200)
        self.assertEqual(list(answer.keys()),
                         ["provider", "broker", "symbol", "brokerSymbol", "candles", "meta"])
        self.assertEqual(answer["symbol"], "XAUUSD " + MID_DOT + " MT5")
        self.assertEqual(answer["brokerSymbol"], "XAUUSDm")
        self.assertEqual(answer["broker"], "Acme Markets")
        self.assertEqual(answer["meta"], {"source": "MetaTrader 5", "historyBars": 100})
        self.assertEqual(len(answer["candles"]), 100)
        last = answer["candles"][-1]
        self.assertEqual(list(last.keys()), ["time", "open", "high", "low", "close", "volume"])
        self.assertEqual(last["time"], 1699999200 + 499 * 3600)
        self.assertIsInstance(last["time"], int)

    def test_history_limits(self):
        answer = self.post("/api/broker/history", {"interval": "1m", "count": 999999})[1]
        self.assertEqual(answer["meta"]["historyBars"], 50000)
        self.assertEqual(len(answer["candles"]), 40000)
        self.assertEqual(answer["candles"][-1]["time"], 1700000000 + 59999 * 60)

    def test_history_before(self):
        answer = self.post("/api/broker/history",
                           {"interval": "1m", "count": 100, "before": 1700000000 + 600})[1]
        self.assertEqual([c["time"] for c in answer["candles"]],
                         [1700000000 + 60 * i for i in range(10)])
        answer = self.post("/api/broker/history", {"interval": "1m", "before": 1600000000})[1]
        self.assertEqual((answer["candles"], answer["meta"]["historyBars"]), ([], 0))
        self.assert_error("/api/broker/history", {"symbol": "ONEBAR", "interval": "1m"},
                          "MT5 returned no history for ONEBAR: (1, 'Success')")

    def test_resampled_history(self):
        status, answer = self.post("/api/broker/history", {"interval": "7m", "count": 10})
        self.assertEqual(status, 200)
        self.assertEqual(answer["meta"],
                         {"source": "MetaTrader 5", "historyBars": 100, "resampledFrom": "1m"})
        times = [1700000000 + 60 * i for i in range(59900, 60000)]
        starts = [t for n, t in enumerate(times) if n == 0 or t // 420 != times[n - 1] // 420]
        self.assertEqual([c["time"] for c in answer["candles"]], starts)
        self.assertEqual(sum(c["volume"] for c in answer["candles"]),
                         sum(10 + i % 5 for i in range(59900, 60000)))
        self.assert_error("/api/broker/history", {"interval": "1mo"},
                          "Timeframe '1mo' samajh nahi aaya. Aise likho: 7m, 90m, 2h, 3d, 1w.")

    def test_quotes(self):
        answer = self.post("/api/broker/quote", {"symbol": "XAUUSDm"})[1]
        self.assertEqual(answer, {"provider": "mt5", "symbol": "XAUUSDm", "time": 1700000000,
                                  "price": 2365.5, "volume": 3.0})
        before = int(time.time())
        answer = self.post("/api/broker/quote", {"symbol": "EURUSD"})[1]
        self.assertGreaterEqual(answer["time"], before)
        self.assertEqual(answer["price"], 1.1)
        self.assert_error("/api/broker/quote", {"symbol": "EURGBP"},
                          "MT5 returned an empty price for EURGBP.")
        self.assert_error("/api/broker/quote", {"symbol": "GER40"},
                          "MT5 has no current tick for GER40.")

    def test_diagnostics_report_the_library(self):
        self.assertTrue(self.service.get_json("/api/diagnostics")[1]["mt5Module"])


class SymbolSearchTests(Mt5ServiceTestCase):
    def search(self, q):
        status, answer = self.post("/api/symbols/search", {"q": q})
        self.assertEqual((status, answer["provider"]), (200, "mt5"))
        return [row["symbol"] for row in answer["results"]]

    def test_search_ranking_and_cache(self):
        self.assertEqual(self.search(""), ["XAUUSDm", "EURUSD", "EURGBP", "GER40", "ONEBAR"])
        self.assertIn("symbols_get", self.calls())
        # Exact, prefix (visible first, then shorter), substring, description.
        self.assertEqual(self.search(" eur "), ["EURUSD", "EURGBP", "EURUSD.pro", "XEUR", "GER40"])
        status, answer = self.post("/api/symbols/search", {"q": "XAUUSDm"})
        self.assertEqual(answer["results"][0], {"symbol": "XAUUSDm", "name": "Gold",
                                                "exchange": "Metals", "visible": True})
        # A later search, even for another terminal, answers from the cache.
        self.clear_log()
        self.change(symbols=[], initialize=False)
        self.assertEqual(self.search("gold"), ["XAUUSDm", "XAUUSD.r"])
        status, _ = self.post("/api/symbols/search", {"q": "x", "terminalPath": "D:\\other"})
        self.assertEqual(status, 200)
        self.assertEqual(self.calls(), [])


class LibraryMissingTests(unittest.TestCase):
    def test_missing_interpreter(self):
        service = Service(env={"VELMORA_MT5_PYTHON": "velmora-no-such-python"})
        try:
            self.assertFalse(service.get_json("/api/diagnostics")[1]["mt5Module"])
            status, answer = service.post_json("/api/broker/test", {"provider": "mt5"})
            self.assertEqual(status, 400)
            self.assertEqual(answer["error"],
                             "The built-in MT5 connection could not load (cannot start "
                             "'velmora-no-such-python': No such file or directory). Re-extract "
                             "the complete Velmora customer package and restart. No separate "
                             "connector is required.")
        finally:
            service.stop()

    def test_missing_library(self):
        service = Service(env={"PYTHONPATH": ""})
        try:
            status, answer = service.post_json("/api/symbols/search", {"provider": "mt5"})
            self.assertEqual(status, 400)
            self.assertIn("(ModuleNotFoundError: No module named 'MetaTrader5')", answer["error"])
        finally:
            service.stop()


class BridgeLifeTests(Mt5ServiceTestCase):
    def bridge_pid(self):
        with open(self.scenario["pid_file"]) as stream:
            return int(stream.read())

    def test_bridge_dying_between_requests(self):
        self.assertEqual(self.post("/api/broker/quote", {})[0], 200)
        first = self.bridge_pid()
        os.kill(first, signal.SIGKILL)
        while process_running(first):
            time.sleep(0.01)
        status, answer = self.post("/api/broker/quote", {})
        self.assertEqual((status, answer["price"]), (200, 2365.5))
        self.assertNotEqual(self.bridge_pid(), first)

    def test_bridge_dying_during_a_request(self):
        self.change(die="account_info")
        status, answer = self.post("/api/broker/test", {})
        self.assertEqual(status, 400)
        self.assertEqual(answer["error"],
                         "MT5 connection stopped during account_info (exit status 3). Try again.")
        self.change(die=None)
        self.assertEqual(self.post("/api/broker/test", {})[0], 200)


class HungTerminalTests(Mt5ServiceTestCase):
    timeout = "2"

    def test_hung_terminal_is_given_up(self):
        self.change(hang="symbol_info_tick")
        self.assert_error("/api/broker/quote", {},
                          "MT5 did not answer symbol_info_tick within 2.0 seconds; the MT5 "
                          "connection was restarted. Try again.")
        self.change(hang=None)
        self.assertEqual(self.post("/api/broker/quote", {})[0], 200)


if __name__ == "__main__":
    unittest.main()

"""GET /api/demo: parameters, refusals, answer shape and joining older history."""

import time

from service import ServiceTestCase


class Demo(ServiceTestCase):
    def demo(self, query):
        return self.service.get_json("/api/demo" + query)

    def test_answer_shape_and_defaults(self):
        status, body = self.demo("")
        self.assertEqual(status, 200)
        self.assertEqual(list(body), ["market", "symbol", "name", "icon", "candles"])
        self.assertEqual((body["market"], body["symbol"], body["icon"]), ("BTCUSDT", "BTCUSD · DEMO", "₿"))
        self.assertEqual(len(body["candles"]), 700)
        candle = body["candles"][0]
        self.assertEqual(list(candle), ["time", "open", "high", "low", "close", "volume"])
        self.assertIsInstance(candle["time"], int)
        self.assertIsInstance(candle["open"], float)
        status, gold = self.demo("?market=xauusd")
        self.assertEqual(gold["symbol"], "XAUUSD · DEMO")

    def test_count_reading(self):
        for query, expected in (("50", 100), ("99999", 5000), ("abc", 700), ("150.9", 150), ("", 700)):
            status, body = self.demo("?count=" + query)
            self.assertEqual((status, len(body["candles"])), (200, expected), query)

    def test_market_cleaning_and_refusals(self):
        self.assertEqual(self.demo("?market=btc-usdt")[1]["market"], "BTCUSDT")
        refused = {"error": "Unknown market segment. Choose BTCUSD, XAUUSD, NIFTY, SENSEX or BANKNIFTY."}
        for market in ("BTCUSD", "ETHUSDT"):
            self.assertEqual(self.demo("?market=" + market), (400, refused))
        timeframe = {"error": "Timeframe '30s' samajh nahi aaya. Aise likho: 7m, 90m, 2h, 3d, 1w."}
        self.assertEqual(self.demo("?interval=30s"), (400, timeframe))
        self.assertEqual(self.demo("?interval=30s&market=ETH"), (400, timeframe))

    def test_times_follow_the_step(self):
        status, body = self.demo("?interval=1M&count=100")
        times = [c["time"] for c in body["candles"]]
        self.assertTrue(all(b - a == 60 for a, b in zip(times, times[1:])))
        now = int(time.time()) // 60 * 60
        self.assertIn(times[-1], (now - 60, now - 120))

    def test_older_history_joins_at_the_anchor(self):
        status, body = self.demo("?before=1700000000&interval=1h&count=100")
        last = body["candles"][-1]
        self.assertEqual((last["time"], last["close"]), (1699996400, 108200.0))
        self.assertEqual(self.demo("?before=1700000000&interval=1h&count=100")[1], body)
        first = body["candles"][0]
        status, older = self.demo(f"?before={first['time']}&anchor={first['open']}&interval=1h&count=100")
        self.assertEqual(older["candles"][-1]["time"], first["time"] - 3600)
        self.assertEqual(older["candles"][-1]["close"], first["open"])
        for c in body["candles"] + older["candles"]:
            self.assertLess(c["low"], min(c["open"], c["close"]))
            self.assertGreater(c["high"], max(c["open"], c["close"]))

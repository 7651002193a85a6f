"""Crypto history through GET /api/binance against a fake exchange on loopback."""

import unittest

from fake_upstream import FakeUpstream, Reply, closed_port_url, stop_checked, UpstreamTestCase
from service import Service, ServiceTestCase

MINUTE_MS = 60000
# 2023-11-13 00:00 UTC, a Monday.
MONDAY_MS = 1699833600000


def kline(open_ms, close, volume=2.0, buy=1.5):
    return [open_ms, "100.0", "%.2f" % (close + 1), "%.2f" % (close - 1), "%.2f" % close,
            "%.1f" % volume, open_ms + MINUTE_MS - 1, "0", 3, "%.1f" % buy, "0", "0"]


class Exchange:
    """Bars every `step_ms` from `first_ms` to `last_ms`; close = the bar's index."""

    def __init__(self, first_ms, last_ms, step_ms=MINUTE_MS, overlap=0):
        self.first_ms, self.last_ms, self.step_ms, self.overlap = first_ms, last_ms, step_ms, overlap
        self.oldest_served = []

    def page(self, request):
        limit = int(request.query["limit"])
        end = min(self.last_ms, int(request.query.get("endTime", self.last_ms)))
        end = min(self.last_ms, end + self.overlap * self.step_ms)
        newest = end - (end - self.first_ms) % self.step_ms
        oldest = max(self.first_ms, newest - (limit - 1) * self.step_ms)
        self.oldest_served.append(oldest)
        rows = []
        t = oldest
        while t <= newest:
            rows.append(kline(t, (t - self.first_ms) // self.step_ms))
            t += self.step_ms
        return Reply(200, rows, {"Content-Type": "application/json"})


class BinanceFeedTest(UpstreamTestCase):
    upstream_variable = "VELMORA_BINANCE_URL"
    upstream_suffix = "//"

    def setUp(self):
        self.upstream.taken()

    def use(self, exchange):
        type(self).script = staticmethod(exchange.page if isinstance(exchange, Exchange) else exchange)

    def test_seven_minutes_pages_ten_thousand_one_minute_bars(self):
        last = MONDAY_MS + 20000 * MINUTE_MS
        exchange = Exchange(MONDAY_MS, last)
        self.use(exchange)
        status, answer = self.service.get_json("/api/binance?symbol=eth-usdt&interval=7M")
        self.assertEqual(status, 200)
        self.assertEqual(answer["symbol"], "ETHUSDT")
        pages = self.upstream.taken()
        self.assertEqual(len(pages), 10)
        self.assertEqual([p.path for p in pages], ["/api/v3/klines"] * 10)
        self.assertEqual(pages[0].query_text, "symbol=ETHUSDT&interval=1m&limit=1000")
        self.assertEqual(pages[0].headers["user-agent"], "Velmora/1.0")
        for oldest_of_previous, current in zip(exchange.oldest_served, pages[1:]):
            self.assertEqual(int(current.query["endTime"]), oldest_of_previous - 1)
        candles = answer["candles"]
        first_time = (last - 9999 * MINUTE_MS) // 1000
        self.assertEqual(candles[0]["time"], first_time)
        for c in candles[1:]:
            self.assertEqual(c["time"] % 420, 0)
        self.assertEqual(sum(c["volume"] for c in candles), 20000.0)
        self.assertEqual(sum(c["buy"] for c in candles), 15000.0)
        self.assertEqual(list(candles[1]), ["time", "open", "high", "low", "close", "volume", "buy"])
        full = candles[1]
        index = (full["time"] * 1000 - MONDAY_MS) // MINUTE_MS
        self.assertEqual(full["close"], float(index + 6))
        self.assertEqual(full["high"], float(index + 7))
        self.assertEqual(full["low"], float(index - 1))

    def test_native_interval_count_before_and_symbol_reading(self):
        self.use(Exchange(MONDAY_MS - 5000 * 3600000, MONDAY_MS + 5000 * 3600000, 3600000))
        cases = [
            ("symbol=btc/usdt&interval=1h&count=50&before=1700000000",
             "symbol=BTCUSDT&interval=1h&limit=100&endTime=1699999999999", 100),
            ("interval=1h&count=5000", "symbol=BTCUSDT&interval=1h&limit=1000", 3000),
            ("count=abc", "symbol=BTCUSDT&interval=1h&limit=1000", 3000),
        ]
        for query, first_query, bars in cases:
            with self.subTest(query=query):
                status, answer = self.service.get_json("/api/binance?" + query)
                self.assertEqual(status, 200)
                pages = self.upstream.taken()
                self.assertEqual(pages[0].query_text, first_query)
                self.assertEqual(len(answer["candles"]), bars)
                self.assertNotIn("meta", answer)

    def test_short_and_overlapping_pages(self):
        self.use(Exchange(MONDAY_MS, MONDAY_MS + 149 * MINUTE_MS))
        status, answer = self.service.get_json("/api/binance?interval=1m")
        self.assertEqual((status, len(answer["candles"]), len(self.upstream.taken())), (200, 150, 1))

        self.use(Exchange(MONDAY_MS, MONDAY_MS + 5000 * MINUTE_MS, overlap=1))
        status, answer = self.service.get_json("/api/binance?interval=1m&count=2500")
        self.assertEqual(status, 200)
        times = [c["time"] for c in answer["candles"]]
        self.assertEqual(len(self.upstream.taken()), 3)
        self.assertEqual(len(times), len(set(times)))
        self.assertEqual(times, sorted(times))
        self.assertEqual(len(times), 2498)

    def test_two_weeks_merge_pairs_of_weeks_from_mondays(self):
        week = 7 * 86400000
        self.use(Exchange(MONDAY_MS - 40 * week, MONDAY_MS + 3 * week, week))
        status, answer = self.service.get_json("/api/binance?interval=2w&count=10")
        self.assertEqual(status, 200)
        self.assertEqual(self.upstream.taken()[0].query["interval"], "1w")
        for c in answer["candles"]:
            self.assertEqual(((c["time"] - 345600) // 604800) % 2, 0, c)
            self.assertEqual(c["volume"], 4.0)

    def test_failures_answer_502(self):
        never_fetch = lambda request: self.fail("fetched")
        cases = [
            (lambda r: Reply(400, {"code": -1121, "msg": "Invalid symbol."}),
             "Live data unavailable: HTTP Error 400: Bad Request (Invalid symbol.)"),
            (lambda r: Reply(503, "<html>down</html>", {"Content-Type": "text/html"}),
             "Live data unavailable: HTTP Error 503: Service Unavailable"),
            (lambda r: Reply(200, {"code": 0}), None),
            (lambda r: Reply(200, "not json"), None),
        ]
        for script, message in cases:
            with self.subTest(message=message):
                self.use(script)
                status, answer = self.service.get_json("/api/binance?interval=1h")
                self.assertEqual(status, 502)
                self.assertTrue(answer["error"].startswith("Live data unavailable: "))
                if message:
                    self.assertEqual(answer["error"], message)
        self.use(never_fetch)
        status, answer = self.service.get_json("/api/binance?interval=0m")
        self.assertEqual(status, 502)
        self.assertEqual(answer["error"], "Live data unavailable: Timeframe '0m' samajh nahi aaya. "
                         "Aise likho: 7m, 90m, 2h, 3d, 1w.")

    def test_failure_on_the_third_page_discards_the_first_two(self):
        exchange = Exchange(MONDAY_MS, MONDAY_MS + 5000 * MINUTE_MS)
        calls = []

        def third_fails(request):
            calls.append(request)
            return Reply(500, "oops", reason="Internal Server Error") if len(calls) == 3 \
                else exchange.page(request)

        self.use(third_fails)
        status, answer = self.service.get_json("/api/binance?interval=1m&count=2500")
        self.assertEqual(status, 502)
        self.assertEqual(answer, {"error": "Live data unavailable: HTTP Error 500: "
                                           "Internal Server Error"})


class BinanceUnreachableTest(unittest.TestCase):
    def test_unreachable_and_silent_exchanges_answer_502(self):
        silent = FakeUpstream(lambda request: silent.wait_released())
        try:
            for url in (closed_port_url(), silent.url):
                service = Service(env={"VELMORA_BINANCE_URL": url,
                                       "VELMORA_TEST_TIMEOUT_SCALE": "0.05"})
                try:
                    status, answer = service.get_json("/api/binance")
                    self.assertEqual(status, 502)
                    self.assertTrue(answer["error"].startswith("Live data unavailable: "))
                finally:
                    stop_checked(service)
        finally:
            silent.close()


if __name__ == "__main__":
    unittest.main()

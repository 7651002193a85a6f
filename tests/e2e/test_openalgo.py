"""The broker routes for the Indian broker hub against a fake hub on loopback."""

import datetime
import threading
import unittest

from fake_upstream import FakeUpstream, Reply, closed_port_url, stop_checked
from service import Service, ServiceTestCase

KEY = "k3y-5ecret-0123456789abcdef"
# 2023-11-14 03:45 UTC = 09:15 India time.
OPEN_UTC = 1699933500


def hourly_rows(start, hours):
    return [{"timestamp": (start + 3600 * i) * 1000, "open": 100 + i, "high": 101 + i,
             "low": 99 + i, "close": 100.5 + i, "volume": 10} for i in range(hours)]


class HubTestCase(ServiceTestCase):
    @classmethod
    def setUpClass(cls):
        cls.routes = {}
        cls.hub = FakeUpstream(cls.answer)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.hub.close()

    @classmethod
    def answer(cls, request):
        script = cls.routes.get(request.path)
        if script is None:
            return Reply(404, "<h1>Not Found</h1>", {"Content-Type": "text/html"})
        return script(request) if callable(script) else Reply(200, script)

    def setUp(self):
        type(self).routes = {}
        self.hub.taken()

    def post(self, route, **fields):
        body = {"provider": "openalgo", "baseUrl": self.hub.url + "/", "apiKey": KEY}
        body.update(fields)
        return self.service.post_json(route, body)


class BrokerHubTest(HubTestCase):
    def test_connection_test_sends_the_key_first_with_the_hub_headers(self):
        self.routes["/api/v1/ping"] = {"status": "success", "data": {"broker": "zerodha"}}
        status, answer = self.post("/api/broker/test")
        self.assertEqual((status, answer), (200, {"ok": True, "provider": "openalgo",
                                                  "broker": "zerodha",
                                                  "message": "Broker Hub authenticated."}))
        request = self.hub.taken()[0]
        self.assertEqual(request.method, "POST")
        self.assertEqual(request.body, ('{"apikey":"%s"}' % KEY).encode())
        self.assertEqual((request.headers["accept"], request.headers["content-type"],
                          request.headers["user-agent"]),
                         ("application/json", "application/json", "Velmora/2.0"))
        self.routes["/api/v1/ping"] = {"status": "success", "message": "hello"}
        status, answer = self.post("/api/broker/test", broker="Dhan")
        self.assertEqual((answer["broker"], answer["message"]), ("Dhan", "hello"))

    def test_hub_failures_become_user_messages_without_the_key(self):
        cases = [
            (Reply(403, {"error": "x"}), "Broker Hub rejected the request (403): x"),
            (Reply(502, "<html>bad</html>", {"Content-Type": "text/html"}),
             "Broker Hub rejected the request (502): Bad Gateway"),
            (Reply(401, {"message": "Invalid key " + KEY}),
             "Broker Hub rejected the request (401): Invalid key ********"),
            (Reply(500, {"code": 7}), 'Broker Hub rejected the request (500): {"code":7}'),
            (Reply(200, {"status": "error", "message": "bad key"}), "bad key"),
            (Reply(200, {"status": "ERROR"}), "Broker request failed."),
            (Reply(200, [1, 2]), "Broker Hub returned an invalid response."),
        ]
        for reply, message in cases:
            with self.subTest(message=message):
                self.routes["/api/v1/ping"] = lambda request, reply=reply: reply
                status, answer = self.post("/api/broker/test")
                self.assertEqual((status, answer), (400, {"error": message}))
        self.routes["/api/v1/ping"] = lambda request: Reply(200, "<html>")
        status, answer = self.post("/api/broker/test")
        self.assertEqual(status, 400)
        self.assertNotIn(KEY, answer["error"])

    def test_request_checks_come_before_any_hub_call(self):
        cases = [
            ({"baseUrl": "ftp://hub"}, "Broker Hub URL must start with http:// or https://"),
            ({"baseUrl": "http://me:pw@127.0.0.1:9"}, "Do not put credentials inside the Broker Hub URL."),
            ({"apiKey": "   "}, "OpenAlgo API key is required."),
            ({"provider": "zerodha"}, "Choose Indian Broker Hub or MetaTrader 5."),
        ]
        for fields, message in cases:
            with self.subTest(message=message):
                status, answer = self.post("/api/broker/test", **fields)
                self.assertEqual((status, answer), (400, {"error": message}))
        for route, message in [("/api/broker/history", "Unknown broker provider."),
                               ("/api/broker/quote", "Unknown broker provider."),
                               ("/api/broker/quotes",
                                "Multi-quote is available for the Indian Broker Hub.")]:
            status, answer = self.post(route, provider="")
            self.assertEqual((status, answer), (400, {"error": message}))
        status, answer = self.post("/api/broker/quotes", provider="mt5")
        self.assertEqual(answer, {"error": "Multi-quote is available for the Indian Broker Hub."})
        self.assertEqual(self.hub.taken(), [])

    def test_unreachable_hub(self):
        url = closed_port_url()
        status, answer = self.service.post_json("/api/broker/quote", {
            "provider": "OpenAlgo", "baseUrl": url, "apiKey": KEY})
        self.assertEqual(status, 400)
        self.assertTrue(answer["error"].startswith(
            "Broker Hub is not reachable at %s/api/v1/quotes: " % url), answer)
        self.assertNotIn(KEY, answer["error"])

    def test_history_native_interval(self):
        self.routes["/api/v1/history"] = {"status": "success", "data": hourly_rows(OPEN_UTC, 5)}
        status, answer = self.post("/api/broker/history", symbol="nifty 50", exchange="nse_index",
                                   interval="1H", days=0, broker="Zerodha")
        self.assertEqual(status, 200, answer)
        request = self.hub.taken()[0].json()
        today = datetime.datetime.now(datetime.timezone.utc).date()
        self.assertEqual(list(request), ["apikey", "symbol", "exchange", "interval", "start_date",
                                         "end_date", "source"])
        self.assertEqual(request, {"apikey": KEY, "symbol": "NIFTY50", "exchange": "NSE_INDEX",
                                   "interval": "1h", "start_date":
                                   (today - datetime.timedelta(days=1)).isoformat(),
                                   "end_date": today.isoformat(), "source": "api"})
        self.assertEqual(answer["provider"], "openalgo")
        self.assertEqual(answer["broker"], "Zerodha")
        self.assertEqual(answer["symbol"], "NIFTY50 \u00b7 NSE_INDEX")
        self.assertEqual(answer["meta"], {"source": "OpenAlgo", "historyBars": 5})
        self.assertEqual(answer["candles"][0], {"time": OPEN_UTC, "open": 100.0, "high": 101.0,
                                                "low": 99.0, "close": 100.5, "volume": 10.0})

    def test_history_resampled_on_the_indian_grid(self):
        rows = [[OPEN_UTC + 900 * i, 10, 11, 9, 10.5, 1] for i in range(25)]
        self.routes["/api/v1/history"] = {"data": {"candles": rows}}
        status, answer = self.post("/api/broker/history", interval="45m")
        self.assertEqual(status, 200, answer)
        self.assertEqual(self.hub.taken()[0].json()["interval"], "15m")
        self.assertEqual(answer["meta"], {"source": "OpenAlgo", "historyBars": 25,
                                          "resampledFrom": "15m"})
        self.assertEqual([c["time"] for c in answer["candles"]][:3],
                         [OPEN_UTC, OPEN_UTC + 2700, OPEN_UTC + 5400])
        self.assertEqual(answer["candles"][0]["volume"], 3.0)

        self.routes["/api/v1/history"] = {"data": hourly_rows(OPEN_UTC, 3)}
        status, answer = self.post("/api/broker/history", interval="1d", days=5)
        request = self.hub.taken()[0].json()
        self.assertEqual(request["interval"], "D")
        span = (datetime.date.fromisoformat(request["end_date"]) -
                datetime.date.fromisoformat(request["start_date"])).days
        self.assertEqual(span, 250)

    def test_history_before_and_shortage(self):
        self.routes["/api/v1/history"] = {"data": hourly_rows(OPEN_UTC, 5)}
        status, answer = self.post("/api/broker/history", interval="1h", before=OPEN_UTC)
        self.assertEqual((status, answer["candles"]), (200, []))
        self.assertEqual(self.hub.taken()[0].json()["end_date"], "2023-11-14")
        status, answer = self.post("/api/broker/history", interval="1h", before=OPEN_UTC + 7200)
        self.assertEqual([c["time"] for c in answer["candles"]], [OPEN_UTC, OPEN_UTC + 3600])

        self.routes["/api/v1/history"] = {"data": hourly_rows(OPEN_UTC, 1)}
        status, answer = self.post("/api/broker/history", interval="1h")
        self.assertEqual((status, answer), (400, {"error": "Not enough broker history was returned. "
                                                  "Check symbol, exchange, interval and data "
                                                  "entitlement."}))
        self.routes["/api/v1/history"] = {"data": {"rows": []}}
        status, answer = self.post("/api/broker/history", interval="1h")
        self.assertEqual(answer, {"error": "Broker returned no historical candle list for this "
                                           "symbol/interval."})

    def test_quote(self):
        self.routes["/api/v1/quotes"] = {"data": {"ltp": "22000.5", "high": 22100, "volume": -4}}
        status, answer = self.post("/api/broker/quote", symbol="m&m", exchange="nse")
        self.assertEqual(status, 200)
        self.assertEqual(self.hub.taken()[0].json(), {"apikey": KEY, "symbol": "M&M",
                                                      "exchange": "NSE"})
        self.assertEqual(list(answer), ["provider", "symbol", "time", "price", "open", "high", "low",
                                        "volume"])
        self.assertEqual({k: answer[k] for k in ("symbol", "price", "open", "high", "low", "volume")},
                         {"symbol": "M&M", "price": 22000.5, "open": 22000.5, "high": 22100.0,
                          "low": 22000.5, "volume": 0.0})
        self.routes["/api/v1/quotes"] = {"data": {"open": 1}}
        status, answer = self.post("/api/broker/quote")
        self.assertEqual((status, answer), (400, {"error": "Broker quote did not contain a valid LTP."}))

    def test_quotes_take_fifty_symbols_and_fall_back_to_single_quotes(self):
        symbols = [{"symbol": "s%d" % i, "exchange": "bse"} for i in range(60)]
        symbols[1] = {"symbol": " ", "exchange": "NSE"}
        symbols[2] = "TCS"
        self.routes["/api/v1/multiquotes"] = lambda request: Reply(200, {"status": "success",
            "results": [{"symbol": "s0", "exchange": "bse", "data": {"ltp": 5}},
                        {"symbol": "S3", "data": {}}]})
        status, answer = self.post("/api/broker/quotes", symbols=symbols)
        self.assertEqual(status, 200)
        sent = self.hub.taken()[0].json()["symbols"]
        self.assertEqual(len(sent), 48)
        self.assertEqual(sent[0], {"symbol": "S0", "exchange": "BSE"})
        quotes = answer["quotes"]
        self.assertEqual(quotes[0]["symbol"], "S0")
        self.assertEqual(quotes[0]["exchange"], "BSE")
        self.assertEqual(quotes[0]["price"], 5.0)
        self.assertEqual(quotes[1], {"symbol": "S3", "exchange": None, "error": "No LTP returned"})

        del self.routes["/api/v1/multiquotes"]  # the hub has no multi-quote endpoint
        self.routes["/api/v1/quotes"] = lambda request: (
            Reply(200, {"data": {"ltp": 7}}) if request.json()["symbol"] != "TCS"
            else Reply(200, {"status": "error", "message": "no such symbol"}))
        status, answer = self.post("/api/broker/quotes", symbols=[
            {"symbol": "infy"}, {"symbol": "tcs", "exchange": "bse"}])
        self.assertEqual(status, 200, answer)
        self.assertEqual([(q["symbol"], q.get("price"), q.get("error")) for q in answer["quotes"]],
                         [("INFY", 7.0, None), ("TCS", None, "no such symbol")])
        self.assertEqual([r.path for r in self.hub.taken()],
                         ["/api/v1/multiquotes", "/api/v1/quotes", "/api/v1/quotes"])

        self.routes["/api/v1/quotes"] = lambda request: Reply(500, "x", reason="Server Error")
        status, answer = self.post("/api/broker/quotes", symbols=[{"symbol": "infy"}])
        self.assertEqual(answer, {"error": "Indian live quotes are unavailable: Broker Hub rejected "
                                           "the request (404): Not Found"})
        for bad, message in [([], "At least one Indian market symbol is required."),
                             ([{"symbol": "--"}], None),
                             ([{"exchange": "NSE"}, 5], "No valid Indian market symbols were supplied.")]:
            status, answer = self.post("/api/broker/quotes", symbols=bad)
            self.assertEqual(status, 400)
            if message:
                self.assertEqual(answer["error"], message)

    def test_a_slow_hub_does_not_hold_up_other_requests(self):
        self.routes["/api/v1/history"] = lambda request: (
            self.hub.wait_released(), Reply(200, {"data": hourly_rows(OPEN_UTC, 3)}))[1]
        self.routes["/api/v1/quotes"] = {"data": {"ltp": 1}}
        finished = []

        def slow_history():
            status, _ = self.post("/api/broker/history", interval="1h")
            finished.append(("history", status))

        thread = threading.Thread(target=slow_history)
        thread.start()
        while not any(r.path == "/api/v1/history" for r in self.hub.requests):
            threading.Event().wait(0.02)
        status, _ = self.post("/api/broker/quote")
        finished.append(("quote", status))
        self.hub.release()
        thread.join()
        self.hub.released.clear()
        self.assertEqual(finished, [("quote", 200), ("history", 200)])


class SilentHubTest(unittest.TestCase):
    def test_a_hub_that_never_answers_times_out(self):
        hub = FakeUpstream(lambda request: hub.wait_released())
        service = Service(env={"VELMORA_TEST_TIMEOUT_SCALE": "0.05"})
        try:
            status, answer = service.post_json("/api/broker/test", {
                "provider": "openalgo", "baseUrl": hub.url, "apiKey": KEY})
            self.assertEqual(status, 400)
            self.assertTrue(answer["error"].startswith(
                "Broker Hub is not reachable at %s/api/v1/ping: " % hub.url), answer)
            self.assertIn("timed out", answer["error"])
        finally:
            stop_checked(service)
            hub.close()


if __name__ == "__main__":
    unittest.main()

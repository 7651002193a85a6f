"""POST /api/symbols/search for the crypto exchange and the broker hub, against fakes."""

import unittest

from fake_upstream import FakeUpstream, Reply, stop_checked, UpstreamTestCase
from service import Service, ServiceTestCase

KEY = "hub-key-abcdef0123456789"


def tickers():
    rows = [{"symbol": "ETHBTC", "quoteVolume": "900"},
            {"symbol": "BTCUSDT", "quoteVolume": "5000.5"},
            {"symbol": "BTCFDUSD", "quoteVolume": "70"},
            {"symbol": "DEADUSDT", "quoteVolume": "0"},
            {"symbol": "USDT", "quoteVolume": "3"}]
    rows += [{"symbol": "C%02dUSDT" % i, "quoteVolume": str(100 + i)} for i in range(50)]
    return rows


class SymbolSearchTest(UpstreamTestCase):
    upstream_variable = "VELMORA_BINANCE_URL"

    @classmethod
    def answer(cls, request):
        if request.path == "/api/v3/ticker/24hr":
            return Reply(200, tickers())
        if request.path == "/api/v1/search":
            return Reply(200, {"status": "success", "data": [
                {"symbol": "NIFTY50", "name": "Nifty 50", "exchange": "NSE_INDEX"},
                {"symbol": "NIFTY24DECFUT", "instrumenttype": "FUTIDX", "exchange": "NFO"},
                {"symbol": "NIFTY", "name": ""},
                {"symbol": ""}, "junk"]})
        return Reply(404, "missing")

    def search(self, **body):
        return self.service.post_json("/api/symbols/search", body)

    def test_exchange_search_ranks_the_cached_list(self):
        status, answer = self.search(provider="Binance", q="btc/usdt")
        self.assertEqual(status, 200)
        self.assertEqual(answer["provider"], "binance")
        self.assertEqual(answer["results"][0], {"symbol": "BTCUSDT", "name": "BTC / USDT",
                                                "exchange": "Binance", "volume": 5000.5,
                                                "usdt": True})
        status, answer = self.search(provider="binance", q="")
        results = answer["results"]
        self.assertEqual(len(results), 40)
        self.assertTrue(all(r["usdt"] for r in results))
        self.assertEqual(results[0]["symbol"], "BTCUSDT")
        self.assertEqual(results[1]["symbol"], "C49USDT")
        status, answer = self.search(provider="binance", q="fdusd")
        self.assertEqual(answer["results"][0]["name"], "BTC / FDUSD")
        # One download served all three searches.
        requests = [r for r in self.upstream.taken() if r.path.startswith("/api/v3")]
        self.assertEqual(len(requests), 1)
        self.assertEqual(requests[0].query_text, "type=MINI")
        self.assertEqual(requests[0].headers["user-agent"], "Velmora/2.1")

    def test_hub_search_sends_the_cleaned_query(self):
        status, answer = self.search(provider="openalgo", q="nifty 50!", exchange="nse_index",
                                     baseUrl=self.upstream.url, apiKey=KEY)
        self.assertEqual(status, 200)
        request = self.upstream.taken()[-1]
        self.assertEqual(request.body, ('{"apikey":"%s","query":"NIFTY50","exchange":"NSE_INDEX"}'
                                        % KEY).encode())
        self.assertEqual(answer, {"provider": "openalgo", "results": [
            {"symbol": "NIFTY50", "name": "Nifty 50", "exchange": "NSE_INDEX"}]})
        status, answer = self.search(provider="openalgo", q="nifty", baseUrl=self.upstream.url,
                                     apiKey=KEY)
        self.assertEqual([r["symbol"] for r in answer["results"]],
                         ["NIFTY", "NIFTY50", "NIFTY24DECFUT"])
        self.assertEqual(answer["results"][0]["exchange"], "NSE")
        self.assertEqual(answer["results"][2]["name"], "FUTIDX")
        self.assertNotIn(b"exchange", self.upstream.taken()[-1].body)

    def test_empty_hub_query_asks_nothing_but_still_checks_the_key(self):
        status, answer = self.search(provider="openalgo", q=" !! ", baseUrl=self.upstream.url,
                                     apiKey=KEY)
        self.assertEqual((status, answer), (200, {"provider": "openalgo", "results": []}))
        status, answer = self.search(provider="openalgo", q="", baseUrl=self.upstream.url)
        self.assertEqual((status, answer), (400, {"error": "OpenAlgo API key is required."}))
        self.assertEqual(self.upstream.taken(), [])

    def test_unknown_provider(self):
        for provider in ("", "nse", None):
            status, answer = self.search(provider=provider, q="x")
            self.assertEqual((status, answer), (400, {
                "error": "Symbol search ke liye MT5, Crypto ya Indian chuno."}))


class ExchangeListFailureTest(unittest.TestCase):
    def test_failed_load_stores_nothing_and_the_next_search_retries(self):
        replies = [Reply(503, "<html>busy</html>", reason="Service Unavailable"),
                   Reply(200, tickers())]
        upstream = FakeUpstream(lambda request: replies.pop(0))
        service = Service(env={"VELMORA_BINANCE_URL": upstream.url})
        try:
            status, answer = service.post_json("/api/symbols/search", {"provider": "binance"})
            self.assertEqual((status, answer), (400, {
                "error": "Crypto symbol list nahi mili (internet check karo): HTTP Error 503: "
                         "Service Unavailable"}))
            status, answer = service.post_json("/api/symbols/search", {"provider": "binance",
                                                                        "q": "eth"})
            self.assertEqual(status, 200)
            self.assertEqual(answer["results"][0]["symbol"], "ETHBTC")
            self.assertEqual(len(upstream.taken()), 2)
        finally:
            stop_checked(service)
            upstream.close()


if __name__ == "__main__":
    unittest.main()

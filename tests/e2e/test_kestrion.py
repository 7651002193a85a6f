"""POST /api/kestrion against a fake trend service on loopback."""

import gzip
import json
import unittest

from fake_upstream import FakeUpstream, Reply, closed_port_url, stop_checked, UpstreamTestCase
from service import Service, ServiceTestCase

OFFLINE = ("Kestrion server se connect nahi ho paya. Internet check karo; Velmora thodi der me "
           "apne aap dobara try karega.")


def candles(n, start=1700000000):
    return [{"time": start + 60 * i, "open": 10 + i % 7, "high": 12 + i % 7, "low": 9,
             "close": 11, "volume": 1 + i % 3} for i in range(n)]


def trend_answer(bars):
    n = len(bars)
    return {"plots": [{"name": "trend", "values": [b[4] for b in bars], "colors": ["g"] * n},
                      {"name": "band", "values": [0] * n}],
            "signals": [{"index": n - 1, "confirmationIndex": n - 1.0, "readyIndex": None,
                         "kind": "buy"}],
            "version": 3}


class KestrionTest(UpstreamTestCase):
    upstream_variable = "VELMORA_SERVER"
    upstream_suffix = "///"

    def setUp(self):
        type(self).script = staticmethod(self.gzip_trend)
        self.upstream.taken()

    @staticmethod
    def gzip_trend(request):
        body = gzip.compress(json.dumps(trend_answer(request.json()["bars"])).encode())
        return Reply(200, body, {"Content-Encoding": "gzip", "Content-Type": "application/json"})

    def kestrion(self, body):
        return self.service.post_json("/api/kestrion", body)

    def test_request_is_compressed_json_with_the_payload_fields(self):
        status, answer = self.kestrion({"candles": candles(20), "symbol": "S" * 70,
                                        "interval": "15 minutes long", "settings": [1]})
        self.assertEqual(status, 200)
        request = self.upstream.taken()[0]
        self.assertEqual(request.path, "/v1/kestrion")
        self.assertEqual(request.headers["content-encoding"], "gzip")
        self.assertEqual(request.headers["accept-encoding"], "gzip")
        self.assertEqual(request.headers["content-type"], "application/json")
        self.assertTrue(request.headers["user-agent"].startswith("Velmora/"))
        payload = request.json()
        self.assertEqual(list(payload), ["v", "app", "symbol", "interval", "settings", "bars"])
        self.assertEqual(payload["symbol"], "S" * 60)
        self.assertEqual(payload["interval"], "15 minutes")
        self.assertEqual(payload["settings"], {})
        self.assertEqual(payload["bars"][0], [1700000000, 10.0, 12.0, 9.0, 11.0, 1.0])
        self.assertEqual(len(payload["bars"]), 20)
        self.assertEqual(answer, trend_answer(payload["bars"]))
        self.kestrion({"candles": candles(25), "settings": {"length": 9}})
        payload = self.upstream.taken()[0].json()
        self.assertEqual((payload["interval"], payload["symbol"], payload["settings"]),
                         ("1h", "", {"length": 9}))

    def test_too_few_candles(self):
        for body in ({"candles": candles(19)}, {}, {"candles": None}):
            status, answer = self.kestrion(body)
            self.assertEqual((status, answer), (400, {
                "error": "Kestrion ke liye kam se kam 20 candles chahiye."}))
        self.assertEqual(self.upstream.taken(), [])

    def test_answers_line_up_with_the_chart(self):
        for count, offset in ((5000, 0), (5001, 1), (45000, 35000)):
            with self.subTest(count=count):
                status, answer = self.kestrion({"candles": candles(count)})
                self.assertEqual(status, 200)
                bars = self.upstream.taken()[0].json()["bars"]
                self.assertEqual(len(bars), 5000)
                self.assertEqual(bars[0][0], 1700000000 + 60 * (count - 5000))
                sent = trend_answer(bars)
                for plot in sent["plots"]:
                    plot["values"] = [None] * offset + plot["values"]
                    if "colors" in plot:
                        plot["colors"] = [None] * offset + plot["colors"]
                sent["signals"][0]["index"] += offset
                sent["signals"][0]["confirmationIndex"] += offset
                self.assertEqual(answer, sent)
                self.assertNotIn("colors", answer["plots"][1])

    def test_plain_answers_pass_through(self):
        type(self).script = staticmethod(lambda request: Reply(200, {"note": "quiet"}))
        self.assertEqual(self.kestrion({"candles": candles(6000)}), (200, {"note": "quiet"}))

    def test_service_failures(self):
        cases = [
            (Reply(500, "<html>broken</html>"), "Velmora server ne request mana kar di (500)."),
            (Reply(429, {"message": "Thoda ruk jao.", "error": "RATE"}), "Thoda ruk jao."),
            (Reply(403, gzip.compress(b'{"message":"Plan expired"}'), {"Content-Encoding": "gzip"}),
             "Plan expired"),
            (Reply(422, {"message": ""}), "Velmora server ne request mana kar di (422)."),
            (Reply(200, b"not gzip", {"Content-Encoding": "gzip"}), OFFLINE),
        ]
        for reply, message in cases:
            with self.subTest(message=message):
                type(self).script = staticmethod(lambda request, reply=reply: reply)
                status, answer = self.kestrion({"candles": candles(30)})
                self.assertEqual((status, answer), (400, {"error": message}))
        type(self).script = staticmethod(lambda request: Reply(200, b"{broken"))
        status, answer = self.kestrion({"candles": candles(30)})
        self.assertEqual(status, 400)
        self.assertNotEqual(answer["error"], OFFLINE)


class KestrionOfflineTest(unittest.TestCase):
    def test_unreachable_or_silent_service_gives_the_offline_message(self):
        silent = FakeUpstream(lambda request: silent.wait_released())
        try:
            for url in (closed_port_url(), silent.url):
                service = Service(env={"VELMORA_SERVER": url, "VELMORA_TEST_TIMEOUT_SCALE": "0.05"})
                try:
                    status, answer = service.post_json("/api/kestrion", {"candles": candles(20)})
                    self.assertEqual((status, answer), (400, {"error": OFFLINE}))
                finally:
                    stop_checked(service)
        finally:
            silent.close()


if __name__ == "__main__":
    unittest.main()

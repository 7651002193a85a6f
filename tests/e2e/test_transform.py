"""POST /api/transform against the running service: chart types, box settings and error answers."""

import math
import unittest

from service import ServiceTestCase


def candles(closes, start=1700000000, step=60):
    return [{"time": start + i * step, "open": c, "high": c + 1, "low": c - 1, "close": c,
             "volume": 7} for i, c in enumerate(closes)]


class TransformRoute(ServiceTestCase):
    def post(self, body=None, raw=None):
        return self.service.post_json("/api/transform", body=body, raw=raw)

    def test_renko_answer_is_compact_and_in_order(self):
        status, headers, payload = self.service.request(
            "POST", "/api/transform",
            body={"kind": "renko", "settings": {"boxMode": "fixed", "boxSize": 10},
                  "candles": [{"time": 1, "close": 105, "volume": 2},
                              {"time": 2, "close": 131, "volume": 3},
                              {"time": 3, "close": 110, "volume": 4}]})
        self.assertEqual(status, 200)
        self.assertEqual(
            payload.decode(),
            '{"candles":['
            '{"time":2,"open":100.0,"high":110.0,"low":100.0,"close":110.0,"volume":3.0,"direction":1},'
            '{"time":2,"open":110.0,"high":120.0,"low":110.0,"close":120.0,"volume":3.0,"direction":1},'
            '{"time":2,"open":120.0,"high":130.0,"low":120.0,"close":130.0,"volume":3.0,"direction":1},'
            '{"time":3,"open":120.0,"high":120.0,"low":110.0,"close":110.0,"volume":4.0,"direction":-1}],'
            '"meta":{"boxSize":10.0,"sourceBars":3,"resultBars":4}}')

    def test_every_kind_over_an_atr_box(self):
        closes = [2000 + 15 * math.sin(i / 7) + (i % 5) for i in range(400)]
        for kind in ("heikin", "renko", "range", "linebreak", "kagi", "pnf"):
            status, answer = self.post({"kind": kind, "candles": candles(closes)})
            self.assertEqual(status, 200, answer)
            self.assertEqual(list(answer), ["candles", "meta"])
            self.assertEqual(list(answer["meta"]), ["boxSize", "sourceBars", "resultBars"])
            self.assertEqual(answer["meta"]["sourceBars"], 400)
            self.assertEqual(answer["meta"]["resultBars"], len(answer["candles"]))
            # The ATR of bars whose ranges are at least 2 wide.
            self.assertGreaterEqual(answer["meta"]["boxSize"], 2.0)
            for bar in answer["candles"]:
                self.assertLessEqual(bar["low"], min(bar["open"], bar["close"]))
                self.assertGreaterEqual(bar["high"], max(bar["open"], bar["close"]))
                self.assertEqual(bar["volume"], 7.0)
                self.assertEqual("direction" in bar, kind != "heikin")
            if kind == "heikin":
                self.assertEqual(len(answer["candles"]), 400)

    def test_defaults_without_a_body(self):
        status, answer = self.post(raw=b"")
        self.assertEqual((status, answer),
                         (200, {"candles": [], "meta": {"boxSize": 1.0, "sourceBars": 0,
                                                        "resultBars": 0}}))

    def test_unknown_kind_answers_the_cleaned_candles(self):
        status, answer = self.post({"kind": "bricks", "candles": [{"close": 5, "buy": 1}],
                                    "settings": {"boxMode": "percent", "boxPercent": 100}})
        self.assertEqual(status, 200)
        self.assertEqual(answer, {"candles": [{"time": 0, "open": 0.0, "high": 5.0, "low": 0.0,
                                               "close": 5.0, "volume": 0.0}],
                                  "meta": {"boxSize": 2.5, "sourceBars": 1, "resultBars": 1}})

    def test_error_answers(self):
        cases = [
            ({"candles": {"close": 1}}, "Candles must be a list of objects."),
            ({"candles": [1, 2]}, "Candles must be a list of objects."),
            ({"candles": [{"close": 1}], "settings": [1]},
             "Transform settings must be an object, not array."),
            ({"kind": "linebreak", "settings": "x"},
             "Transform settings must be an object, not text."),
            ([1], "The request must be a JSON object, not array."),
            ({"kind": "renko", "settings": {"boxMode": "fixed", "boxSize": 1e-9},
              "candles": candles([100, 200])},
             "Box size is too small for these candles: the chart would need more than 200000 "
             "bars. Choose a larger box size."),
        ]
        for body, message in cases:
            status, answer = self.post(body)
            self.assertEqual((status, answer), (400, {"error": message}), body)
        status, answer = self.post(raw=b'{"kind": ')
        self.assertEqual(status, 400)
        self.assertIn("error", answer)

    def test_service_survives_a_tiny_box_on_a_large_price(self):
        body = {"kind": "range", "settings": {"boxMode": "fixed", "boxSize": 0},
                "candles": candles([1e9, 1e9 + 1])}
        status, _ = self.post(body)
        self.assertEqual(status, 400)
        status, answer = self.post({"kind": "kagi", "candles": candles([1, 2])})
        self.assertEqual(status, 200)


if __name__ == "__main__":
    unittest.main()

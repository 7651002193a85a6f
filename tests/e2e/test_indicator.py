"""POST /api/indicator against the running service: answers, error answers, hostile scripts."""

import json
import math
import unittest

from service import ServiceTestCase


def candles(closes, start=1700000000, step=60):
    return [{"time": start + i * step, "open": c - 0.5, "high": c + 1, "low": c - 1, "close": c,
             "volume": 7} for i, c in enumerate(closes)]


RSI_SCRIPT = """//@version=5
indicator('My RSI', overlay=false)
length = input.int(14, 'Length', minval=1)
rsi = ta.rsi(close, length)
plot(rsi, title='RSI', color=color.purple)
plot(close > open, title='Up')
hline(70, 'Overbought', color=color.red)
"""


class IndicatorRoute(ServiceTestCase):
    def post(self, body=None, raw=None):
        return self.service.post_json("/api/indicator", body=body, raw=raw)

    def test_answer_is_compact_and_in_order(self):
        status, _, payload = self.service.request(
            "POST", "/api/indicator",
            body={"candles": [{"time": 1, "close": 2}, {"time": 2, "close": 4},
                              {"time": 3, "close": 3}],
                  "script": "plot(ta.sma(close, 2), title='SMA')\nhline(1.5)"})
        self.assertEqual(status, 200)
        self.assertEqual(
            payload.decode(),
            '{"title":"Custom indicator","overlay":false,"plots":['
            '{"title":"SMA","color":"#2dd4bf","style":"line","width":2,'
            '"values":[null,3.0,3.5]}],'
            '"levels":[{"value":1.5,"title":"Plot 2","color":"#2dd4bf"}]}')

    def test_rsi_script_with_booleans_and_levels(self):
        closes = [100 + 3 * math.sin(i / 3) for i in range(60)]
        status, answer = self.post({"candles": candles(closes), "script": RSI_SCRIPT})
        self.assertEqual(status, 200, answer)
        self.assertEqual(answer["title"], "My RSI")
        self.assertIs(answer["overlay"], False)
        rsi, up = answer["plots"]
        self.assertEqual((rsi["title"], rsi["color"], rsi["style"], rsi["width"]),
                         ("RSI", "#a78bfa", "line", 2))
        self.assertEqual(rsi["values"][:13], [None] * 13)
        self.assertTrue(all(0 <= v <= 100 for v in rsi["values"][13:]))
        self.assertEqual(up["values"], [True] * 60)
        self.assertEqual(answer["levels"],
                         [{"value": 70.0, "title": "Plot 3", "color": "#f43f5e"}])

    def test_script_that_is_not_text_is_read_as_its_text(self):
        status, answer = self.post({"candles": candles([1, 2]), "script": 42})
        self.assertEqual(status, 400)
        self.assertEqual(answer, {"error": "Line 1: unsupported statement `42`"})

    def test_user_errors(self):
        cases = [
            ({"script": "plot(close)"}, "Load chart data before running an indicator."),
            ({"candles": [], "script": "plot(close)"},
             "Load chart data before running an indicator."),
            ({"candles": candles([1, 2])}, "No plot() or hline() found."),
            ({"candles": candles([1, 2]), "script": "x = 1\n\nif x > 0"},
             "Line 3: unsupported statement `if x > 0`"),
            ({"candles": candles([1, 2]), "script": "[m, s] = ta.macd(close, 12, 26, 9)"},
             "Line 1: tuple assignment mismatch"),
            ({"candles": candles([1, 2]), "script": "plot(foo)"},
             "Unsupported expression: Name(foo)"),
            ({"candles": candles([1, 2]), "script": "plot(close in open)"},
             "Comparison not supported"),
            ({"candles": candles([1, 2]), "script": "plot(1 < close < 2)"},
             "Unsupported expression: Compare(1 < close < 2)"),
            ({"candles": candles([1, 2]), "script": "plot(ta.sma(close, length=14))"},
             "ta.sma takes 2 arguments (1 given)."),
            ({"candles": candles([1, 2]), "script": "plot((5 / 0) + 1)"},
             "Unsupported operand types for +: null and number"),
            ({"candles": candles([1, 2]), "script": "plot(close * 1e308 * 10)"},
             "Out of range float values are not JSON compliant: inf"),
            ({"candles": candles([1, 2]), "script": "plot(" + "(" * 9990 + "1" + ")" * 9990 + ")"},
             "Expression is nested too deeply (more than 200 levels)."),
            ({"candles": candles([1, 2]), "script": "plot(close)\n" + " " * 19990},
             "Script is too large (20 KB maximum)."),
        ]
        for body, message in cases:
            status, answer = self.post(body)
            self.assertEqual((status, answer), (400, {"error": message}), body.get("script"))

    def test_evaluator_faults_are_server_errors(self):
        cases = [
            ("plot(close % 0)", "remainder by zero"),
            ("plot(0 ** -1)", "zero cannot be raised to a negative power"),
            ("plot(10 ** 400)", "the power 10.0 ** 400.0 overflows"),
            ("plot(ta.change(close, -1))",
             "ta.change with length -1 reads past the end of the series"),
            ("plot(ta.sma(close, 1e999))", "ta.sma: infinite length"),
        ]
        for script, message in cases:
            status, answer = self.post({"candles": candles([1, 2, 3]), "script": script})
            self.assertEqual((status, answer),
                             (500, {"error": "Unexpected server error: " + message}), script)

    def test_long_lines_are_answered(self):
        sums = "plot(1" + "+1" * 9990 + ")"
        status, answer = self.post({"candles": candles([1, 2]), "script": sums})
        self.assertEqual((status, answer["plots"][0]["values"]), (200, [9991.0, 9991.0]))
        signs = "plot(" + "-" * 19980 + "close)"
        status, answer = self.post({"candles": candles([1, 2]), "script": signs})
        self.assertEqual((status, answer["plots"][0]["values"]), (200, [1.0, 2.0]))
        calls = "plot(" + "math.abs(" * 190 + "-close" + ")" * 190 + ")"
        status, answer = self.post({"candles": candles([1, 2]), "script": calls})
        self.assertEqual((status, answer["plots"][0]["values"]), (200, [1.0, 2.0]))
        powers = "plot(" + "1 ** " * 190 + "close)"
        status, answer = self.post({"candles": candles([1, 2]), "script": powers})
        self.assertEqual((status, answer["plots"][0]["values"]), (200, [1.0, 1.0]))
        tildes = "plot(" + "~" * 19980 + "close)"
        status, answer = self.post({"candles": candles([1, 2]), "script": tildes})
        self.assertEqual(status, 400)
        self.assertTrue(answer["error"].startswith("Unsupported expression: UnaryOp(~~~"))

    def test_full_series_of_forty_thousand_candles(self):
        closes = [2000 + 20 * math.sin(i / 50) + (i % 7) * 0.01 for i in range(40001)]
        script = ("length = input.int(14)\nr = ta.rsi(close, length)\n"
                  "[m, s, h] = ta.macd(close, 12, 26, 9)\n"
                  "v = ta.stdev(close, 100)\nhi = ta.highest(high, 200)\n"
                  "plot(r)\nplot(h, style=plot.style_histogram)\nplot(v)\nplot(hi)\nhline(30)")
        status, answer = self.post({"candles": candles(closes), "script": script})
        self.assertEqual(status, 200, str(answer)[:200])
        self.assertEqual([len(p["values"]) for p in answer["plots"]], [40000] * 4)
        self.assertEqual(answer["plots"][3]["values"][199], max(c + 1 for c in closes[1:201]))


if __name__ == "__main__":
    unittest.main()

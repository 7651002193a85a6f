"""POST /api/footprint: estimated from posted 1-minute candles, and from MT5 ticks through the
bridge and the stand-in terminal."""

import unittest

from service import ServiceTestCase
from test_mt5 import Mt5ServiceTestCase, symbol

MID_DOT = "\u00b7"
ROW_TOO_SMALL = ("Footprint row size bahut chhota hai. Settings me row size badhao ya 0 (auto) "
                 "rakho.")


def minute(t, low, high, close, volume, **extra):
    return dict({"time": t, "open": low, "high": high, "low": low, "close": close,
                 "volume": volume}, **extra)


class CandlePathTests(ServiceTestCase):
    def footprint(self, body):
        return self.service.post_json("/api/footprint", body)

    def test_worked_example(self):
        status, answer = self.footprint({"interval": "5m", "rowSize": 0.5, "provider": "demo",
                                         "candles": [minute(600, 100, 101, 100.75, 40)]})
        self.assertEqual(status, 200)
        self.assertEqual(answer["bars"], [{
            "time": 600, "open": 100.0, "high": 101.0, "low": 100.0, "close": 100.75,
            "volume": 40.0, "buy": 30.0, "sell": 10.0, "delta": 20.0, "poc": 100.0,
            "levels": [[100.0, 3.33333, 10.0], [100.5, 3.33333, 10.0], [101.0, 3.33333, 10.0]]}])
        self.assertEqual(answer["meta"], {"rowSize": 0.5, "bars": 1, "mode": "estimate",
                                          "label": "Demo " + MID_DOT + " 1m volume estimate"})

    def test_cell_limit_boundary(self):
        # 1000 minutes over the same 3000 levels: exactly 3,000,000 cells.
        def body(high):
            return {"interval": "1h", "rowSize": 1,
                    "candles": [minute(i * 60, 0, high, high, 1) for i in range(1000)]}
        status, answer = self.footprint(body(2999))
        self.assertEqual(status, 200)
        self.assertEqual(len(answer["bars"][0]["levels"]), 3000)
        self.assertEqual(self.footprint(body(3000)), (400, {"error": ROW_TOO_SMALL}))

    def test_labels(self):
        plain = [minute(i * 60, 1, 2, 2, 5) for i in range(60)]
        with_buy = [dict(m) for m in plain]
        with_buy[-50]["buy"] = 99.0  # rejected by the engine (above the volume), still taker
        too_early = [dict(m) for m in plain]
        too_early[-51]["buy"] = 1.0
        cases = [
            ("binance", with_buy, "Binance taker volume " + MID_DOT + " 1m estimate"),
            ("openalgo", too_early, "1m volume estimate"),
            (None, plain, "Demo " + MID_DOT + " 1m volume estimate"),
            ("DEMO", plain, "Demo " + MID_DOT + " 1m volume estimate"),
        ]
        for provider, candles, label in cases:
            body = {"candles": candles}
            if provider:
                body["provider"] = provider
            status, answer = self.footprint(body)
            self.assertEqual((status, answer["meta"]["label"]), (200, label), provider)

    def test_request_fields(self):
        candles = [minute(i * 300, 1, 2, 2, 5) for i in range(400)]
        cases = [({}, 120, 300), ({"bars": 0}, 1, 300), ({"bars": 1000}, 300, 300),
                 ({"bars": 2.9}, 2, 300), ({"interval": "1h", "bars": 5}, 5, 3600),
                 ({"interval": False, "bars": "3"}, 3, 300)]
        for fields, count, seconds in cases:
            status, answer = self.footprint(dict(fields, candles=candles))
            self.assertEqual(status, 200, fields)
            self.assertEqual(answer["meta"]["bars"], count, fields)
            self.assertEqual(answer["bars"][1]["time"] - answer["bars"][0]["time"]
                             if count > 1 else seconds, seconds, fields)

    def test_refusals(self):
        interval = "Footprint 1m se 1H tak ke timeframe par banta hai. Chhota interval chuno."
        cases = [
            ({"interval": "1H"}, interval),
            ({"interval": "60m"}, interval),
            ({"interval": "1m", "candles": "not looked at"},
             "Is data source me tick data nahi hai, isliye footprint 3m ya usse bade timeframe "
             "par banega."),
            ({"candles": "nope"}, "Footprint ke liye 1 minute ka data nahi mila."),
            ({"candles": [minute(0, 1, 2, 2, 0)]},
             "Is market ke data me volume nahi hai (NIFTY / SENSEX index me volume nahi hota). "
             "Footprint ke liye futures, crypto ya MT5 market chuno."),
            ({"rowSize": 1e-12, "candles": [minute(0, 1e9, 1e9, 1e9, 1)]}, ROW_TOO_SMALL),
        ]
        for body, message in cases:
            self.assertEqual(self.footprint(body), (400, {"error": message}), body)


def trade(t, last, volume, flags):
    return {"time": t, "bid": last - 0.1, "ask": last + 0.1, "last": last, "volume": 1,
            "time_msc": t * 1000, "flags": flags, "volume_real": volume}


def quote(t, bid):
    return {"time": t, "bid": bid, "ask": bid + 0.2, "last": 0.0, "volume": 0, "time_msc": t * 1000,
            "flags": 6, "volume_real": 0.0}


BUY, SELL = 0x20, 0x40
LAST_QUOTE = 1700000123  # 23 seconds into its 5-minute bar


class Mt5PathTests(Mt5ServiceTestCase):
    def setUp(self):
        super().setUp()
        gold = symbol("XAUUSDm", True, "Gold", "Metals\\XAUUSDm",
                      {"time": LAST_QUOTE, "bid": 2000.0, "ask": 2000.2, "last": 0.0,
                       "volume": 0})
        gold["info"] = {"trade_tick_size": 0.0, "point": 0.1}
        self.change(symbols=[gold])

    def footprint(self, body):
        return self.post("/api/footprint", body)

    def test_real_volume(self):
        start = LAST_QUOTE - LAST_QUOTE % 300 - 300  # two 5-minute bars
        trades = [trade(start - 1, 1990.0, 50, BUY),        # before the window
                  trade(start, 2000.0, 2, BUY),
                  trade(start + 10, 2000.5, 3, SELL),
                  trade(start + 20, 2000.5, 4, BUY | SELL),  # both flags: a buy
                  trade(start + 310, 2001.0, 5, 0),          # unflagged up-tick: a buy
                  trade(start + 320, 2000.0, 1, 0),          # unflagged down-tick: a sell
                  trade(start + 330, 0.0, 9, BUY)]           # no price: dropped by the engine
        self.change(ticks={"XAUUSDm": {"trade": trades, "info": []}})
        status, answer = self.footprint({"symbol": "XAUUSD", "bars": 2, "rowSize": 0.5})
        self.assertEqual(status, 200)
        self.assertEqual(answer["meta"], {
            "rowSize": 0.5, "bars": 2, "mode": "real",
            "label": "MT5 real volume " + MID_DOT + " buy / sell", "symbol": "XAUUSDm",
            "ticks": 6})
        first, second = answer["bars"]
        self.assertEqual((first["time"], first["buy"], first["sell"]), (start, 6.0, 3.0))
        self.assertEqual(first["levels"], [[2000.0, 0.0, 2.0], [2000.5, 3.0, 4.0]])
        self.assertEqual((second["buy"], second["sell"], second["close"]), (5.0, 1.0, 2000.0))

    def test_quote_ticks_when_trades_have_no_volume(self):
        start = LAST_QUOTE - LAST_QUOTE % 300
        trades = [trade(start, 2000.0, 0.0, BUY)]
        quotes = [quote(start, 2000.0), quote(start + 1, 2000.2), quote(start + 2, 2000.2),
                  quote(start + 3, 1999.9)]
        self.change(ticks={"XAUUSDm": {"trade": trades, "info": quotes}})
        status, answer = self.footprint({"provider": "MT5", "bars": 1})
        self.assertEqual(status, 200)
        self.assertEqual(answer["meta"]["mode"], "tick")
        self.assertEqual(answer["meta"]["label"],
                         "MT5 tick volume " + MID_DOT + " up/down-tick estimate")
        self.assertEqual(answer["meta"]["ticks"], 4)
        bar = answer["bars"][0]
        self.assertEqual((bar["volume"], bar["buy"], bar["sell"]), (4.0, 3.0, 1.0))
        # Automatic rows on the point grid (no tick size): median range 0.3 / 14 -> 0.1.
        self.assertEqual(answer["meta"]["rowSize"], 0.1)

    def test_failures(self):
        self.change(ticks={"XAUUSDm": {"trade": [], "info": []}})
        self.assertEqual(self.footprint({"interval": "1m"}), (400, {
            "error": "MT5 ne XAUUSDm ke ticks nahi diye. Market band ho sakta hai ya MT5 me "
                     "tick history load nahi hui."}))
        self.change(ticks={"XAUUSDm": {"info": [quote(LAST_QUOTE, 0.0)]}})
        self.assertEqual(self.footprint({}), (400, {"error": "Footprint ke liye ticks nahi mile."}))
        self.scenario["symbols"][0]["tick"] = None
        self.change()
        self.assertEqual(self.footprint({}),
                         (400, {"error": "MT5 has no current tick for XAUUSDm."}))


if __name__ == "__main__":
    unittest.main()

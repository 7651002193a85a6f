"""A stand-in for the MetaTrader 5 terminal library, for tests only.

It mirrors the public functions the service uses: module-level functions answering namedtuples,
tuples of them or numpy structured arrays (when numpy is importable), None on failure, and
last_error() as a (code, text) tuple. Its behaviour comes from a scenario, a JSON file named by
VELMORA_MT5_SCENARIO that the tests write and may rewrite between requests:

    initialize: false makes initialize fail; last_error: [code, text] after a failure
    account, terminal: records (null: none)
    symbols: [{name, description, path, visible, selectable (default true), info, tick}]
    rates: {symbol: {"M1": [rows] or {"count": n, "start": t, "step": s}}}
    ticks: {symbol: {"trade": [rows], "info": [rows]}}
    positions, orders, deals: [records]; order_send, order_check: records
    hang: function name that never answers; die: function name that ends the process
    log: file to which every call appends its function name; pid_file: file for the pid
"""

import collections
import datetime
import functools
import json
import os
import time

try:
    import numpy
except ImportError:
    numpy = None

# The real package's numeric values.
TIMEFRAME_M1, TIMEFRAME_M2, TIMEFRAME_M3, TIMEFRAME_M4, TIMEFRAME_M5 = 1, 2, 3, 4, 5
TIMEFRAME_M6, TIMEFRAME_M10, TIMEFRAME_M12, TIMEFRAME_M15, TIMEFRAME_M20 = 6, 10, 12, 15, 20
TIMEFRAME_M30 = 30
TIMEFRAME_H1, TIMEFRAME_H2, TIMEFRAME_H3, TIMEFRAME_H4 = 16385, 16386, 16387, 16388
TIMEFRAME_H6, TIMEFRAME_H8, TIMEFRAME_H12 = 16390, 16392, 16396
TIMEFRAME_D1, TIMEFRAME_W1, TIMEFRAME_MN1 = 16408, 32769, 49153
COPY_TICKS_ALL, COPY_TICKS_INFO, COPY_TICKS_TRADE = -1, 1, 2
TICK_FLAG_BID, TICK_FLAG_ASK, TICK_FLAG_LAST = 0x02, 0x04, 0x08
TICK_FLAG_VOLUME, TICK_FLAG_BUY, TICK_FLAG_SELL = 0x10, 0x20, 0x40
ORDER_TYPE_BUY, ORDER_TYPE_SELL, ORDER_TYPE_BUY_LIMIT, ORDER_TYPE_SELL_LIMIT = 0, 1, 2, 3
ORDER_TYPE_BUY_STOP, ORDER_TYPE_SELL_STOP = 4, 5
ORDER_FILLING_FOK, ORDER_FILLING_IOC, ORDER_FILLING_RETURN = 0, 1, 2
ORDER_TIME_GTC = 0
TRADE_ACTION_DEAL, TRADE_ACTION_PENDING, TRADE_ACTION_SLTP = 1, 5, 6
TRADE_ACTION_MODIFY, TRADE_ACTION_REMOVE = 7, 8
TRADE_RETCODE_DONE = 10009
POSITION_TYPE_BUY, POSITION_TYPE_SELL = 0, 1

TIMEFRAME_NAMES = {value: name[len("TIMEFRAME_"):] for name, value in globals().items()
                   if name.startswith("TIMEFRAME_")}
RATE_FIELDS = [("time", "<i8"), ("open", "<f8"), ("high", "<f8"), ("low", "<f8"),
               ("close", "<f8"), ("tick_volume", "<u8"), ("spread", "<i4"),
               ("real_volume", "<u8")]
TICK_FIELDS = [("time", "<i8"), ("bid", "<f8"), ("ask", "<f8"), ("last", "<f8"),
               ("volume", "<u8"), ("time_msc", "<i8"), ("flags", "<u4"),
               ("volume_real", "<f8")]

_state = {"error": (1, "Success"), "scenario": {}, "version": None}


def _scenario():
    path = os.environ.get("VELMORA_MT5_SCENARIO", "")
    if not path:
        return {}
    stat = os.stat(path)
    version = (stat.st_mtime_ns, stat.st_size)
    if _state["version"] != version:
        with open(path) as stream:
            _state["scenario"] = json.load(stream)
        _state["version"] = version
    return _state["scenario"]


def _enter(name):
    scenario = _scenario()
    if scenario.get("pid_file"):
        with open(scenario["pid_file"], "w") as stream:
            stream.write(str(os.getpid()))
    if scenario.get("log"):
        with open(scenario["log"], "a") as stream:
            stream.write(name + "\n")
    if scenario.get("die") == name:
        os._exit(3)
    if scenario.get("hang") == name:
        while True:
            time.sleep(60)
    return scenario


@functools.lru_cache(maxsize=None)
def _record_type(kind, names):
    return collections.namedtuple(kind, names)


def _record(kind, fields):
    return _record_type(kind, tuple(fields.keys()))(**fields)


def _fail(code, text):
    _state["error"] = (code, text)
    return None


def _symbol(scenario, name):
    for symbol in scenario.get("symbols", []):
        if symbol.get("name") == name:
            return symbol
    return None


def _table(rows, fields):
    if numpy is not None:
        return numpy.array([tuple(row.get(name, 0) for name, _ in fields) for row in rows],
                           dtype=fields)
    return tuple(_record("Row", {name: row.get(name, 0) for name, _ in fields}) for row in rows)


def _seconds(moment):
    if not isinstance(moment, datetime.datetime) or moment.utcoffset() != datetime.timedelta(0):
        raise TypeError("date-time arguments must be datetime objects in UTC")
    return int(moment.timestamp())


def _rates(scenario, symbol, timeframe):
    table = scenario.get("rates", {}).get(symbol, {}).get(TIMEFRAME_NAMES.get(timeframe, ""))
    if isinstance(table, dict):
        start, step = table.get("start", 1700000000), table.get("step", 60)
        return [{"time": start + i * step, "open": 100.0 + i % 7, "high": 101.5 + i % 7,
                 "low": 99.0 + i % 7, "close": 100.5 + i % 7, "tick_volume": 10 + i % 5,
                 "spread": 2, "real_volume": 0} for i in range(table.get("count", 0))]
    return table


def initialize(path=None, **kwargs):
    scenario = _enter("initialize")
    expected = scenario.get("terminal_path")
    if scenario.get("initialize", True) is False or (expected is not None and path != expected):
        return bool(_fail(*scenario.get("last_error", [-10003, "IPC initialize failed"])))
    _state["error"] = (1, "Success")
    return True


def last_error():
    _enter("last_error")
    return tuple(_state["error"])


def account_info():
    account = _enter("account_info").get("account")
    return _record("AccountInfo", account) if account else None


def terminal_info():
    terminal = _enter("terminal_info").get("terminal")
    return _record("TerminalInfo", terminal) if terminal else None


def symbol_select(name, enable=True):
    symbol = _symbol(_enter("symbol_select"), name)
    return bool(symbol and symbol.get("selectable", True))


def symbols_get(group=None):
    symbols = _enter("symbols_get").get("symbols")
    if symbols is None:
        return None
    wanted = (group or "*").strip("*").upper()
    return tuple(_record("SymbolInfo", {key: value for key, value in symbol.items()
                                        if key in ("name", "description", "path", "visible")})
                 for symbol in symbols if wanted in symbol.get("name", "").upper())


def symbol_info(name):
    symbol = _symbol(_enter("symbol_info"), name)
    return _record("SymbolInfo", dict(symbol.get("info", {}), name=name)) if symbol else None


def symbol_info_tick(name):
    symbol = _symbol(_enter("symbol_info_tick"), name)
    if not symbol or symbol.get("tick") is None:
        return _fail(-1, "Terminal: Call failed")
    return _record("Tick", symbol["tick"])


def copy_rates_from_pos(symbol, timeframe, start_pos, count):
    rows = _rates(_enter("copy_rates_from_pos"), symbol, timeframe)
    if rows is None:
        return _fail(-2, "Terminal: Invalid params")
    rows = rows[: len(rows) - start_pos] if start_pos else rows
    return _table(rows[-count:] if count else [], RATE_FIELDS)


def copy_rates_from(symbol, timeframe, date_from, count):
    rows = _rates(_enter("copy_rates_from"), symbol, timeframe)
    if rows is None:
        return _fail(-2, "Terminal: Invalid params")
    limit = _seconds(date_from)
    rows = [row for row in rows if row["time"] <= limit]
    return _table(rows[-count:] if count else [], RATE_FIELDS)


def copy_ticks_range(symbol, date_from, date_to, flags):
    scenario = _enter("copy_ticks_range")
    low, high = _seconds(date_from), _seconds(date_to)
    kind = "trade" if flags == COPY_TICKS_TRADE else "info"
    rows = scenario.get("ticks", {}).get(symbol, {}).get(kind)
    if rows is None:
        return _fail(-1, "Terminal: Call failed")
    return _table([row for row in rows if low <= row["time"] <= high], TICK_FIELDS)


def positions_get(symbol=None, ticket=None, group=None):
    rows = _enter("positions_get").get("positions", [])
    rows = [row for row in rows if (symbol is None or row.get("symbol") == symbol)
            and (ticket is None or row.get("ticket") == ticket)]
    return tuple(_record("TradePosition", row) for row in rows)


def positions_total():
    return len(_enter("positions_total").get("positions", []))


def orders_get(symbol=None, ticket=None, group=None):
    rows = _enter("orders_get").get("orders", [])
    rows = [row for row in rows if (symbol is None or row.get("symbol") == symbol)
            and (ticket is None or row.get("ticket") == ticket)]
    return tuple(_record("TradeOrder", row) for row in rows)


def history_deals_get(date_from, date_to, **kwargs):
    scenario = _enter("history_deals_get")
    low, high = _seconds(date_from), _seconds(date_to)
    return tuple(_record("TradeDeal", row) for row in scenario.get("deals", [])
                 if low <= row.get("time", 0) <= high)


def order_calc_margin(action, symbol, volume, price):
    return _enter("order_calc_margin").get("margin")


def order_calc_profit(action, symbol, volume, price_open, price_close):
    return _enter("order_calc_profit").get("profit")


def order_check(request):
    result = _enter("order_check").get("order_check")
    return _record("OrderCheckResult", dict(result, request=request)) if result else None


def order_send(request):
    result = _enter("order_send").get("order_send")
    return _record("OrderSendResult", dict(result, request=request)) if result else None


def shutdown():
    _enter("shutdown")
    return True

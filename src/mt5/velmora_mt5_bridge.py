"""Velmora's bridge to the MetaTrader 5 terminal library.

The service starts this script and talks to it over standard input and output, one JSON object
per line. The first line out reports whether `import MetaTrader5` worked, with the library's
constants. Every later line in is a call:

    {"id": 7, "function": "copy_rates_from_pos", "args": [...], "kwargs": {...}, "shape": "rows"}

and is answered by one line {"id": 7, "result": ...} or {"id": 7, "error": "..."}. With
"shape": "columns" a record array comes back as {"id": 7, "rows": n, "columns": {field: [...]}}
so that large rate and tick transfers stay one compact document.
"""

import datetime
import json
import math
import sys

# Arguments that the library wants as date-times; they travel as UTC seconds.
DATETIME_ARGS = {
    "copy_rates_from": (2,),
    "copy_rates_range": (2, 3),
    "copy_ticks_from": (1,),
    "copy_ticks_range": (1, 2),
    "history_deals_get": (0, 1),
    "history_deals_total": (0, 1),
    "history_orders_get": (0, 1),
    "history_orders_total": (0, 1),
}
DATETIME_KWARGS = ("date_from", "date_to")
CONSTANT_PREFIXES = ("TIMEFRAME_", "COPY_TICKS_", "TICK_FLAG_", "ORDER_", "TRADE_", "POSITION_",
                     "DEAL_", "SYMBOL_", "ACCOUNT_", "BOOK_TYPE_")


def utc_datetime(value):
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return datetime.datetime.fromtimestamp(value, tz=datetime.timezone.utc)
    return value


def finite_or_none(value):
    return value if math.isfinite(value) else None


def plain(value):
    """The library's value as JSON-ready Python: records by field name, numpy scalars as numbers."""
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        return finite_or_none(value)
    if hasattr(value, "_asdict"):
        return {key: plain(item) for key, item in value._asdict().items()}
    dtype = getattr(value, "dtype", None)
    if dtype is not None:
        if dtype.names:
            names = dtype.names
            return [dict(zip(names, [plain(item) for item in row])) for row in value.tolist()]
        return plain(value.tolist())
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, dict):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, datetime.datetime):
        return int(value.timestamp())
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    if hasattr(value, "item"):
        return plain(value.item())
    return str(value)


def finite_column(values):
    if values and isinstance(values[0], float) and not all(map(math.isfinite, values)):
        return [finite_or_none(v) for v in values]
    return values


def columns(value):
    """A record array (numpy structured array, or a sequence of records) as named columns."""
    dtype = getattr(value, "dtype", None)
    if dtype is not None and dtype.names:
        return len(value), {name: finite_column(value[name].tolist()) for name in dtype.names}
    rows = [plain(item) for item in value]
    names = list(rows[0].keys()) if rows and isinstance(rows[0], dict) else []
    return len(rows), {name: [row.get(name) for row in rows] for name in names}


def call(library, message):
    name = message.get("function", "")
    function = getattr(library, name, None) if not name.startswith("_") else None
    if not callable(function):
        raise AttributeError("MetaTrader5 has no function " + repr(name))
    args = list(message.get("args") or [])
    for index in DATETIME_ARGS.get(name, ()):
        if index < len(args):
            args[index] = utc_datetime(args[index])
    kwargs = dict(message.get("kwargs") or {})
    for key in DATETIME_KWARGS:
        if key in kwargs:
            kwargs[key] = utc_datetime(kwargs[key])
    return function(*args, **kwargs)


def encoded(reply):
    return json.dumps(reply, separators=(",", ":"), allow_nan=False)


def answer(library, message):
    """One reply line; a failure of the library or of its value goes back to the caller as text."""
    reply = {"id": message.get("id")}
    try:
        result = call(library, message)
        if message.get("shape") == "columns" and result is not None:
            reply["rows"], reply["columns"] = columns(result)
        else:
            reply["result"] = plain(result)
        return encoded(reply)
    except Exception as error:
        return encoded({"id": message.get("id"), "error": type(error).__name__ + ": " + str(error)})


def constants(library):
    found = {}
    for name in dir(library):
        value = getattr(library, name, None)
        if name.startswith(CONSTANT_PREFIXES) and isinstance(value, int):
            found[name] = int(value)
    return found


def send(stream, line):
    stream.write(line)
    stream.write("\n")
    stream.flush()


def main():
    out = sys.stdout
    # Nothing the library prints may reach the reply stream.
    sys.stdout = sys.stderr
    try:
        import MetaTrader5 as library
    except BaseException as error:
        send(out, encoded({"ready": False, "error": type(error).__name__ + ": " + str(error)}))
        return 1
    send(out, encoded({"ready": True, "constants": constants(library)}))
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            message = json.loads(line)
        except ValueError as error:
            send(out, encoded({"id": None, "error": "bad request: " + str(error)}))
            continue
        send(out, answer(library, message))
    return 0


if __name__ == "__main__":
    sys.exit(main())

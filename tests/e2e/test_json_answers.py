"""Answers are written exactly as Python's json module writes them: compact, ASCII, shortest doubles."""

import json
import random
import struct

from service import ServiceTestCase


def random_doubles(rng, count):
    values = []
    for i in range(count):
        kind = i % 5
        if kind == 0:
            values.append(rng.randrange(10 ** 8) / 100)
        elif kind == 1:
            values.append(rng.randrange(10 ** 7) / 10 ** rng.randrange(1, 8))
        elif kind == 2:
            values.append(rng.uniform(-1e20, 1e20) * 10.0 ** rng.randrange(-300, 280))
        else:
            bits = rng.getrandbits(64)
            value = struct.unpack("<d", struct.pack("<Q", bits))[0]
            values.append(value if value == value and abs(value) != float("inf") else 0.5)
    return values + [0.0, -0.0, 5e-324, 1.7976931348623157e308, 1e16, 1e15, 0.0001, 1e-05, 1e22, 1e23]


class JsonAnswers(ServiceTestCase):
    def test_stored_document_comes_back_as_python_writes_it(self):
        rng = random.Random(11)
        data = {"doubles": random_doubles(rng, 20000),
                "ints": [0, -1, 2 ** 63 - 1, -(2 ** 63), 2 ** 64 - 1],
                "text": "plain \"quoted\" \\ \n\t\x01 · ₹ नमस्ते 😀", "nested": [[], {}, None, True, False]}
        status, _ = self.service.post_json("/api/store", {"name": "paper", "data": data})
        self.assertEqual(status, 200)
        status, _, raw = self.service.request("GET", "/api/store?name=paper")
        self.assertEqual(raw.decode("ascii"), json.dumps(data, separators=(",", ":")))

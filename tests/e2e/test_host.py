"""The HTTP host: routes, static files, body reading, guards, error mapping, start and stop."""

import json
import os
import signal
import socket
import subprocess
import time
import unittest

from service import BINARY, Service, ServiceTestCase, free_port


def raw_exchange(port, data, read=True):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(data)
        if not read:
            return b""
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


class Routes(ServiceTestCase):
    def test_version_is_exact_with_headers_in_order(self):
        status, headers, body = self.service.request("GET", "/api/version?x=1")
        self.assertEqual(status, 200)
        self.assertEqual(body, b'{"version":"2.9.0","releaseDate":"2026-09-14"}')
        raw = raw_exchange(self.service.port, b"GET /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        head = raw.split(b"\r\n\r\n")[0].decode().split("\r\n")
        self.assertEqual(head[0], "HTTP/1.0 200 OK")
        names = [line.split(":")[0] for line in head[1:]]
        self.assertEqual(names, ["Server", "Date", "Content-Type", "Content-Length", "Cache-Control"])
        self.assertIn("Server: Velmora/2.9.0", head)
        self.assertIn("Content-Type: application/json; charset=utf-8", head)

    def test_brokers_and_diagnostics(self):
        status, brokers = self.service.get_json("/api/brokers")
        self.assertEqual(status, 200)
        self.assertEqual(len(brokers["brokers"]), 35)
        self.assertEqual((brokers["brokers"][0], brokers["brokers"][-1]), ("5paisa", "Zerodha"))
        self.assertEqual(brokers["providers"], ["openalgo", "mt5", "binance", "csv"])
        status, info = self.service.get_json("/api/diagnostics")
        self.assertEqual(list(info)[:4], ["version", "releaseDate", "frozen", "os"])
        self.assertEqual(list(info)[-2:], ["mt5Module", "time"])
        self.assertIs(info["frozen"], False)
        self.assertRegex(info["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$")

    def test_download_without_archive(self):
        status, body = self.service.get_json("/download")
        self.assertEqual((status, body), (404, {"error": "Download archive is not available yet."}))

    def test_unknown_post_targets_and_get_of_post_routes(self):
        self.assertEqual(self.service.post_json("/api/nothing", {}), (404, {"error": "Not found"}))
        self.assertEqual(self.service.post_json("/api/store?name=paper", {}), (404, {"error": "Not found"}))
        self.assertEqual(self.service.post_json("/api/store/", {}), (404, {"error": "Not found"}))
        status, headers, body = self.service.request("GET", "/api/transform")
        self.assertEqual(status, 404)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        status, headers, body = self.service.request("GET", "/api/unknown")
        self.assertEqual(status, 404)

    def test_methods(self):
        status, headers, body = self.service.request("HEAD", "/")
        self.assertEqual((status, body), (200, b""))
        self.assertGreater(int(headers["content-length"]), 0)
        self.assertEqual(self.service.request("HEAD", "/api/version")[0], 404)
        self.assertEqual(self.service.request("PUT", "/api/store", raw=b"{}")[0], 501)
        self.assertEqual(self.service.request("DELETE", "/")[0], 501)


class Bodies(ServiceTestCase):
    def test_empty_body_reads_as_empty_object(self):
        self.assertEqual(self.service.post_json("/api/export", raw=b""),
                         (400, {"error": "Export ke liye data nahi hai."}))

    def test_bad_json_and_bad_text_are_400_even_on_unknown_targets(self):
        for target in ("/api/store", "/api/nothing"):
            status, body = self.service.post_json(target, raw=b'{"name": ')
            self.assertEqual(status, 400)
            self.assertTrue(body["error"].startswith("Invalid JSON"), body)
        status, body = self.service.post_json("/api/store", raw=b'{"name": "\xff"}')
        self.assertEqual((status, body), (400, {"error": "Request body is not valid UTF-8 text."}))
        for number in (b"1e400", b"123456789012345678901234567890"):
            status, body = self.service.post_json("/api/store", raw=b'{"data": ' + number + b"}")
            self.assertEqual(status, 400, number)

    def test_json_that_is_not_an_object_is_an_unexpected_error(self):
        status, body = self.service.post_json("/api/store", raw=b"[1, 2]")
        self.assertEqual(status, 500)
        self.assertTrue(body["error"].startswith("Unexpected server error: "), body)

    def test_content_length_limits(self):
        over = raw_exchange(self.service.port,
                            b"POST /api/store HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 32000001\r\n\r\n")
        self.assertTrue(over.startswith(b"HTTP/1.0 400"), over[:40])
        self.assertTrue(over.endswith(b'{"error":"Payload too large"}'))
        for bad in (b"-1", b"abc", b"1.5"):
            answer = raw_exchange(self.service.port, b"POST /api/store HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  b"Content-Length: " + bad + b"\r\n\r\n{}")
            self.assertTrue(answer.startswith(b"HTTP/1.0 400"), (bad, answer[:60]))
        exactly = b"{}" + b" " * (32000000 - 2)
        status, body = self.service.post_json("/api/store", raw=exactly, timeout=120)
        self.assertEqual((status, body), (400, {"error": "Unknown store."}))

    def test_chunked_body_reads_as_empty_object(self):
        answer = raw_exchange(self.service.port, b"POST /api/export HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
        self.assertTrue(answer.endswith(b'{"error":"Export ke liye data nahi hai."}'), answer)


class Guards(ServiceTestCase):
    def test_foreign_host_or_origin_is_refused_everywhere(self):
        refused = {"error": "Request sirf Velmora window se chal sakti hai."}
        self.assertEqual(self.service.get_json("/api/store?name=paper", {"Host": "rebound.example:8787"}),
                         (403, refused))
        self.assertEqual(self.service.get_json("/api/diagnostics", {"Host": "evil.example"}), (403, refused))
        for origin in ("http://evil.example", "null"):
            self.assertEqual(self.service.post_json("/api/store", {"name": "paper", "data": 1},
                                                    {"Origin": origin}), (403, refused))
        self.assertEqual(self.service.get_json("/api/store?name=paper"), (200, {}))
        status, _ = self.service.post_json("/api/store", {"name": "paper", "data": 1},
                                           {"Origin": "http://localhost:8787", "Host": "LOCALHOST:1"})
        self.assertEqual(status, 200)

    def test_trading_routes_need_the_trade_guard(self):
        refused = {"error": "Trade request sirf Velmora window se chal sakti hai."}
        good = {"X-Velmora": "velmora", "Host": "127.0.0.1:8787"}
        bad_cases = [{}, {"X-Velmora": "wrong", "Host": "127.0.0.1"},
                     {"X-Velmora": "velmora", "Host": "127.0.0.1", "Origin": "null"}]
        for path in ("/api/mt5/live", "/api/mt5/order", "/api/mt5/modify", "/api/mt5/close"):
            for headers in bad_cases:
                self.assertEqual(self.service.post_json(path, {}, headers), (403, refused), (path, headers))
            status, _ = self.service.post_json(path, {}, good)
            self.assertNotEqual(status, 403, path)
        # Without any Host header the trade guard refuses too.
        answer = raw_exchange(self.service.port, b"POST /api/mt5/order HTTP/1.0\r\nX-Velmora: velmora\r\n"
                              b"Content-Length: 2\r\n\r\n{}")
        self.assertTrue(answer.startswith(b"HTTP/1.0 403"), answer[:40])


class StaticFiles(ServiceTestCase):
    def test_root_climbing_and_missing_files(self):
        status, headers, index = self.service.request("GET", "/")
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        self.assertIn("last-modified", headers)
        self.assertNotIn("cache-control", headers)
        answer = raw_exchange(self.service.port, b"GET /../../../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.0 200"))
        self.assertTrue(answer.endswith(index))
        self.assertEqual(self.service.request("GET", "/no-such-file.js")[0], 404)

    def test_if_modified_since(self):
        _, headers, _ = self.service.request("GET", "/index.html")
        stamp = headers["last-modified"]
        self.assertEqual(self.service.request("GET", "/index.html", headers={"If-Modified-Since": stamp})[0], 304)
        self.assertEqual(self.service.request("GET", "/index.html", headers={
            "If-Modified-Since": stamp, "If-None-Match": '"x"'})[0], 200)
        self.assertEqual(self.service.request("GET", "/index.html", headers={
            "If-Modified-Since": "Sat, 01 Jan 2000 00:00:00 GMT"})[0], 200)


class Serving(ServiceTestCase):
    def test_a_silent_client_does_not_hold_up_others(self):
        with socket.create_connection(("127.0.0.1", self.service.port)) as idle:
            idle.sendall(b"GET /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            status, _ = self.service.get_json("/api/version")
            self.assertEqual(status, 200)

    def test_request_log_lines(self):
        self.service.get_json("/api/brokers?x=1")
        # The log is read when the service stops, in tearDownClass of other classes; here we only
        # check that the service is still healthy after many parallel requests.
        import concurrent.futures
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            results = list(pool.map(lambda _: self.service.get_json("/api/version")[0], range(200)))
        self.assertEqual(set(results), {200})


class Download(unittest.TestCase):
    def test_development_archive_is_offered_under_the_first_name(self):
        import shutil
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            program = os.path.join(root, "build")
            os.makedirs(os.path.join(program, "static"))
            shutil.copy(BINARY, program)
            with open(os.path.join(root, "velmora-dashboard.zip"), "wb") as f:
                f.write(b"PK\x03\x04second")
            service = Service(binary=os.path.join(program, os.path.basename(BINARY)))
            try:
                status, headers, body = service.request("GET", "/download")
                self.assertEqual((status, body), (200, b"PK\x03\x04second"))
                self.assertEqual(headers["content-type"], "application/zip")
                self.assertEqual(headers["content-disposition"],
                                 'attachment; filename="Velmora-Customer-OneClick.zip"')
                with open(os.path.join(root, "Velmora-Customer-OneClick.zip"), "wb") as f:
                    f.write(b"PK\x03\x04first")
                self.assertEqual(service.request("GET", "/download")[2], b"PK\x03\x04first")
            finally:
                service.stop()


class StartAndStop(unittest.TestCase):
    def test_bad_port_arguments_print_the_usage(self):
        for args in (["--port"], ["--port", "abc"], ["x", "--port"]):
            done = subprocess.run([BINARY] + args, capture_output=True, text=True, timeout=30)
            self.assertEqual(done.returncode, 1, args)
            self.assertIn("Usage: app [--port 8787]", done.stderr)

    def test_start_lines_log_and_stop(self):
        service = Service()
        service.get_json("/api/version?a=b")
        out, err = service.stop()
        lines = out.splitlines()
        self.assertEqual(lines[0], f"Velmora is running at http://127.0.0.1:{service.port}")
        self.assertEqual(lines[1], "Press Ctrl+C to stop.")
        self.assertIn('[Velmora] "GET /api/version?a=b HTTP/1.1" 200 -', lines)
        self.assertEqual(lines[-2:], ["", "Stopped."])
        self.assertEqual(service.process.returncode, 0)

    def test_port_in_use_fails_to_start(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            done = subprocess.run([BINARY, "--port", str(port)], capture_output=True, text=True, timeout=30)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("Error", done.stderr)


if __name__ == "__main__":
    unittest.main()

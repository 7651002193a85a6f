"""Scriptable HTTP servers on loopback that stand in for the exchange, the broker hub and the
trend service in end-to-end tests."""

import gzip
import http.server
import json
import threading
import urllib.parse

from service import ServiceTestCase


class Recorded:
    """One request as the fake received it."""

    def __init__(self, method, target, headers, body):
        self.method = method
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query_text = split.query
        self.query = dict(urllib.parse.parse_qsl(split.query))
        self.headers = headers
        self.body = body

    def json(self):
        data = self.body
        if self.headers.get("content-encoding") == "gzip":
            data = gzip.decompress(data)
        return json.loads(data)


class Reply:
    """What the fake answers: a status, headers and a body (bytes, text or a JSON value)."""

    def __init__(self, status=200, body=b"", headers=None, reason=None):
        if not isinstance(body, (bytes, str)):
            body = json.dumps(body, separators=(",", ":"))
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.headers = headers or {}
        self.reason = reason


class FakeUpstream:
    """A threaded server whose answers come from `respond(recorded) -> Reply`. A respond function
    may block (a slow or silent peer); `release()` frees every blocked one."""

    def __init__(self, respond):
        self.respond = respond
        self.requests = []
        self.released = threading.Event()
        self._lock = threading.Lock()
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                headers = {k.lower(): v for k, v in self.headers.items()}
                recorded = Recorded(self.command, self.path, headers, body)
                with fake._lock:
                    fake.requests.append(recorded)
                reply = fake.respond(recorded)
                if reply is None:
                    return
                self.send_response(reply.status, reply.reason)
                for name, value in reply.headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(reply.body)))
                self.end_headers()
                self.wfile.write(reply.body)

            do_GET = _serve
            do_POST = _serve

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def wait_released(self, timeout=120):
        """For respond functions: block like a peer that never answers, until released."""
        self.released.wait(timeout)

    def release(self):
        self.released.set()

    def taken(self):
        """The requests recorded so far, forgetting them."""
        with self._lock:
            out, self.requests = self.requests, []
        return out

    def close(self):
        self.release()
        self.server.shutdown()
        self.server.server_close()


class UpstreamTestCase(ServiceTestCase):
    """A shared service whose peer, named by the environment variable `upstream_variable`, is a
    fake on loopback. The fake answers with `answer(request)`, by default the test's `script`."""

    upstream_variable = None
    upstream_suffix = ""  # trailing slashes the service must strip
    script = None

    @classmethod
    def setUpClass(cls):
        cls.upstream = FakeUpstream(lambda request: cls.answer(request))
        cls.service_env = {cls.upstream_variable: cls.upstream.url + cls.upstream_suffix}
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.upstream.close()

    @classmethod
    def answer(cls, request):
        return cls.script(request)


def closed_port_url():
    """A loopback URL on which nothing listens."""
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return "http://127.0.0.1:%d" % port


def stop_checked(service):
    """Stops a service started by a test itself, failing on any sanitizer report."""
    _, err = service.stop()
    if "runtime error" in err or "AddressSanitizer" in err:
        raise AssertionError("sanitizer report from the service:\n" + err)

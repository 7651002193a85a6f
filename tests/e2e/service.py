"""Starts the real service binary on a free loopback port for end-to-end tests."""

import http.client
import json
import os
import socket
import subprocess
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("VELMORA_BIN", os.path.join(REPO, "build-test", "velmora"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    """One running service with its own HOME, APPDATA and TZ, so tests never touch real folders."""

    def __init__(self, env=None, args=None, binary=None):
        self.home = tempfile.TemporaryDirectory(prefix="velmora-home-")
        self.port = free_port()
        self.env = dict(os.environ)
        self.env.update({"HOME": self.home.name, "APPDATA": os.path.join(self.home.name, "AppData"),
                         "TZ": "UTC"})
        self.env.update(env or {})
        command = [binary or BINARY, "--port", str(self.port)] + (args or [])
        self.process = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self._wait_until_listening()

    def _wait_until_listening(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("service exited: " + self.process.stderr.read())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("service did not start listening")

    def request(self, method, path, body=None, headers=None, raw=None, timeout=60):
        """Sends one request; returns (status, headers dict (lower-case names), body bytes)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        connection.request(method, path, body=data, headers=headers or {})
        response = connection.getresponse()
        payload = response.read()
        result = (response.status, {k.lower(): v for k, v in response.getheaders()}, payload)
        connection.close()
        return result

    def get_json(self, path, headers=None):
        status, _, payload = self.request("GET", path, headers=headers)
        return status, json.loads(payload)

    def post_json(self, path, body=None, headers=None, raw=None, timeout=60):
        status, _, payload = self.request("POST", path, body=body, headers=headers, raw=raw,
                                          timeout=timeout)
        return status, json.loads(payload)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        out, err = self.process.communicate()
        self.home.cleanup()
        return out, err


class ServiceTestCase(unittest.TestCase):
    """Shares one service among the tests of a class."""

    service_env = None

    @classmethod
    def setUpClass(cls):
        cls.service = Service(env=cls.service_env)

    @classmethod
    def tearDownClass(cls):
        out, err = cls.service.stop()
        if "runtime error" in err or "AddressSanitizer" in err:
            raise AssertionError("sanitizer report from the service:\n" + err)

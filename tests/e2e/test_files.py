"""Screenshots, CSV exports, opening folders and the two JSON stores, on disk."""

import base64
import json
import os
import re
import stat
import tempfile

from service import Service, ServiceTestCase

PNG = b"\x89PNG\r\n\x1a\n" + b"\x00\x00\x00\rIHDR" + bytes(17)


class Saves(ServiceTestCase):
    def home(self, *parts):
        return os.path.join(self.service.home.name, *parts)

    def test_screenshot_is_written_under_pictures(self):
        image = "data:image/png;base64," + base64.b64encode(PNG).decode()
        status, body = self.service.post_json("/api/screenshot", {"image": image, "name": "My Chart 1"})
        self.assertEqual(status, 200)
        self.assertEqual(list(body), ["path", "file", "folder"])
        self.assertRegex(body["file"], r"^Velmora-My-Chart-1-\d{8}-\d{6}\.png$")
        self.assertEqual(body["folder"], self.home("Pictures", "Velmora"))
        with open(body["path"], "rb") as f:
            self.assertEqual(f.read(), PNG)

    def test_screenshot_refusals(self):
        need_png = (400, {"error": "Screenshot PNG image honi chahiye."})
        broken = (400, {"error": "Screenshot image kharab hai."})
        encoded = base64.b64encode(PNG).decode()
        cases = [({}, need_png), ({"image": "data:image/jpeg;base64," + encoded}, need_png),
                 ({"image": "data:image/png;base64," + encoded[:8] + "\n" + encoded[8:]}, broken),
                 ({"image": "data:image/png;base64," + encoded[:8] + " " + encoded[8:]}, broken),
                 ({"image": "data:image/png;base64," + base64.b64encode(b"\xff\xd8\xff\xe0JFIF").decode()}, broken),
                 ({"image": "data:image/png;base64,"}, broken)]
        for body, expected in cases:
            self.assertEqual(self.service.post_json("/api/screenshot", body), expected, body)

    def test_export_writes_a_bom_and_keeps_the_limit(self):
        status, body = self.service.post_json("/api/export", {"text": "a,b\n1,2\n", "name": "!!"})
        self.assertEqual(status, 200)
        self.assertRegex(body["file"], r"^Velmora-export-\d{8}-\d{6}\.csv$")
        self.assertEqual(body["folder"], self.home("Documents", "Velmora"))
        with open(body["path"], "rb") as f:
            self.assertEqual(f.read(), b"\xef\xbb\xbfa,b\n1,2\n")
        text = "₹" * 5000000
        status, body = self.service.post_json("/api/export", {"text": text, "name": "big"})
        self.assertEqual(status, 200)
        self.assertEqual(os.path.getsize(body["path"]), 3 + 3 * 5000000)
        refused = (400, {"error": "Export ke liye data nahi hai."})
        self.assertEqual(self.service.post_json("/api/export", {"text": text + "x"}), refused)
        self.assertEqual(self.service.post_json("/api/export", {"text": ""}), refused)


class OpenFolder(ServiceTestCase):
    """xdg-open is replaced by a recorder, so the test sees what the desktop would be asked."""

    fake_bin = tempfile.mkdtemp(prefix="velmora-bin-")
    record = os.path.join(fake_bin, "opened.txt")
    service_env = {"PATH": fake_bin + os.pathsep + os.environ.get("PATH", "")}

    @classmethod
    def setUpClass(cls):
        opener = os.path.join(cls.fake_bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\necho \"$1\" >> {cls.record}\n")
        os.chmod(opener, stat.S_IRWXU)
        super().setUpClass()

    def opened(self):
        import time
        for _ in range(100):
            if os.path.exists(self.record):
                with open(self.record) as f:
                    lines = f.read().splitlines()
                if lines:
                    os.remove(self.record)
                    return lines
            time.sleep(0.05)
        return []

    def test_documents_or_pictures(self):
        home = self.service.home.name
        for what, folder in (("documents", "Documents"), ("Documents", "Pictures"), (None, "Pictures")):
            body = {"what": what} if what else {}
            status, answer = self.service.post_json("/api/open-folder", body)
            expected = os.path.join(home, folder, "Velmora")
            self.assertEqual((status, answer), (200, {"ok": True, "folder": expected}))
            self.assertTrue(os.path.isdir(expected))
            self.assertEqual(self.opened(), [expected])


class ShellMissing(ServiceTestCase):
    service_env = {"PATH": "/nonexistent"}

    def test_a_shell_that_cannot_start_is_a_server_error(self):
        status, body = self.service.post_json("/api/open-folder", {})
        self.assertEqual(status, 500)
        self.assertTrue(body["error"].startswith("Unexpected server error: "))


class StoreRoutes(ServiceTestCase):
    def test_round_trip_and_unknown_names(self):
        for query in ("?name=paper", "?name=PAPER", "?name=other", ""):
            self.assertEqual(self.service.get_json("/api/store" + query), (200, {}))
        data = {"symbol": "निफ्टी", "n": [1, 2.5, None, True]}
        self.assertEqual(self.service.post_json("/api/store", {"name": "paper", "data": data}), (200, {"ok": True}))
        self.assertEqual(self.service.get_json("/api/store?name=paper"), (200, data))
        self.assertEqual(self.service.post_json("/api/store", {"name": "workspace"}), (200, {"ok": True}))
        status, _, raw = self.service.request("GET", "/api/store?name=workspace")
        self.assertEqual(raw, b"null")
        self.assertEqual(self.service.post_json("/api/store", {"name": "x", "data": 1}),
                         (400, {"error": "Unknown store."}))
        folder = os.path.join(self.service.home.name, "AppData", "Velmora")
        self.assertEqual(sorted(os.listdir(folder)), ["paper.json", "workspace.json"])

    def test_concurrent_writes_leave_one_whole_document(self):
        import concurrent.futures
        payloads = [{"name": "workspace", "data": {"writer": i, "fill": "x" * 200000}} for i in range(12)]
        with concurrent.futures.ThreadPoolExecutor(6) as pool:
            results = list(pool.map(lambda p: self.service.post_json("/api/store", p)[0], payloads))
        self.assertEqual(set(results), {200})
        status, stored = self.service.get_json("/api/store?name=workspace")
        self.assertIn(stored, [p["data"] for p in payloads])

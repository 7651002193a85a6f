"""The broker hub key: kept per user outside the stores, readable only by the Velmora page."""

import os
import stat

from service import ServiceTestCase

PAGE = {"X-Velmora": "velmora", "Host": "127.0.0.1:8787"}
REFUSED = {"error": "Trade request sirf Velmora window se chal sakti hai."}


class Secrets(ServiceTestCase):
    # No keyring on the session bus: the key goes to the owner-only file.
    service_env = {"DBUS_SESSION_BUS_ADDRESS": ""}

    def test_store_and_read_back_privately(self):
        self.assertEqual(self.service.get_json("/api/secret?name=openalgo", PAGE),
                         (200, {"name": "openalgo", "value": ""}))
        key = "k3y-with-ünïcode"
        self.assertEqual(self.service.post_json("/api/secret", {"name": "openalgo", "value": key}, PAGE),
                         (200, {"ok": True}))
        self.assertEqual(self.service.get_json("/api/secret?name=openalgo", PAGE),
                         (200, {"name": "openalgo", "value": key}))
        folder = os.path.join(self.service.home.name, "AppData", "Velmora", "secrets")
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        files = os.listdir(folder)
        self.assertEqual(files, ["openalgo.key"])
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, files[0])).st_mode), 0o600)
        self.assertEqual(self.service.get_json("/api/store?name=workspace"), (200, {}))

    def test_refusals(self):
        for headers in ({}, {"X-Velmora": "velmora", "Host": "127.0.0.1", "Origin": "http://evil.example"},
                        {"X-Velmora": "velmora", "Host": "evil.example"}):
            self.assertEqual(self.service.get_json("/api/secret?name=openalgo", headers), (403, REFUSED))
            self.assertEqual(self.service.post_json("/api/secret", {"name": "openalgo", "value": "x"}, headers),
                             (403, REFUSED))
        self.assertEqual(self.service.post_json("/api/secret", {"name": "other", "value": "x"}, PAGE),
                         (400, {"error": "Unknown secret."}))
        self.assertEqual(self.service.get_json("/api/secret?name=other", PAGE), (400, {"error": "Unknown secret."}))
        self.assertEqual(self.service.post_json("/api/secret", {"name": "openalgo", "value": 5}, PAGE),
                         (400, {"error": "Secret value must be text."}))

"""The start-up check against nginx: descriptor, verified manifest, component bits, versions."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from update_support import (CHECK_FAILED, LAUNCH_INI, LAUNCHER, NEWER, NO_NEWER, UPDATER, UpdateTest,  # noqa: E402
                            md5)

VERSION_XML = '<version><major>1</major><minor>2</minor><build_number>3</build_number></version>'


class Check(UpdateTest):
    def setUp(self):
        super().setUp()
        self.serve()
        self.game_file("version.xml", VERSION_XML.encode())
        self.launcher = self.game_file("launcher.exe", b"the launcher")
        self.game_file("update.exe", b"the patch program")

    def test_component_digests_compare_exactly(self):
        digest = md5(b"the launcher")
        self.serve_manifest(f"[launch]\nurl=launcher.exe.gz\nmd5={digest.upper()}\n")
        out = self.check(self.url)
        self.assertEqual(out["result"], LAUNCHER | NO_NEWER)
        # Without "update.url" the address is relative to the built-in patch base.
        self.assertTrue(out["launcher"].endswith("/vlds/patch/launcher.exe.gz"), out["launcher"])
        self.serve_manifest(f"[launch]\nurl=launcher.exe.gz\nmd5={digest}\n")
        out = self.check(self.url)
        self.assertEqual(out["result"], NO_NEWER)
        self.assertEqual(out["launcher"], "")

    def test_missing_or_unreadable_component_differs(self):
        os.remove(os.path.join(self.game, "update.exe"))
        self.serve_manifest(f"[update.url]\nurl=http://dl/p/\n[update]\nurl=u.gz\nmd5={md5(b'')}\n"
                            f"[launch.ini]\nurl=ini.gz\nmd5={md5(b'')}\n")
        os.mkdir(os.path.join(self.game, "launch.ini"))  # there, but no file to read
        out = self.check(self.url)
        self.assertEqual(out["result"], UPDATER | LAUNCH_INI | NO_NEWER)
        self.assertEqual(out["updater"], "http://dl/p/u.gz")
        self.assertEqual(out["config"], self.url + "ini.gz")  # relative to the update address

    def test_versions_in_either_order(self):
        for first, second in ((10204, 10300), (10300, 10204)):
            with self.subTest(first=first):
                self.serve_manifest("[update.url]\nurl=http://dl/p/\n"
                                    f"[version a]\nurl={first}/\nver={first}\n"
                                    f"[b version]\nurl={second}/\nver={second}\n"
                                    "[old version]\nurl=old/\nver=10203\n")
                out = self.check(self.url)
                self.assertEqual(out["result"], NEWER)
                self.assertEqual((out["local"], out["reachable"], out["highest"]), (10203, 10204, 10300))
                self.assertEqual(out["patch"], "http://dl/p/10204/")

    def test_nothing_newer(self):
        self.serve_manifest("[version]\nurl=x/\nver=10203\n[versions]\nver=10000\n[other]\nver=99999\n")
        out = self.check(self.url)
        self.assertEqual(out["result"], NO_NEWER)
        self.assertEqual((out["reachable"], out["highest"]), (10203, 10203))
        self.assertEqual(out["patch"], "")

    def test_md5_before_url_takes_the_previous_address(self):
        self.serve_manifest(f"[update]\nmd5=0\nurl=later.gz\n[launch]\nmd5=1\nurl=l.gz\n")
        out = self.check(self.url)
        self.assertEqual(out["result"], UPDATER | LAUNCHER | NO_NEWER)
        self.assertEqual(out["updater"], self.url + "update.ini.gz")  # the manifest's own address
        self.assertTrue(out["launcher"].endswith("/later.gz"))     # carried over from [update]

    def test_update_address_without_final_slash(self):
        self.serve_manifest("[version]\nurl=x/\nver=10204\n", folder="update")
        # "update.ini.gz.cng" is appended as it stands: the server sees /updateupdate.ini.gz.cng.
        out = self.check(self.url.rstrip("/"), expect=1)
        self.assertEqual(out["result"], CHECK_FAILED)
        self.assertIn("GET /updateupdate.ini.gz.cng ", "\n".join(self.web.access_log()))

    def test_failures(self):
        cases = {
            "no blocks_md5": dict(leave_out=("blocks_md5",)),
            "manifest digest differs": dict(digest=md5(b"something else")),
            "name that leaves the temp folder": dict(name="../update.ini.gz"),
        }
        for what, args in cases.items():
            with self.subTest(what):
                self.serve_manifest("[version]\nurl=x/\nver=10204\n", **args)
                before = len(self.web.access_log())
                out = self.check(self.url, expect=1)
                self.assertEqual(out["result"], CHECK_FAILED)
                self.assertEqual(out["reachable"], 0xFFFFFFFF)
                if what != "manifest digest differs":  # the others fail before the manifest is fetched
                    self.assertFalse([line for line in self.web.access_log()[before:] if "update.ini.gz " in line])
        self.check(self.url + "nowhere/", expect=1)

    def test_manifest_digest_in_capitals_and_missing_manifest(self):
        self.serve_manifest("[version]\nurl=x/\nver=10204\n")
        with open(os.path.join(self.server, "update/update.ini.gz"), "rb") as f:
            digest = md5(f.read())
        self.serve_manifest("[version]\nurl=x/\nver=10204\n", digest=digest.upper())
        self.assertEqual(self.check(self.url)["result"], NEWER)
        # A manifest that cannot be fetched gives no sections: nothing newer, nothing to replace.
        os.remove(os.path.join(self.server, "update/update.ini.gz"))
        self.assertEqual(self.check(self.url)["result"], NO_NEWER)

    def test_folders_and_what_the_check_leaves(self):
        self.serve_manifest("[version]\nurl=x/\nver=10204\n")
        self.check(self.url)
        updates = self.path("root/updates")
        self.assertTrue(os.path.isdir(updates))
        self.assertFalse(os.path.exists(os.path.join(updates, "TEMP")))  # vlds removes it afterwards
        with open(os.path.join(updates, ".hidden")) as f:
            self.assertEqual(f.read(), "TEMP\n")


if __name__ == "__main__":
    unittest.main()

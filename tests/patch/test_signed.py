"""Signed releases against nginx: the tool built with the two test release keys checks and
updates only what one of them signed, fresh and not older than what it accepted before."""
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from update_support import (CHECK_FAILED, LAUNCH_INI, NEWER, UPDATER, VLDS_SIGNED, UpdateTest,  # noqa: E402
                            descriptor, run)

KEYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keys")
NEW = {"update.exe": b"patch program 2.0\n" * 500, "launch.ini": b"[update]\nstart=Valdor.exe\n"}
OLD = {"update.exe": b"patch program 1.0\n", "launch.ini": b"[update]\n"}


class SignedTree(UpdateTest):
    """A release published signed into a tree nginx serves, and a game folder with old components."""

    def setUp(self):
        super().setUp()
        self.serve()
        self.tree = os.path.join(self.server, "update")
        os.makedirs(self.path("release/versions/1.0.1"))
        for name, data in NEW.items():
            with open(self.path("release/" + name), "wb") as f:
                f.write(data)
        for name, data in OLD.items():
            self.game_file(name, data)

    def key(self, name):
        """A copy of a test secret key that only its owner may read, as signing demands."""
        path = self.path(name + ".key")
        if not os.path.exists(path):
            shutil.copy(os.path.join(KEYS, name + ".key"), path)
            os.chmod(path, 0o600)
        return path

    def publish(self, key="release-a", *options):
        run(["publish", "release", self.tree, "--base-url", self.url, "--sign", self.key(key), *options],
            self.folder, check=0)

    def minisign(self, key, *options):
        """Signs the tree's manifest again with the real minisign program."""
        manifest = os.path.join(self.tree, "update.ini.gz")
        subprocess.run(["minisign", "-S", "-s", key, "-m", manifest, "-x", manifest + ".minisig", *options],
                       check=True, capture_output=True)

    def rewrite_manifest(self, change):
        """Changes the manifest text and makes its descriptor match again, as the server can."""
        path = os.path.join(self.tree, "update.ini.gz")
        with open(path, "rb") as f:
            compressed = gzip.compress(change(gzip.decompress(f.read()).decode()).encode())
        with open(path, "wb") as f:
            f.write(compressed)
        with open(path + ".cng", "w") as f:
            f.write(descriptor(compressed))

    def signed_check(self, command="check", expect=None):
        return self.check(self.url, command, expect, vlds=VLDS_SIGNED)

    def assert_refused(self, out, reason):
        self.assertEqual(out["result"], CHECK_FAILED)
        self.assertIn(reason, out["error"])
        self.assertEqual(out.get("steps", []), [])
        for name, data in OLD.items():
            self.assertEqual(self.game_file(name), data, name)


class Signed(SignedTree):
    def test_signed_tree_passes_whoever_signed_it_with_a_built_in_key(self):
        self.publish("release-a", "--serial", "100")
        out = self.signed_check("update", expect=0)
        self.assertTrue(out["signed"])
        self.assertEqual(out["result"], UPDATER | LAUNCH_INI | NEWER)
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("update.exe", True), ("launch.ini", True)])
        for name, data in NEW.items():
            self.assertEqual(self.game_file(name), data)
        with open(self.path("root/updates/release.serial")) as f:
            self.assertEqual(f.read(), "100\n")

        # The same tree signed by minisign itself, in either kind, and by the second key
        # (a publisher rolling over to a new key).
        signers = {"minisign, hashed": lambda: self.minisign(self.key("release-a")),
                   "minisign, legacy": lambda: self.minisign(self.key("release-a"), "-l"),
                   "vlds, second key": lambda: run(["publish", "--resign", self.key("release-b"), self.tree,
                                                     "--serial", "101"], self.folder, check=0)}
        for what, sign in signers.items():
            with self.subTest(what):
                sign()
                out = self.signed_check(expect=0)
                self.assertEqual(out["result"], NEWER, out.get("error"))

        # A launcher built without keys reads the signed tree as it reads any other.
        out = self.check(self.url, expect=0)
        self.assertFalse(out["signed"])
        self.assertEqual(out["result"], NEWER)

    def test_attacker_with_the_server_but_not_the_key(self):
        evil = b"#!/bin/sh\necho owned\n"
        other = self.path("other")
        subprocess.run(["minisign", "-G", "-W", "-p", other + ".pub", "-s", other + ".key"], check=True,
                       capture_output=True)
        signature = os.path.join(self.tree, "update.ini.gz.minisig")

        def big_signature():
            with open(signature, "wb") as f:
                f.write(b"untrusted comment: x\n" + b"A" * (1 << 20))

        def swap_component():
            with open(os.path.join(self.tree, "patch/update.exe.gz"), "wb") as f:
                f.write(gzip.compress(evil))
            md5, sha = hashlib.md5(evil).hexdigest(), hashlib.sha256(evil).hexdigest()
            self.rewrite_manifest(lambda text: "\n".join(
                f"md5={md5}" if line.startswith("md5=") else f"sha256={sha}" if line.startswith("sha256=") else line
                for line in text.split("\n")))

        attacks = {
            "manifest and descriptor changed": (swap_component, "does not match the file"),
            "signature removed": (lambda: os.remove(signature), "HTTP status 404"),
            "signed by another key": (lambda: self.minisign(other + ".key"), "unknown key"),
            "signature of 1 MiB": (big_signature, "larger than 4095 bytes"),
            "manifest removed": (lambda: os.remove(os.path.join(self.tree, "update.ini.gz")), "update.ini.gz: status 404"),
        }
        for what, (attack, reason) in attacks.items():
            with self.subTest(what):
                shutil.rmtree(self.tree, ignore_errors=True)
                self.publish()
                attack()
                out = self.signed_check("update", expect=1)
                self.assert_refused(out, reason)
                self.assertFalse(os.path.exists(self.path("root/updates/TEMP/update.ini")))
                proc = run(["check", "--update-url", self.url], self.game, check=1, vlds=VLDS_SIGNED)
                self.assertIn(reason, proc.stderr)

    def test_rollback_and_freeze_are_refused(self):
        self.publish("release-a", "--serial", "200")
        self.signed_check(expect=0)
        self.publish("release-a", "--serial", "100")
        self.assert_refused(self.signed_check("update", expect=1), "serial 100 is lower than 200")

        # A release signed properly, but long ago: its expiry has passed.
        self.publish("release-a", "--serial", "300")
        self.rewrite_manifest(lambda text: text.replace(
            text[text.index("expires="):text.index("\n", text.index("expires="))], f"expires={int(time.time()) - 60}"))
        self.minisign(self.key("release-a"))
        self.assert_refused(self.signed_check("update", expect=1), "expired")
        with open(self.path("root/updates/release.serial")) as f:
            self.assertEqual(f.read(), "200\n")

    def test_every_component_is_checked_by_its_sha256(self):
        self.publish()
        with gzip.open(os.path.join(self.tree, "update.ini.gz"), "rt") as f:
            sha_line = next(line.rstrip("\n") for line in f if line.startswith("sha256="))
        # The MD5 matches the served update.exe, the signed SHA-256 does not.
        self.rewrite_manifest(lambda text: text.replace(sha_line, "sha256=" + "0" * 64, 1))
        self.minisign(self.key("release-a"))
        out = self.signed_check("update", expect=1)
        self.assertEqual(out["result"], UPDATER | LAUNCH_INI | NEWER)
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("update.exe", False), ("launch.ini", True)])
        self.assertEqual(self.game_file("update.exe"), OLD["update.exe"])

        # A signed manifest must name the SHA-256 of every component.
        self.game_file("launch.ini", OLD["launch.ini"])
        self.rewrite_manifest(lambda text: text.replace("sha256=" + "0" * 64 + "\n", "", 1))
        self.minisign(self.key("release-a"))
        self.assert_refused(self.signed_check("update", expect=1), "[update] has no sha256=")


class SignedFileLists(SignedTree):
    """The patch program's side: every version's file list is signed as the manifest is, and a
    build with release keys takes no list it did not sign (vlds verify runs that same taking)."""

    def setUp(self):
        super().setUp()
        with open(self.path("release/versions/1.0.1/world.pak"), "wb") as f:
            f.write(b"the world, 1.0.1\n" * 100)
        self.game_file("version.xml", b"<version><major>1</major><minor>0</minor><build_number>1</build_number></version>")
        self.game_file("world.pak", b"damaged")
        self.game_file("save.sav", b"the player's own")
        self.list = os.path.join(self.tree, "patch/1.0.1/files.ini.gz")

    def repair(self, expect):
        proc = run(["verify", "--repair", "--json", "--update-url", self.url], self.game, check=expect, vlds=VLDS_SIGNED)
        return json.loads(proc.stdout)

    def test_only_a_signed_list_is_taken(self):
        other = self.path("other")
        run(["keygen", other], self.folder, check=0)

        def unknown_key():
            subprocess.run(["minisign", "-S", "-s", other + ".key", "-m", self.list], check=True, capture_output=True)

        def changed_after_signing():
            with open(self.list, "rb") as f:
                text = gzip.decompress(f.read())
            with open(self.list, "wb") as f:
                f.write(gzip.compress(text + b"\n"))

        cases = {"no signature": lambda: os.remove(self.list + ".minisig"),
                 "signed by an unknown key": unknown_key, "changed after it was signed": changed_after_signing}
        for case, attack in cases.items():
            with self.subTest(case=case):
                self.publish("release-a", "--serial", "100")
                self.assertTrue(os.path.exists(self.list + ".minisig"))
                attack()
                out = self.repair(expect=1)
                self.assertIn("signature", out["error"])
                self.assertEqual(self.game_file("world.pak"), b"damaged")
        self.publish("release-a", "--serial", "100")
        self.assertEqual(self.repair(expect=0)["repaired"], 1)
        self.assertEqual(self.game_file("world.pak"), b"the world, 1.0.1\n" * 100)
        self.assertEqual(self.game_file("save.sav"), b"the player's own")

if __name__ == "__main__":
    unittest.main()

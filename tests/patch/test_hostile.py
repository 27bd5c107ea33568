"""The self-update against a hostile server and a hostile neighbour: decompression bombs, a
huge manifest, updates folders turned into links, links planted in the temp folder, and a
check that runs out of memory. Each ends as a failure that says why, and the player's files
stand."""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from update_support import CHECK_FAILED, NEWER, NO_NEWER, UPDATER, UpdateTest, md5, run  # noqa: E402

VERSION_XML = b'<version><major>1</major><minor>0</minor><build_number>0</build_number></version>'
MANIFEST_LIMIT = 16 << 20
COMPONENT_LIMIT = 1 << 30


def bomb(size):
    """gzip data that decompresses to size zero bytes, made without holding them."""
    with tempfile.TemporaryFile() as f:
        with gzip.GzipFile(fileobj=f, mode="wb", compresslevel=9) as z:
            block = bytes(1 << 20)
            for _ in range(size >> 20):
                z.write(block)
            z.write(bytes(size & ((1 << 20) - 1)))
        f.seek(0)
        return f.read()


def folder_size(path):
    return sum(os.path.getsize(os.path.join(p, n)) for p, _, names in os.walk(path) for n in names)


class Hostile(UpdateTest):
    def setUp(self):
        super().setUp()
        self.serve()
        self.game_file("version.xml", VERSION_XML)
        self.game_file("update.exe", b"the old patch program")
        self.updates = self.path("root/updates")

    def serve_compressed_manifest(self, compressed):
        target = os.path.join(self.server, "update")
        os.makedirs(target, exist_ok=True)
        with open(os.path.join(target, "update.ini.gz"), "wb") as f:
            f.write(compressed)
        with open(os.path.join(target, "update.ini.gz.cng"), "w") as f:
            f.write(f"<patch><file_name>update.ini.gz</file_name><file_md5>{md5(compressed)}</file_md5>"
                    f"<file_length>{len(compressed)}</file_length><block_size>{len(compressed)}</block_size>"
                    f"<thread_num>1</thread_num><blocks_md5>{md5(compressed)}</blocks_md5></patch>")

    def test_manifest_bomb_gives_no_sections_not_stale_ones(self):
        # What an older check left in the temp folder must not stand in for the new manifest.
        os.makedirs(os.path.join(self.updates, "TEMP"))
        with open(os.path.join(self.updates, "TEMP/update.ini"), "w") as f:
            f.write("[version]\nurl=old/\nver=10204\n")
        self.serve_compressed_manifest(bomb(MANIFEST_LIMIT + 1))
        out = self.check(self.url)
        self.assertEqual((out["result"], out["reachable"]), (NO_NEWER, 10000))

    def test_component_bomb_fails_its_step_and_keeps_the_old_file(self):
        manifest = f"[update.url]\nurl={self.web.url}patch/\n[update]\nurl=update.exe.gz\nmd5={md5(b'x')}\n"
        self.serve_manifest(manifest)
        os.makedirs(os.path.join(self.server, "patch"))
        with open(os.path.join(self.server, "patch/update.exe.gz"), "wb") as f:
            f.write(bomb(COMPONENT_LIMIT + 1))
        out = self.check(self.url, "update", expect=1)
        self.assertEqual(out["result"], UPDATER | NO_NEWER)
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("update.exe", False)])
        self.assertEqual(out["error"], f"update.exe: decompressed beyond the limit of {COMPONENT_LIMIT} bytes")
        self.assertEqual(self.game_file("update.exe"), b"the old patch program")
        self.assertLess(folder_size(self.updates), COMPONENT_LIMIT)

    def test_manifest_of_100000_sections(self):
        # The versions come last, after 100,000 other sections (names short enough that all of
        # them fit the 1 MiB list of section names).
        sections = "".join(f"[{i}]\nurl={i}/\nver={i}\n" for i in range(100000))
        self.serve_manifest(sections + "[version b]\nurl=b/\nver=10003\n[version a]\nurl=a/\nver=10002\n")
        out = self.check(self.url)  # within the run's time-out: a reader that is not linear takes hours here
        self.assertEqual((out["result"], out["reachable"], out["highest"]), (NEWER, 10002, 10003))
        self.assertEqual(out["patch"], "http://127.0.0.1:8400/vlds/patch/a/")

    def test_updates_or_temp_as_a_link_is_the_folder_error(self):
        for link in ("updates", "updates/TEMP"):
            with self.subTest(link):
                if os.path.islink(self.updates):
                    os.unlink(self.updates)
                shutil.rmtree(self.updates, ignore_errors=True)
                elsewhere = self.path("elsewhere")
                shutil.rmtree(elsewhere, ignore_errors=True)
                os.makedirs(elsewhere)
                with open(os.path.join(elsewhere, "precious"), "w") as f:
                    f.write("keep")
                os.makedirs(os.path.dirname(self.path("root/" + link)), exist_ok=True)
                os.symlink(elsewhere, self.path("root/" + link))
                self.serve_manifest("[version]\nurl=x/\nver=10001\n")
                for command in ("check", "update"):
                    proc = run([command, "--json", "--update-url", self.url], self.game, check=1)
                    self.assertIn("is not a real folder of the player's own", proc.stdout)
                # What the link points at stays as it was (removing the temp folder at the end
                # removes a link there, never what it points at).
                self.assertEqual(os.listdir(elsewhere), ["precious"])

    def test_link_planted_in_the_temp_folder_is_never_written_through(self):
        manifest = f"[update.url]\nurl={self.web.url}patch/\n[update]\nurl=update.exe.gz\nmd5={md5(b'new')}\n"
        self.serve_manifest(manifest)
        os.makedirs(os.path.join(self.server, "patch"))
        with open(os.path.join(self.server, "patch/update.exe.gz"), "wb") as f:
            f.write(gzip.compress(b"new"))
        victim = self.path("victim")
        temp = os.path.join(self.updates, "TEMP")
        os.makedirs(temp)
        for name in ("update.exe.gz", "update.exe.part", "update.ini.gz.temp", "update.ini.part"):
            with open(victim, "w") as f:
                f.write("keep")
            os.symlink(victim, os.path.join(temp, name))
        with open(os.path.join(self.updates, ".hidden-victim"), "w") as f:
            f.write("keep")
        os.symlink(".hidden-victim", os.path.join(self.updates, ".hidden"))
        out = self.check(self.url, "update")
        self.assertEqual([(s["component"], s["ok"]) for s in out["steps"]], [("update.exe", True)])
        self.assertEqual(self.game_file("update.exe"), b"new")
        with open(victim) as f:
            self.assertEqual(f.read(), "keep")
        with open(os.path.join(self.updates, ".hidden-victim")) as f:
            self.assertEqual(f.read(), "keep")

    @unittest.skipIf("ASAN_OPTIONS" in os.environ, "an address-space limit and AddressSanitizer do not mix")
    def test_check_out_of_memory_is_a_failed_check(self):
        # Nearly 16 MiB of sections: more than the check can hold under the limit below.
        self.serve_manifest("".join(f"[{i}]\n" for i in range(1700000)))
        env = dict(os.environ, MALLOC_ARENA_MAX="1")
        proc = subprocess.run(["prlimit", "--as=400000000", os.environ["VLDS_BIN"], "update", "--json",
                               "--update-url", self.url], cwd=self.game, capture_output=True, text=True,
                              timeout=300, env=env)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        out = __import__("json").loads(proc.stdout)
        self.assertEqual(out["result"], CHECK_FAILED)
        self.assertIn("bad_alloc", out["error"])
        self.assertEqual(out["lines"], ["Current 1.0.0", "Version check failed, try again later."])


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "a tmpfs of its own needs root")
class NearlyFullDisk(UpdateTest):
    def test_decompression_keeps_64_mib_free(self):
        # A 72 MiB disk: 10 MiB of output would leave less than 64 MiB free.
        disk = self.path("disk")
        os.makedirs(disk)
        script = (f'mount -t tmpfs -o size=72m tmpfs "{disk}" && cd "{disk}" && printf old > f && '
                  f'head -c 10485760 /dev/zero | gzip -1 > f.gz && "{os.environ["VLDS_BIN"]}" gunzip f.gz; '
                  'echo "exit $?"; ls -A; cat f')
        proc = subprocess.run(["unshare", "-m", "sh", "-c", script], capture_output=True, text=True, timeout=120)
        self.assertEqual(proc.stdout.split(), ["exit", "1", "f", "f.gz", "old"])  # no partial output, f kept
        self.assertIn("less than 64 MiB would stay free on the disk", proc.stderr)


if __name__ == "__main__":
    unittest.main()

"""What every vlds subcommand owes its caller: --help answers (exit 0), and with --json the
standard output holds exactly one JSON document, with an "error" whenever the command failed,
while every message goes to the standard error."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from vlds_cli import FolderTest, run  # noqa: E402

SUBCOMMANDS = ["config", "version", "md5", "ini", "descriptor", "gunzip", "check", "update", "publish", "fetch"]
NOBODY = "http://127.0.0.1:1/"  # a port nobody listens on


class Output(FolderTest):
    def test_every_subcommand_answers_help(self):
        for name in SUBCOMMANDS:
            with self.subTest(name):
                proc = run([name, "--help"], self.folder, check=0)
                self.assertTrue(proc.stdout.startswith("usage: vlds " + name), proc.stdout)
                self.assertEqual(proc.stderr, "")

    def test_json_is_one_document_whatever_happens(self):
        self.write("version.xml", "this is not XML")
        self.write("bad.cng", "<patch><file_name>x</file_name></patch>")
        cases = [  # (arguments, exit code, the error named)
            (["version", "--json"], 0, None),  # the XML reader's complaint goes to stderr
            (["config", "--json"], 0, None),
            (["ini", "missing.ini", "--json"], 1, "ini: no file missing.ini"),
            (["descriptor", "bad.cng", "--json"], 1, "no /patch/file_md5"),
            (["fetch", NOBODY + "f", "--json"], 1, "cannot connect to 127.0.0.1:1: Connection refused"),
            (["check", "--json", "--update-url", NOBODY], 1,
             "update.ini.gz.cng: cannot connect to 127.0.0.1:1: Connection refused"),
            (["update", "--json", "--update-url", NOBODY], 1,
             "update.ini.gz.cng: cannot connect to 127.0.0.1:1: Connection refused"),
            (["fetch", "--json"], 2, "fetch: give URL [OUT]"),
            (["version", "--json", "extra"], 2, "unexpected argument 'extra'"),
        ]
        for args, code, error in cases:
            with self.subTest(args=args):
                proc = run(args, self.folder, check=code)
                self.assertEqual(proc.stdout.count("\n"), 1, proc.stdout)
                document = json.loads(proc.stdout)
                self.assertEqual(document.get("error"), error)
                if error:
                    self.assertIn(error, proc.stderr)
        self.assertIn("It is not XML", run(["version", "--json"], self.folder, check=0).stderr)


if __name__ == "__main__":
    unittest.main()

"""vlds sysinfo: the system information report of this machine, as text and as JSON."""
import json
import unittest

from vlds_cli import FolderTest, run


class Sysinfo(FolderTest):
    def test_text_and_json_give_the_same_report(self):
        text = run(["sysinfo"], self.folder, check=0).stdout
        out = json.loads(run(["sysinfo", "--json"], self.folder, check=0).stdout)
        report = out["report"]
        self.assertEqual(text, report.replace("\r\n", "\n") + "\n")
        self.assertNotIn("\n", report.replace("\r\n", ""))
        # Every named item is a line of the report; separators are its empty lines.
        lines = report.split("\r\n")
        named = [f"{i['name']}:{i['description']}" for i in out["items"] if i["name"] or i["description"]]
        self.assertEqual([line for line in lines if line and not line.startswith(("Video:", "VideoMem:"))],
                         [line for line in named if not line.startswith(("Video", "VideoMem"))])
        self.assertTrue(lines[0].startswith("CPU:"))
        self.assertRegex(report, r"\r\nMemory:\d+\.\d\d MB\r\n")
        self.assertRegex(report, r"\r\nOS:[^\r]+ \(Build [^\r]+\)\r\n")
        # Only the launcher knows its browser engine's version.
        self.assertIn("\r\nIE:\r\n\r\nDirectX:", report)

    def test_usage(self):
        self.assertIn("usage: vlds sysinfo", run(["sysinfo", "--help"], self.folder, check=0).stdout)
        self.assertIn("unexpected argument", run(["sysinfo", "extra"], self.folder, check=2).stderr)


if __name__ == "__main__":
    unittest.main()

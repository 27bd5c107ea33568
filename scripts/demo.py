"""The launcher demo (run by scripts/demo): a demo server, a demo game folder, the launcher."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests/e2e"))
from desktop import Desktop, Launcher  # noqa: E402
from peers import Nginx, SupportReceiver  # noqa: E402

BUILD = os.path.join(ROOT, "build")
VLDS = os.path.join(BUILD, "tools/vlds/vlds")
LAUNCHER = os.path.join(BUILD, "launcher/launcher.exe")
KEY = os.path.join(BUILD, "demo/demo.key")  # made by scripts/demo; the build trusts its public key
UPDATER = os.path.join(BUILD, "updater/update.exe")
PORT = 8400  # the host part of the built-in addresses (VLDS_PATCH_SERVER and friends)

PAGE = """<html><head><meta charset="utf-8"><title>{title}</title></head>
<body style="margin:0;background:linear-gradient(#1d140c,#3a2716);color:#f3e6c8;font-family:'WenQuanYi Micro Hei',sans-serif">
<div style="padding:24px 32px"><h1 style="color:#f0c060;margin:0 0 12px">{title}</h1>{body}</div></body></html>"""

NEWS = """
<h2 style="color:#e8d2a0">版本 1.0.1 · Version 1.0.1</h2>
<p>新的区域“霜语山谷”开放，修复了若干任务问题。<br>The Frostwhisper Vale opens; several quests were mended.</p>
<h2 style="color:#e8d2a0">版本 1.2.0 · Version 1.2.0</h2>
<p>王冠与龙焰的传说迎来新篇章。<br>A new chapter of the legend of the crown and the dragon's fire.</p>
<p><a href="app:ok" style="color:#9fd08f">app:ok</a> — 一个交给启动器的命令 / a command for the launcher</p>"""

# The game versions of the demo: complete game trees. Each version changes the game program and
# the world, which is large enough for the patch program's window to be watched; 1.0.1 adds a
# region and drops the old notes.
GAME = "#!/bin/sh\nexec xmessage -center 'ValdorSaga {version}: the game runs'\n"


def game_tree(version):
    rng = random.Random(version)
    tree = {"Valdor.exe": (GAME.format(version=version).encode(), 0o755),
            "data/world.pak": (rng.randbytes(6 << 20), 0o644),
            "data/quests.ini": ("".join(f"quest{i} = {version}\n" for i in range(20000)).encode(), 0o644),
            "readme.txt": (f"ValdorSaga {version}\n".encode(), 0o644)}
    if version == "1.0.0":
        tree["docs/notes-1.0.0.txt"] = (b"the first notes\n", 0o644)
    else:
        tree["data/frostwhisper.pak"] = (random.Random("frost").randbytes(1 << 20), 0o644)
    return tree


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    os.chmod(path, mode)


def prepare(work):
    www, game, release = (os.path.join(work, n) for n in ("www", "root/game", "release"))
    pages = {"00000115": ("瓦尔多传 新闻 · ValdorSaga news", NEWS),
             "00000107": ("官方网站 · Official site", "<p>欢迎来到瓦尔多传。Welcome to ValdorSaga.</p>"),
             "00000108": ("论坛 · Forum", "<p>玩家论坛。The players' forum.</p>"),
             "00000110": ("客服中心 · Customer service", "<p>000-12345678</p>"),
             "00000112": ("账号绑定 · Account binding", "<p>绑定您的账号。Bind your account.</p>")}
    for name, (title, body) in pages.items():
        write(os.path.join(www, "link", name), PAGE.format(title=title, body=body))
    # The release: a newer launch.ini and the game trees of three versions.
    write(os.path.join(release, "launch.ini"), "[update]\nstart=Valdor.exe\n; released with 1.2.0\n")
    for version in ("1.0.0", "1.0.1", "1.2.0"):
        for path, (data, mode) in game_tree(version).items():
            write(os.path.join(release, "versions", version, path), data, mode)
    subprocess.run([VLDS, "publish", release, os.path.join(www, "update"), "--base-url",
                    f"http://127.0.0.1:{PORT}/update/", "--sign", KEY], check=True, stdout=subprocess.DEVNULL)
    # The game folder at version 1.0.0 with an older launch.ini, the patch program and a saved
    # game of the player's.
    shutil.copytree(os.path.join(release, "versions", "1.0.0"), game)
    write(os.path.join(game, "launch.ini"), "[update]\nstart=Valdor.exe\n")
    shutil.copy(UPDATER, os.path.join(game, "update.exe"))
    write(os.path.join(game, "saves", "slot1.sav"), "the player's own progress\n")
    return www, game


def listing(game):
    """The game folder's files, with their sizes."""
    lines = []
    for root, _, files in sorted(os.walk(game)):
        for name in sorted(files):
            path = os.path.join(root, name)
            lines.append(f"    {os.path.relpath(path, game)} ({os.path.getsize(path)} bytes)")
    return "\n".join(lines)


def main():
    chinese = "--chinese" in sys.argv
    keep = "--keep" in sys.argv
    work = tempfile.mkdtemp(prefix="valdorsaga-demo-")
    try:
        www, game = prepare(work)
        # The support server's receiver sits behind the demo server, at /support/report; the
        # objects are slowed down, so that the patch window can be watched.
        with SupportReceiver(os.path.join(work, "reports")) as receiver, \
                Nginx(root=www, port=PORT, locations="location /link/ { default_type text/html; }\n"
                      "location /update/patch/objects/ { limit_rate 256k; }\n"
                      f"location /support/ {{ proxy_pass http://127.0.0.1:{receiver.port}; "
                      "client_max_body_size 8m; }"):
            print(f"demo: update server http://127.0.0.1:{PORT}/update/ (signed with {KEY}), game folder {game}")
            print(f"demo: support server http://127.0.0.1:{PORT}/support/report (reports in {receiver.folder})")
            print("demo: the game folder at 1.0.0:\n" + listing(game))
            if os.environ.get("DISPLAY"):
                interactive(game, chinese)
            else:
                headless(game, chinese, receiver)
            print("demo: the game folder after the run:\n" + listing(game))
            print("demo: check after the run:")
            subprocess.run([VLDS, "check"], cwd=game)
            for report in receiver.reports():
                print(f"demo: the support server holds report {report['number']} from {report['name']} "
                      f"({report['contact']}): " + ", ".join(f"{n} ({len(d)} bytes)" for n, d in sorted(report["files"].items())))
    finally:
        if keep:
            print(f"demo: kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def launcher_env(base, chinese):
    env = dict(base, QTWEBENGINE_DISABLE_SANDBOX="1", LANG="zh_CN.UTF-8" if chinese else "C.UTF-8")
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    return env


def interactive(game, chinese):
    shutil.copy(LAUNCHER, os.path.join(game, "launcher.exe"))
    print("demo: the launcher runs; close it to end the demo")
    subprocess.run([os.path.join(game, "launcher.exe")], cwd=game, env=launcher_env(os.environ, chinese))


def headless(game, chinese, receiver):
    shots = os.path.join(ROOT, "build", "demo")
    os.makedirs(shots, exist_ok=True)
    with Desktop() as desk:
        launcher = Launcher(desk, game, LAUNCHER)
        launcher.env = launcher_env(launcher.env, chinese)
        proc = launcher.start()
        title = ("瓦尔多传" if chinese else "ValdorSaga") + " v1.0.0"
        desk.wait_window(title, 60)
        time.sleep(4)  # the news page
        first = os.path.join(shots, "1-after-self-update.png")
        desk.screenshot(first)
        print(f"demo: the launcher updated launch.ini and offers 1.0.1 (highest 1.2.0): {first}")
        desk.click(588, 518)  # the upgrade button
        desk.wait_window(("瓦尔多传" if chinese else "ValdorSaga") + (" 更新" if chinese else " update"), 60)
        time.sleep(2)
        second = os.path.join(shots, "2-the-patch-program.png")
        desk.screenshot(second)
        print(f"demo: the patch program fetches 1.0.1: {second}")
        desk.wait_window(title.replace("1.0.0", "1.0.1"), 120)
        time.sleep(1)
        third = os.path.join(shots, "3-after-the-patch-program.png")
        desk.screenshot(third)
        print(f"demo: the patch program moved the game to 1.0.1; the launcher offers 1.2.0: {third}")
        support_road(desk, receiver, shots, chinese)
        proc.terminate()
        proc.wait(30)


def support_road(desk, receiver, shots, chinese):
    """Customer support, hardware check: the reports go to the demo's support server."""
    desk.click(57, 534)  # the customer-support button
    x, y, _, _ = desk.geometry(desk.wait_window("客服支持" if chinese else "Customer support"))
    desk.click(x + 115, y + 137)  # the hardware check
    x, y, _, _ = desk.geometry(desk.wait_window("硬件检测" if chinese else "Test hardware"))
    desk.click(x + 210, y + 105)
    desk.run(["xdotool", "type", "Demo Player"])
    desk.click(x + 210, y + 140)
    desk.run(["xdotool", "type", "player@example.com"])
    desk.click(x + 158, y + 187)  # check and upload
    box = desk.wait_window("瓦尔多传" if chinese else "ValdorSaga", 120)  # what is sent: send it?
    desk.run(["xdotool", "windowactivate", "--sync", str(box), "key", "Return"])
    desk.until(receiver.reports, 120, "the support server received nothing")
    time.sleep(1)
    fourth = os.path.join(shots, "4-hardware-check-sent.png")
    desk.screenshot(fourth)
    print(f"demo: the hardware check sent its reports to the support server: {fourth}")


if __name__ == "__main__":
    main()

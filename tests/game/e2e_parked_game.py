#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The parked game end to end: a copy of the launcher in a temporary installation whose game is
the stand-in. The launcher starts the game in the background, the game reaches its hold, "quit"
ends it, a crashing game is named and restarted by the rules, games left by an earlier launcher
of this installation are ended at start while others survive, and a launcher killed outright
leaves no game behind."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUILD = os.environ["KQ_BUILD_DIR"]
LAUNCHER = os.path.join(BUILD, "bin", "torvak-launcher")
STANDIN = os.path.join(BUILD, "bin", "torvak-standin")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, predicate, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state not in ("Z", "X")
    except (OSError, IndexError):
        return False


def make_installation(base, name="inst"):
    root = os.path.join(base, name)
    os.makedirs(os.path.join(root, "native"))
    os.makedirs(os.path.join(root, "builder"))
    open(os.path.join(root, "builder", "build_native.py"), "w").close()
    shutil.copy2(STANDIN, os.path.join(root, "native", "torvak.exe"))
    shutil.copy2(LAUNCHER, os.path.join(root, "torvak-launcher"))
    with open(os.path.join(root, "launcher_native.ini"), "w") as f:
        f.write("[General]\nui_asked_version=3.4.0\noffline_mode=false\n")
    return root


class Launcher:
    def __init__(self, root, runtime, extra_env=None):
        self.root = root
        self.trace = os.path.join(root, "trace_1")
        self.automation = os.path.join(root, "automation.txt")
        self.run_dir = os.path.join(root, "runs", "online_1")
        self.run_log = os.path.join(self.run_dir, "torvak.log")
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "KQ_LOBBY_SERVER": "127.0.0.1:1",
            "KQ_UPDATE_API": "http://127.0.0.1:1",
            "KQ_NO_UPNP": "1",
            "KQ_LAUNCHER_UI": "classic",
            "KQ_LAUNCHER_LOG": os.path.join(root, "trace_"),
            "KQ_TEST_GAME_HOST": self.automation,
            "KQ_STANDIN_LOAD_MS": "100",
            "XDG_RUNTIME_DIR": runtime,
        })
        env.update(extra_env or {})
        self.out = open(os.path.join(root, "launcher_out.txt"), "ab")
        self.process = subprocess.Popen([os.path.join(root, "torvak-launcher")], cwd=root, env=env,
                                        stdout=self.out, stderr=subprocess.STDOUT)

    def traced(self, text):
        return read(self.trace).count(text)

    def logged(self, text):
        return read(self.run_log).count(text)

    def act(self, line):
        with open(self.automation, "a") as f:
            f.write(line + "\n")

    def game_pid(self):
        try:
            with open(os.path.join(self.run_dir, "standin_launch.json")) as f:
                return json.load(f)["pid"]
        except (OSError, ValueError, KeyError):
            return None

    def stop(self):
        if self.process.poll() is None:
            self.act("close")
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()


def parks_and_quits(base, runtime):
    root = make_installation(base, "parks")
    launcher = Launcher(root, runtime)
    try:
        wait_for("the parked game at its hold", lambda: launcher.traced("game: parked game at its hold"))
        if not launcher.logged("[game] at the hold"):
            fail("the run log does not show the game at its hold")
        if not launcher.traced("game: adapter in use: Stand-in Adapter"):
            wait_for("the adapter line", lambda: launcher.traced("game: adapter in use: Stand-in Adapter"))
        launch = json.loads(read(os.path.join(launcher.run_dir, "standin_launch.json")))
        if launch["environment"].get("KQ_LAUNCHER_PID") != str(launcher.process.pid):
            fail("the game does not carry its launcher's process id")
        if launch["environment"].get("KQ_NET_HOLD") != "1":
            fail("the parked game was not started with its hold")
        pid = launcher.game_pid()

        launcher.act("quit")
        wait_for("the game to read quit", lambda: launcher.logged("[game] command: quit"))
        wait_for("the game to end", lambda: not alive(pid))
        wait_for("the end to be handled", lambda: launcher.traced("game finished:"))
        time.sleep(0.5)
        if launcher.traced("game: parked game started") != 1:
            fail("a game told to quit was started again")

        launcher.act("prelaunch")
        wait_for("a second hold", lambda: launcher.traced("game: parked game at its hold") >= 2)
        second = launcher.game_pid()
        if second == pid or not alive(second):
            fail("no new parked game after prelaunch")

        # The launcher closes: it tells the game to quit and ends it.
        launcher.act("close")
        launcher.process.wait(timeout=20)
        wait_for("the game to end with the launcher", lambda: not alive(second), timeout=10)
        if not launcher.logged("ends the game: the launcher closes"):
            fail("closing did not end the game with its reason")
    finally:
        launcher.stop()
    print("ok: parked game reaches its hold, quits, starts again and ends with the launcher")


def crash_is_named_and_restarted(base, runtime):
    root = make_installation(base, "crash")
    launcher = Launcher(root, runtime, {"KQ_STANDIN_CRASH": "hold", "KQ_STANDIN_CRASH_TIMES": "2"})
    try:
        wait_for("the hold after two crashes", lambda: launcher.traced("game: parked game at its hold"))
        crashes = launcher.logged("the game process ended by itself, exit code 0xc0000005 (access violation)")
        if crashes != 2:
            fail(f"expected two access violations in the run log, found {crashes}")
        if launcher.traced("game: parked game started") != 3:
            fail("the crashed game was not started again twice")
    finally:
        launcher.stop()

    root = make_installation(base, "crash_always")
    launcher = Launcher(root, runtime, {"KQ_STANDIN_CRASH": "hold"})
    try:
        wait_for("giving up", lambda: launcher.traced("game: gave up starting the parked game"))
        if launcher.traced("game: parked game started") != 4:
            fail("a crashing game is started four times in all before giving up")
        time.sleep(0.5)
        if launcher.traced("game: parked game started") != 4:
            fail("the launcher started the game after giving up")
    finally:
        launcher.stop()
    print("ok: a crash is named access violation and restarted by the rules")


def stale_games(base, runtime):
    root = make_installation(base, "stale")
    other = make_installation(base, "other")
    scratch = tempfile.mkdtemp(dir=base)
    env = dict(os.environ)
    env.pop("KQ_LAUNCHER_PID", None)
    env["KQ_NET_DUMP_DIR"] = scratch
    ours = subprocess.Popen([os.path.join(root, "native", "torvak.exe")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs = subprocess.Popen([os.path.join(other, "native", "torvak.exe")], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    launcher = None
    try:
        time.sleep(0.3)
        launcher = Launcher(root, runtime)
        wait_for("the parked game at its hold", lambda: launcher.traced("game: parked game at its hold"))
        try:
            ours.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("the game left from this installation still runs")
        if theirs.poll() is not None:
            fail("a game of another installation was ended")
        wait_for("the note in the run log",
                 lambda: launcher.logged("[launcher] ended 1 game process(es) left by an earlier launcher at start"))
    finally:
        if launcher:
            launcher.stop()
        for p in (ours, theirs):
            if p.poll() is None:
                p.kill()
            p.wait()
    print("ok: a stale game of this installation is ended at start, another survives")


def killed_launcher_leaves_no_game(base, runtime):
    root = make_installation(base, "killed")
    launcher = Launcher(root, runtime)
    try:
        wait_for("the parked game at its hold", lambda: launcher.traced("game: parked game at its hold"))
        pid = launcher.game_pid()
        if not alive(pid):
            fail("the parked game is not running")
        launcher.process.send_signal(signal.SIGKILL)
        launcher.process.wait()
        wait_for("the game to die with its launcher", lambda: not alive(pid), timeout=10)
    finally:
        launcher.stop()
    print("ok: a launcher killed outright leaves no game process")


def quick_menu_takes_the_pad(base, runtime):
    """The quick menu holds the controller for the launcher: the game hears "pad off" while it is
    open and "pad on" when it closes."""
    root = make_installation(base, "quick")
    nav = os.path.join(root, "nav.txt")
    open(nav, "w").close()
    launcher = Launcher(root, runtime, {"KQ_TEST_NAV": nav})
    try:
        wait_for("the parked game at its hold", lambda: launcher.traced("game: parked game at its hold"))
        with open(nav, "a") as f:
            f.write("state login\nquick\n")
        wait_for("pad off", lambda: launcher.logged("[game] command: pad off"))
        with open(nav, "a") as f:
            f.write("quick\n")
        wait_for("pad on", lambda: launcher.logged("[game] command: pad on"))
        print("ok: the quick menu takes the pad from the game and gives it back")
    finally:
        launcher.stop()


def main():
    for path in (LAUNCHER, STANDIN):
        if not os.path.exists(path):
            fail("missing " + path)
    base = tempfile.mkdtemp(prefix="kq_e2e_game_")
    runtime = os.path.join(base, "runtime")
    os.makedirs(runtime, mode=0o700)
    try:
        parks_and_quits(base, runtime)
        crash_is_named_and_restarted(base, runtime)
        stale_games(base, runtime)
        killed_launcher_leaves_no_game(base, runtime)
        quick_menu_takes_the_pad(base, runtime)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("5 passed, 0 failed")


if __name__ == "__main__":
    main()

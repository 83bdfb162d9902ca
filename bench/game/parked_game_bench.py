#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Figures for the parked game, with the stand-in as the game (its own loading set to 0 ms, so
the figures are the launcher's and the channel's share):

  * launcher start -> the parked game reported at its hold (the launcher's trace line);
  * a command written to the command file -> the game logging it, written directly and
    through the launcher (automation file -> writeGameCommand).

Run inside a network namespace (the bench_game target does): the launcher only ever dials
127.0.0.1:1. Prints figures; never fails on a time."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("KQ_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
LAUNCHER = os.path.join(BUILD, "bin", "torvak-launcher")
STANDIN = os.path.join(BUILD, "bin", "torvak-standin")
STARTS = int(os.environ.get("KQ_BENCH_STARTS", "5"))
COMMANDS = int(os.environ.get("KQ_BENCH_COMMANDS", "20"))


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(predicate, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return time.monotonic()
        time.sleep(0.002)
    raise SystemExit("timed out")


def installation(base, name):
    root = os.path.join(base, name)
    os.makedirs(os.path.join(root, "native"))
    os.makedirs(os.path.join(root, "builder"))
    open(os.path.join(root, "builder", "build_native.py"), "w").close()
    shutil.copy2(STANDIN, os.path.join(root, "native", "torvak.exe"))
    shutil.copy2(LAUNCHER, os.path.join(root, "torvak-launcher"))
    with open(os.path.join(root, "launcher_native.ini"), "w") as f:
        f.write("[General]\nui_asked_version=3.4.0\n")
    return root


def start_launcher(root, runtime):
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen", "KQ_LOBBY_SERVER": "127.0.0.1:1",
        "KQ_UPDATE_API": "http://127.0.0.1:1", "KQ_NO_UPNP": "1", "KQ_LAUNCHER_UI": "classic",
        "KQ_LAUNCHER_LOG": os.path.join(root, "trace_"), "KQ_TEST_GAME_HOST": os.path.join(root, "auto.txt"),
        "KQ_STANDIN_LOAD_MS": "0", "KQ_STANDIN_CMD_POLL_MS": "20", "XDG_RUNTIME_DIR": runtime,
    })
    return subprocess.Popen([os.path.join(root, "torvak-launcher")], cwd=root, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def close(process, root):
    with open(os.path.join(root, "auto.txt"), "a") as f:
        f.write("close\n")
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def figures(name, samples_ms):
    print(f"{name}: n={len(samples_ms)} min={min(samples_ms):.1f} ms "
          f"median={statistics.median(samples_ms):.1f} ms max={max(samples_ms):.1f} ms")


def main():
    base = tempfile.mkdtemp(prefix="kq_bench_game_")
    runtime = os.path.join(base, "runtime")
    os.makedirs(runtime, mode=0o700)
    try:
        to_hold = []
        for i in range(STARTS):
            root = installation(base, f"start{i}")
            t0 = time.monotonic()
            process = start_launcher(root, runtime)
            t1 = wait_for(lambda: "game: parked game at its hold" in read(os.path.join(root, "trace_1")))
            to_hold.append((t1 - t0) * 1000)
            close(process, root)
        figures("launcher start -> parked game at its hold", to_hold)

        root = installation(base, "commands")
        process = start_launcher(root, runtime)
        wait_for(lambda: "game: parked game at its hold" in read(os.path.join(root, "trace_1")))
        log = os.path.join(root, "runs", "online_1", "torvak.log")
        cmd = os.path.join(root, "runs", "online_1", "cmd.txt")
        direct, through = [], []
        for i in range(COMMANDS):
            text = f"pad {'off' if i % 2 else 'on'} {i}"
            t0 = time.monotonic()
            with open(cmd, "a") as f:
                f.write(text + "\n")
            t1 = wait_for(lambda: f"command: {text}\n" in read(log))
            direct.append((t1 - t0) * 1000)
        for i in range(COMMANDS):
            text = f"pad on launcher {i}"
            t0 = time.monotonic()
            with open(os.path.join(root, "auto.txt"), "a") as f:
                f.write(f"command {text}\n")
            t1 = wait_for(lambda: f"command: {text}\n" in read(log))
            through.append((t1 - t0) * 1000)
        close(process, root)
        figures("command file written -> game sees it (game polls every 20 ms)", direct)
        figures("launcher asked to send -> game sees it (automation poll 100 ms included)", through)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

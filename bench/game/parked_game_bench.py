#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Figures for the parked game, with the stand-in as the game (its own loading set to 0 ms, so
the figures are the launcher's and the channel's share):

  * the stand-in started on its own -> its status file says it stands at its hold, beside
    launcher start -> the parked game reported at its hold (the launcher's trace line), and
    the launcher's share (the difference of the medians);
  * a command written to the command file -> the game logging it, written directly and
    through the launcher (automation file -> writeGameCommand).

Run inside a network namespace (the bench_game target does). The server and update addresses
come from KQ_LOBBY_SERVER and KQ_UPDATE_API (loopback only, as in the tests); unset, the
launcher dials nothing that answers. Prints figures; never fails on a time."""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

STARTS = int(os.environ.get("KQ_BENCH_STARTS", "5"))
COMMANDS = int(os.environ.get("KQ_BENCH_COMMANDS", "20"))
HOLD = "game: parked game at its hold"


def installation(ws, name):
    return kq.Installation(ws, name, game=True, settings={"ui_asked_version": "3.4.0"})


def addresses():
    return {"KQ_LOBBY_SERVER": os.environ.get("KQ_LOBBY_SERVER") or kq.NO_SERVER,
            "KQ_UPDATE_API": os.environ.get("KQ_UPDATE_API") or kq.NO_UPDATE_API}


def start_launcher(inst):
    return inst.start(game_host=True, env={"KQ_LAUNCHER_UI": "classic", "KQ_STANDIN_LOAD_MS": "0",
                                           "KQ_STANDIN_CMD_POLL_MS": "20", **addresses()})


def standin_alone(ws, number):
    """Milliseconds from starting the stand-in by itself to its status file at the hold."""
    run = ws.path("alone%d" % number)
    run.mkdir()
    status = run / "status.txt"
    env = {"PATH": os.environ.get("PATH", ""), "HOME": str(run), "QT_QPA_PLATFORM": "offscreen",
           "KQ_NET": "1", "KQ_NET_HOLD": "1", "KQ_NET_STATUS": str(status), "KQ_NET_CMD": str(run / "cmd.txt"),
           "KQ_STANDIN_LOAD_MS": "0", "KQ_STANDIN_CMD_POLL_MS": "20"}
    t0 = time.monotonic()
    game = ws.adopt(subprocess.Popen([str(kq.STANDIN_EXE), "--log_file=%s" % (run / "torvak.log")], cwd=run, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL))
    t1 = until(lambda: "state ready" in kq.read_text(status), "the stand-in at its hold")
    game.terminate()
    game.wait(timeout=10)
    return (t1 - t0) * 1000


def until(predicate, what):
    """The time at which predicate first holds (polled every 2 ms)."""
    kq.wait_for(predicate, 30.0, what, step=0.002)
    return time.monotonic()


def figures(name, samples_ms):
    print(f"{name}: n={len(samples_ms)} min={min(samples_ms):.1f} ms "
          f"median={statistics.median(samples_ms):.1f} ms max={max(samples_ms):.1f} ms")


def main():
    with kq.Workspace("kq_bench_game") as ws:
        alone, to_hold = [], []
        for i in range(STARTS):
            alone.append(standin_alone(ws, i))
            inst = installation(ws, f"start{i}")
            t0 = time.monotonic()
            launcher = start_launcher(inst)
            t1 = until(lambda: HOLD in launcher.trace(), "the parked game at its hold")
            to_hold.append((t1 - t0) * 1000)
            launcher.stop()
        figures("stand-in alone: start -> status at its hold", alone)
        figures("launcher start -> parked game at its hold", to_hold)
        print(f"the launcher adds {statistics.median(to_hold) - statistics.median(alone):.1f} ms (medians)")

        launcher = start_launcher(installation(ws, "commands"))
        until(lambda: HOLD in launcher.trace(), "the parked game at its hold")
        direct, through = [], []
        for i in range(COMMANDS):
            text = f"pad {'off' if i % 2 else 'on'} {i}"
            t0 = time.monotonic()
            launcher.game_command(text)
            t1 = until(lambda: f"command: {text}\n" in launcher.run_log(), "the game to log " + text)
            direct.append((t1 - t0) * 1000)
        for i in range(COMMANDS):
            text = f"pad on launcher {i}"
            t0 = time.monotonic()
            launcher.host_command(f"command {text}")
            t1 = until(lambda: f"command: {text}\n" in launcher.run_log(), "the game to log " + text)
            through.append((t1 - t0) * 1000)
        launcher.stop()
        figures("command file written -> game sees it (game polls every 20 ms)", direct)
        figures("launcher asked to send -> game sees it (automation poll 100 ms included)", through)
    return 0


if __name__ == "__main__":
    sys.exit(main())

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
import statistics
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


def start_launcher(inst):
    return inst.start(game_host=True, env={"KQ_LAUNCHER_UI": "classic", "KQ_STANDIN_LOAD_MS": "0",
                                           "KQ_STANDIN_CMD_POLL_MS": "20"})


def until(predicate, what):
    """The time at which predicate first holds (polled every 2 ms)."""
    kq.wait_for(predicate, 30.0, what, step=0.002)
    return time.monotonic()


def figures(name, samples_ms):
    print(f"{name}: n={len(samples_ms)} min={min(samples_ms):.1f} ms "
          f"median={statistics.median(samples_ms):.1f} ms max={max(samples_ms):.1f} ms")


def main():
    with kq.Workspace("kq_bench_game") as ws:
        to_hold = []
        for i in range(STARTS):
            inst = installation(ws, f"start{i}")
            t0 = time.monotonic()
            launcher = start_launcher(inst)
            t1 = until(lambda: HOLD in launcher.trace(), "the parked game at its hold")
            to_hold.append((t1 - t0) * 1000)
            launcher.stop()
        figures("launcher start -> parked game at its hold", to_hold)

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

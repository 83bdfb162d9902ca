#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Two launchers and two stand-in games play ranked sets unattended (shortest rounds, player 1
winning, one rematch). Prints the time from "go" arriving to the start command written into the
game's command file (each launcher's trace), and the wall time of the whole two-game set (the
server's first "start" to its last "set_over"). Figures only.

    python3 bench/play/bench_match_set.py [sets]     (inside `unshare -n`, loopback up)
"""
import re
import statistics
import sys
from datetime import datetime
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

ENV = {"KQ_AUTO_RANKED": "1", "KQ_AUTO_ACCEPT": "1", "KQ_LAUNCHER_NOFOCUS": "1", "KQ_ROUNDS": "1",
       "KQ_STANDIN_ROUND_MS": "100", "KQ_STANDIN_RESULT_MS": "200", "KQ_TEST_REMATCH_TICKS": "1"}
GO = re.compile(r"^(\d\d:\d\d:\d\d\.\d{3}) offer: go for match (\S+)", re.M)
START = re.compile(r"^(\d\d:\d\d:\d\d\.\d{3}) game: command: start ", re.M)


def ms(text):
    return datetime.strptime(text, "%H:%M:%S.%f")


def one_set(ws, number):
    server = kq.Server(ws, name="srv%d" % number, allow_same_machine=True)
    inst = kq.Installation(ws, "inst%d" % number, game=True)
    for instance in (1, 2):
        name = "Bench%d_%d" % (number, instance)
        token = server.create_account(name, "secret-" + name, machine="pc-" + name)
        inst.write_settings({"session": token, "account": name, "ui_asked_version": "3.4.0"}, instance=instance)
    apps = [inst.start("--auto", "quick", "--auto-rematch", "1", instance=i, server=server,
                       env=dict(ENV, **({"KQ_STANDIN_WINNER": "1"} if i == 1 else {}))) for i in (1, 2)]
    try:
        server.transcript.wait("out", "set_over", count=2, timeout=120)
        entries = server.transcript.entries()
        first = min(e["ts"] for e in entries if e.get("dir") == "out" and e["msg"].get("t") == "start")
        last = max(e["ts"] for e in entries if e.get("dir") == "out" and e["msg"].get("t") == "set_over")
        go_to_start = []
        for app in apps:
            trace = app.trace()
            go, start = GO.search(trace), START.search(trace)
            if go and start:
                go_to_start.append((ms(start.group(1)) - ms(go.group(1))).total_seconds() * 1000)
        return last - first, go_to_start
    finally:
        for app in apps:
            app.stop()
        server.stop()


def main(ws, sets):
    walls, latencies = [], []
    for number in range(sets):
        wall, go_to_start = one_set(ws, number)
        walls.append(wall)
        latencies += go_to_start
    latencies.sort()
    print('"go" -> start command written: n=%d  p50 %.1f ms  max %.1f ms  (goal under 50 ms)'
          % (len(latencies), statistics.median(latencies), latencies[-1]))
    print("two-game ranked set, first start to set over: p50 %d ms  max %d ms  (n=%d)"
          % (statistics.median(walls), max(walls), len(walls)))


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with kq.Workspace("bench_match_set") as workspace:
        main(workspace, count)

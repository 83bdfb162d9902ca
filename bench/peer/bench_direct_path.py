#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Time from "start" to "ping_report" for two real launchers, on loopback and through the NAT
testbed's cone routers. Figures only; each round pairs two fresh launchers for a casual match.

    python3 bench/peer/bench_direct_path.py [rounds]     (as root, inside `unshare -n`)
"""
import statistics
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

ENV = {"KQ_AUTO_ACCEPT": "1", "KQ_LAUNCHER_NOFOCUS": "1"}


def one_round(ws, tag, testbed):
    if testbed:
        server = kq.Server(ws, name="srv_" + tag, netns=testbed.internet, listen=testbed.server_ip)
        homes = [testbed.homes[0].ns, testbed.homes[1].ns]
    else:
        server = kq.Server(ws, name="srv_" + tag, allow_same_machine=True)
        homes = [None, None]
    inst = kq.Installation(ws, "inst_" + tag)
    for instance in (1, 2):
        inst.write_settings({"name": "%s%d" % (tag[:8], instance), "ui_asked_version": "3.4.0"}, instance=instance)
    apps = [inst.start("--no-game", "--auto", "quick", instance=i + 1, server=server, env=ENV, netns=homes[i])
            for i in range(2)]
    try:
        server.transcript.wait("in", "ping_report", count=2, timeout=40)
        entries = server.transcript.entries()
        starts = {e["conn"]: e["ts"] for e in entries if e.get("dir") == "out" and e["msg"].get("t") == "start"}
        reports = {e["conn"]: e["ts"] for e in entries if e.get("dir") == "in" and e["msg"].get("t") == "ping_report"}
        return [reports[c] - starts[c] for c in reports if c in starts]
    finally:
        for app in apps:
            app.stop()
        server.stop()


def main(ws, rounds):
    figures = {}
    figures["loopback"] = [ms for r in range(rounds) for ms in one_round(ws, "loop%d" % r, None)]
    try:
        tb = kq.nat_testbed(ws, "cone")
    except unittest.SkipTest as why:
        print("NAT testbed skipped: %s" % why)
    else:
        try:
            figures["cone NAT"] = [ms for r in range(rounds) for ms in one_round(ws, "cone%d" % r, tb)]
        finally:
            tb.teardown()
    for name, values in figures.items():
        values.sort()
        print("start -> ping_report, %-9s n=%d  p50 %d ms  max %d ms  mean %.0f ms"
              % (name, len(values), statistics.median(values), values[-1], statistics.mean(values)))


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with kq.Workspace("bench_direct_path") as workspace:
        main(workspace, count)

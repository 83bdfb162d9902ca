#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The direct path between two real launchers, paired by the reference server for a casual
match ("--auto quick", "KQ_AUTO_ACCEPT"), without games (the path is opened before the game).

loopback: server and launchers in the test's namespace; both report the ping with "ok" true and
    the path is open (the opponent heard) within 2 s of "start".
cone: each launcher in its own home behind its own NAT router; "seen" names its router's public
    address and the hello arrives from the other router's public address.
same_router: both behind one router; each ends on the other's LAN address.
symmetric: routers that map every destination to a new port; after 15 s the match does not
    start, with the NAT diagnosis, and the server hears "ok" false.
"""
import re
import sys
import unittest
from datetime import datetime
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

ENV = {"KQ_AUTO_ACCEPT": "1", "KQ_LAUNCHER_NOFOCUS": "1"}
HEARD = re.compile(r"^(\d\d:\d\d:\d\d\.\d{3}) path: opponent heard from (\S+):(\d+)", re.M)
OPENED = re.compile(r"^(\d\d:\d\d:\d\d\.\d{3}) path: match (\S+) opened", re.M)
SEEN = re.compile(r"path: the server saw us at (\S+):(\d+)")
LAN_SWITCH = re.compile(r"path: switched to the LAN address (\S+):(\d+)")


def clock(text):
    return datetime.strptime(text, "%H:%M:%S.%f")


class DirectPathTest(unittest.TestCase):
    def pair(self, name, testbed=None, server_options=None):
        """Two launchers (instances 1 and 2, game ports 7000 and 7002) searching casual."""
        ws = kq.Workspace("path_" + name)
        self.addCleanup(ws.close)
        if testbed:
            tb = kq.nat_testbed(ws, testbed)
            self.addCleanup(tb.teardown)
            server = kq.Server(ws, netns=tb.internet, listen=tb.server_ip, **(server_options or {}))
            homes = [tb.homes[0].ns, tb.homes[1].ns]
        else:
            tb = None
            server = kq.Server(ws, allow_same_machine=True, **(server_options or {}))
            homes = [None, None]
        self.addCleanup(server.stop)
        inst = kq.Installation(ws, "inst_" + name)
        for instance in (1, 2):
            login = "%s%d" % (name.replace("_", "")[:10], instance)
            values = {"name": login, "ui_asked_version": "3.4.0"}
            if not tb:
                # On loopback with accounts; in the testbed as guests (the server's side of the
                # testbed is its own namespace).
                values["session"] = server.create_account(login, "secret-" + login, machine="pc-" + login)
                values["account"] = login
            inst.write_settings(values, instance=instance)
        apps = [inst.start("--no-game", "--auto", "quick", instance=i + 1, server=server, env=ENV, netns=homes[i])
                for i in range(2)]
        for app in apps:
            self.addCleanup(app.stop)
        return tb, server, apps

    def test_loopback_path_opens_within_two_seconds(self):
        _, server, apps = self.pair("loop")
        reports = server.transcript.wait("in", "ping_report", count=2, timeout=30, what="both ping reports")
        bodies = server.transcript.bodies("in", "ping_report")
        self.assertEqual(len({b["match_id"] for b in bodies}), 1, bodies)
        self.assertTrue(all(b["ok"] is True and isinstance(b["ms"], int) for b in bodies), bodies)
        del reports
        for app in apps:
            trace = app.inst.trace(app.instance)
            opened = OPENED.search(trace)
            heard = HEARD.search(trace)
            self.assertTrue(opened and heard, trace[-2000:])
            took = (clock(heard.group(1)) - clock(opened.group(1))).total_seconds()
            self.assertLess(took, 2.0, "the path took %.2f s" % took)
        server.transcript.wait("out", "go", count=2, timeout=30, what="both told to go")

    def test_cone_nat_hears_the_other_router(self):
        tb, server, apps = self.pair("cone", testbed="cone")
        server.transcript.wait("in", "ping_report", count=2, timeout=40, what="both ping reports")
        self.assertTrue(all(b["ok"] for b in server.transcript.bodies("in", "ping_report")))
        routers = [tb.routers[0].public_ip, tb.routers[1].public_ip]
        for index, app in enumerate(apps):
            app.wait_trace("path: opponent heard from", timeout=20)
            trace = app.inst.trace(app.instance)
            seen = SEEN.search(trace)
            self.assertTrue(seen, trace[-2000:])
            self.assertEqual(seen.group(1), routers[index])
            heard = HEARD.search(trace)
            self.assertEqual(heard.group(2), routers[1 - index], trace[-2000:])

    def test_same_router_ends_on_the_lan_address(self):
        tb, server, apps = self.pair("same_router", testbed="same_router")
        server.transcript.wait("in", "ping_report", count=2, timeout=40, what="both ping reports")
        peers = server.transcript.bodies("out", "peer")
        self.assertTrue(peers and all(p["same_nat"] for p in peers), peers)
        lan = [tb.homes[0].ip, tb.homes[1].ip]
        for index, app in enumerate(apps):
            trace = app.inst.trace(app.instance)
            heard = HEARD.search(trace)
            switched = LAN_SWITCH.search(trace)
            final = switched.group(1) if switched else heard.group(2)
            self.assertEqual(final, lan[1 - index], trace[-2000:])

    def test_symmetric_nat_fails_with_the_diagnosis(self):
        _, server, apps = self.pair("symmetric", testbed="symmetric")
        for app in apps:
            app.wait_trace("path: no path after 15 s", timeout=40)
            trace = app.inst.trace(app.instance)
            self.assertRegex(trace, r"path: no path after 15 s: .*(router|routers) change(s)? the game's port")
            self.assertNotIn("path: opponent heard", trace)
        server.transcript.wait("in", "ping_report", count=2, timeout=10, what="the failed reports")
        self.assertTrue(all(b["ok"] is False for b in server.transcript.bodies("in", "ping_report")))


if __name__ == "__main__":
    unittest.main()

# SPDX-License-Identifier: MIT
"""Hole punching through real NAT: the lobby server on the testbed's internet segment, two
launcher stand-ins in two homes behind nftables routers. They log in, get paired, punch the
server from their game ports, and hello each other at the candidates of "peer".

cone: each hears the other from the other router's public address, on the port the server saw.
same_router: "same_nat", and the LAN candidate carries the hellos.
symmetric: every destination gets its own public port, so the hellos never arrive.
"""
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402


class NatPunchTest(unittest.TestCase):
    def meet(self, variant, hold=3.0):
        """Runs the two stand-ins to their end in a fresh testbed of that variant."""
        ws = kq.Workspace("nat_" + variant)
        self.addCleanup(ws.close)
        testbed = kq.nat_testbed(ws, variant)
        self.addCleanup(testbed.teardown)
        self.testbed = testbed
        self.server = kq.Server(ws, netns=testbed.internet, listen=testbed.server_ip)
        echo = kq.UdpEcho(ws, testbed)
        ann = kq.PunchStandIn(ws, testbed, 0, self.server, "Ann", echo=echo, hold=hold)
        bob = kq.PunchStandIn(ws, testbed, 1, self.server, "Bob", echo=echo, hold=hold)
        ann.finish()
        bob.finish()
        return ann, bob

    def addresses(self, standin):
        return (standin.first("seen")["addr"], standin.first("echo")["addr"], standin.first("peer")["msg"],
                [e["from"] for e in standin.events("hi")])

    def test_cone_routers_let_the_hellos_through(self):
        ann, bob = self.meet("cone")
        ann_seen, ann_echo, ann_peer, ann_heard = self.addresses(ann)
        bob_seen, bob_echo, bob_peer, bob_heard = self.addresses(bob)
        routers = self.testbed.routers
        # The server names each side's own router, and the port survives the NAT.
        self.assertEqual(ann_seen, [routers[0].public_ip, 7000])
        self.assertEqual(bob_seen, [routers[1].public_ip, 7002])
        # One mapping per local port, whatever the destination.
        self.assertEqual((ann_echo, bob_echo), (ann_seen, bob_seen))
        self.assertEqual(ann_peer, {"t": "peer", "match_id": ann.first("start")["match_id"], "public": bob_seen,
                                    "local": [bob.home.ip, 7002], "same_nat": False})
        self.assertEqual(bob_peer["public"], ann_seen)
        self.assertEqual(bob_peer["local"], [ann.home.ip, 7000])
        self.assertEqual(ann_heard, [bob_seen])
        self.assertEqual(bob_heard, [ann_seen])
        stats = self.server.control({"cmd": "stats"})
        self.assertEqual((stats["udp_peer_sent"], stats["udp_bad"], stats["udp_unknown_token"]), (2, 0, 0))

    def test_same_router_uses_the_lan_address(self):
        ann, bob = self.meet("same_router")
        ann_seen, _, ann_peer, ann_heard = self.addresses(ann)
        bob_seen, _, bob_peer, bob_heard = self.addresses(bob)
        public = self.testbed.routers[0].public_ip
        self.assertEqual((ann_seen[0], bob_seen[0]), (public, public))
        self.assertTrue(ann_peer["same_nat"] and bob_peer["same_nat"])
        self.assertEqual(ann_peer["local"], [bob.home.ip, 7002])
        self.assertEqual(bob_peer["local"], [ann.home.ip, 7000])
        # The LAN candidate goes first and gets through.
        self.assertIn([bob.home.ip, 7002], ann_heard)
        self.assertIn([ann.home.ip, 7000], bob_heard)
        # The router also hairpins its public address: the hellos sent there arrive too, from
        # the router's LAN address with the sender's port.
        router_lan = self.testbed.routers[0].lan_ip
        self.assertEqual((ann_seen[1], bob_seen[1]), (7000, 7002))
        self.assertIn([router_lan, 7002], ann_heard)
        self.assertIn([router_lan, 7000], bob_heard)

    def test_symmetric_routers_defeat_punching(self):
        ann, bob = self.meet("symmetric")
        for me, other in ((ann, bob), (bob, ann)):
            seen, echo, peer, heard = self.addresses(me)
            self.assertEqual(seen[0], me.home.router.public_ip)
            # Another destination, another public port: the peer would have to answer a port
            # the router never opened for it.
            self.assertEqual(echo[0], seen[0])
            self.assertNotEqual(echo[1], seen[1])
            self.assertEqual(peer["public"], other.first("seen")["addr"])
            self.assertEqual(heard, [])


class NatTestbedShapeTest(unittest.TestCase):
    """The testbed itself: cut off from the test's own network, and gone after teardown."""

    def test_isolated_and_cleaned_up(self):
        ws = kq.Workspace("nat_shape")
        self.addCleanup(ws.close)
        # A namespace left by a run that crashed (its pid cannot exist) goes at the next build.
        stale = "kqnat-999999999-1-inet"
        subprocess.run(["ip", "netns", "add", stale], capture_output=True)
        with kq.nat_testbed(ws, "cone") as testbed:
            names = testbed.namespaces
            self.assertNotIn(stale, netns_list())
            self.assertEqual(len(names), 5)
            self.assertTrue(set(names) <= set(netns_list()))
            for ns in names:
                links = testbed.run(ns, ["ip", "-d", "link"]).stdout
                # Every veth's other end sits in a namespace of this testbed.
                for peer in re.findall(r"link-netns (\S+)", links):
                    self.assertIn(peer, names)
                routes = testbed.run(ns, ["ip", "route"]).stdout
                defaults = [line for line in routes.splitlines() if line.startswith("default")]
                if ns in [home.ns for home in testbed.homes]:
                    self.assertEqual(len(defaults), 1)
                    self.assertRegex(defaults[0], r"^default via 192\.168\.[12]\.1 ")
                else:
                    self.assertEqual(defaults, [], ns)
            # A router's LAN is out of reach from the internet segment.
            reach = testbed.run(testbed.internet, ["ip", "route", "get", testbed.homes[0].ip], check=False)
            self.assertNotEqual(reach.returncode, 0)
        self.assertFalse(set(names) & set(netns_list()))

        # Also after an exception inside the block.
        with self.assertRaises(ZeroDivisionError):
            with kq.nat_testbed(ws, "symmetric") as testbed:
                names = testbed.namespaces
                1 / 0
        self.assertFalse(set(names) & set(netns_list()))


def netns_list():
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    return [line.split()[0] for line in listed.splitlines() if line.strip()]


if __name__ == "__main__":
    unittest.main()

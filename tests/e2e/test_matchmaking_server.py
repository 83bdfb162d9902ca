# SPDX-License-Identifier: MIT
"""Matchmaking on the real server program over TLS, driven by hand-made clients: the control
channel's switches, a casual pairing through the offer to "go", and the transcript of it."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402


class MatchmakingServerTest(unittest.TestCase):
    def setUp(self):
        self.ws = kq.Workspace("matchmaking")
        self.server = kq.Server(self.ws)
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        self.ws.close()

    def player(self, name, side):
        client = self.server.client()
        self.clients.append(client)
        self.assertEqual(client.hello("pc-" + name)["t"], "welcome")
        client.send({"t": "guest", "name": name})
        self.assertEqual(client.receive()["t"], "account")
        client.send({"t": "profile", "char": 3, "costume": 0, "custom": "", "side": side, "region": "EU",
                     "region_lock": False, "strict": False, "wifi": False, "no_wifi": False, "voice": False})
        return client

    def kinds(self, client, n):
        return [client.receive()["t"] for _ in range(n)]

    def test_pairing_offer_and_go_with_the_switches(self):
        answer = self.server.matchmaking()
        self.assertEqual((answer["ping_gate"], answer["answer_offers"], answer["punches"]), (True, True, True))
        ann, bob = self.player("Ann", 1), self.player("Bob", 2)
        ann.send({"t": "quick", "wifi": False, "voice": False})
        self.assertEqual(ann.receive(), {"t": "queued", "ranked": False})
        bob.send({"t": "quick", "wifi": False, "voice": False})
        self.assertEqual(self.kinds(bob, 2), ["queued", "lobby"])
        start = bob.receive()
        self.assertEqual((start["t"], start["role"], start["udp_port"]), ("start", 2, self.server.udp_port))
        match_id = start["match_id"]
        self.assertEqual(self.kinds(ann, 2), ["lobby", "start"])
        stats = self.server.control({"cmd": "stats"})
        self.assertEqual((stats["pairings"], stats["queued_casual"]), (1, 0))
        # The offer waits for both ping reports.
        for client, ms in ((ann, 31), (bob, 27)):
            client.send({"t": "ping_report", "match_id": match_id, "ms": ms, "ok": True})
        for client in (ann, bob):
            confirm = client.receive()
            self.assertEqual((confirm["t"], confirm["match_id"], confirm["ping"], confirm["seconds"]),
                             ("confirm", match_id, 31, 15))
        ann.send({"t": "accept", "match_id": match_id, "yes": True})
        self.assertEqual(bob.receive(), {"t": "accepted", "match_id": match_id})
        bob.send({"t": "accept", "match_id": match_id, "yes": True})
        self.assertEqual(self.kinds(ann, 2), ["accepted", "go"])
        self.assertEqual(bob.receive(), {"t": "go", "match_id": match_id, "ping": 31})
        transcript = self.server.transcript
        self.assertEqual(len([m for m in transcript.bodies("out", "go") if m["match_id"] == match_id]), 2)

        # Without the gate and without answers: the offer comes at once and stays unanswered.
        answer = self.server.matchmaking(ping_gate=False, answer_offers=False)
        self.assertEqual((answer["ping_gate"], answer["answer_offers"]), (False, False))
        cid, dan = self.player("Cid", 1), self.player("Dan", 2)
        cid.send({"t": "quick"})
        dan.send({"t": "quick"})
        self.assertEqual(self.kinds(cid, 4), ["queued", "lobby", "start", "confirm"])
        self.assertEqual(self.kinds(dan, 3), ["queued", "lobby", "start"])
        offer = dan.receive()
        dan.send({"t": "accept", "match_id": offer["match_id"], "yes": True})
        cid.send({"t": "ping"})
        self.assertEqual(cid.receive()["t"], "pong")
        self.assertEqual(transcript.count("out", "accepted"), 2)


if __name__ == "__main__":
    unittest.main()

# SPDX-License-Identifier: MIT
"""A ranked set on the real server program over TLS, driven by hand-made clients: two games
reported by both sides, the score and the next game without an offer, the ratings the players
are told and the ones the database keeps (read back on the control channel), the match history,
and the transcript of it all. Then a casual set that ends when a player leaves in mid-game."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402


class SetPlayServerTest(unittest.TestCase):
    def setUp(self):
        self.ws = kq.Workspace("set_play")
        self.server = kq.Server(self.ws)
        self.clients = []
        # Both players run on this machine.
        self.assertTrue(self.server.control({"cmd": "same_machine", "allow": True})["ok"])

    def tearDown(self):
        for client in self.clients:
            client.close()
        self.ws.close()

    def player(self, name, account):
        client = self.server.client()
        self.clients.append(client)
        self.assertEqual(client.hello("pc-" + name)["t"], "welcome")
        if account:
            client.send({"t": "register", "name": name, "password": "secret-" + name})
        else:
            client.send({"t": "guest", "name": name})
        self.assertEqual(client.receive()["t"], "account")
        client.send({"t": "profile", "char": 3, "costume": 0, "custom": "", "side": 0, "region": "EU",
                     "region_lock": False, "strict": False, "wifi": False, "no_wifi": False, "voice": False})
        return client

    def next_of(self, client, kind):
        message = client.receive()
        self.assertEqual(message.get("t"), kind, message)
        return message

    def to_go(self, ann, bob, ranked):
        """Pairs the two through the offer; returns (p1, p2, match id)."""
        quick = {"t": "quick", "ranked": True} if ranked else {"t": "quick"}
        ann.send(quick)
        self.next_of(ann, "queued")
        bob.send(quick)
        self.next_of(bob, "queued")
        starts = {}
        for client in (ann, bob):
            self.next_of(client, "lobby")
            starts[client] = self.next_of(client, "start")
        match_id = starts[ann]["match_id"]
        for client in (ann, bob):
            client.send({"t": "ping_report", "match_id": match_id, "ms": 20, "ok": True})
        for client in (ann, bob):
            self.next_of(client, "confirm")
        ann.send({"t": "accept", "match_id": match_id, "yes": True})
        self.next_of(bob, "accepted")
        bob.send({"t": "accept", "match_id": match_id, "yes": True})
        self.next_of(ann, "accepted")
        for client in (ann, bob):
            self.assertEqual(self.next_of(client, "go")["match_id"], match_id)
            client.send({"t": "playing", "match_id": match_id})
        return (ann, bob, match_id) if starts[ann]["role"] == 1 else (bob, ann, match_id)

    def report(self, p1, p2, match_id, winner):
        for client in (p1, p2):
            client.send({"t": "result", "match_id": match_id, "winner": winner, "slow": 0, "lag": 0,
                         "behind": 0, "ping": 20})

    def account(self, name):
        return self.server.control({"cmd": "account", "name": name})["account"]

    def test_ranked_set_two_nil(self):
        ann, bob = self.player("Ann", True), self.player("Bob", True)
        p1, p2, match_id = self.to_go(ann, bob, True)
        names = {ann: "Ann", bob: "Bob"}
        self.report(p1, p2, match_id, 1)
        r1, r2 = self.next_of(p1, "rated"), self.next_of(p2, "rated")
        self.assertEqual((r1["elo_delta"], r1["elo"], r1["set"]), (16, 516, [1, 0]))
        self.assertEqual((r2["elo_delta"], r2["elo"], r2["quit"], r2["left"]), (-16, 484, 0, 0))
        for client in (p1, p2):
            score = self.next_of(client, "set")
            self.assertEqual((score["wins"], score["target"], score["next_seconds"]), ([1, 0], 2, 30))
            client.send({"t": "ready", "local_ip": "192.168.1.9", "local_port": 7000, "state": "",
                         "random_stage": False, "rematch": True})
        starts = [self.next_of(client, "start") for client in (p1, p2)]
        second_id = starts[0]["match_id"]
        self.assertNotEqual(second_id, match_id)
        self.assertEqual([s["role"] for s in starts], [1, 2])
        for client in (p1, p2):
            client.send({"t": "ping_report", "match_id": second_id, "ms": 20, "ok": True})
        for client in (p1, p2):
            self.assertEqual(self.next_of(client, "go")["match_id"], second_id)
        self.report(p1, p2, second_id, 1)
        r1 = self.next_of(p1, "rated")
        self.assertEqual(r1["set"], [2, 0])
        delta = r1["elo_delta"]
        self.assertEqual(self.next_of(p2, "rated")["elo_delta"], -delta)
        for client in (p1, p2):
            over = self.next_of(client, "set_over")
            self.assertEqual((over["why"], over["winner"], over["loser"]), ("done", names[p1], names[p2]))
        stored = self.account(names[p1])
        self.assertEqual((stored["elo"], stored["games"], stored["wins"]), (516 + delta, 2, 2))
        self.assertEqual(self.account(names[p2])["elo"], 484 - delta)
        rows = self.server.control({"cmd": "history", "n": 5})["rows"]
        self.assertEqual([r["match_id"] for r in rows], [second_id, match_id])
        self.assertEqual((rows[1]["p1_delta"], rows[1]["p2_delta"], rows[1]["reason"]), (16, -16, "result"))
        transcript = self.server.transcript
        transcript.wait("out", "set_over", count=2)
        self.assertEqual(transcript.count("in", "result"), 4)
        self.assertEqual(transcript.count("out", "rated"), 4)
        self.assertEqual(transcript.count("out", "set"), 2)

    def test_casual_set_ends_when_a_player_leaves_mid_game(self):
        cid, dan = self.player("Cid", False), self.player("Dan", False)
        p1, p2, match_id = self.to_go(cid, dan, False)
        self.report(p1, p2, match_id, 2)
        for client in (p1, p2):
            self.assertEqual(self.next_of(client, "set")["target"], 0)
            client.send({"t": "ready", "rematch": True, "state": ""})
        second_id = self.next_of(p1, "start")["match_id"]
        self.next_of(p2, "start")
        for client in (p1, p2):
            client.send({"t": "ping_report", "match_id": second_id, "ms": 20, "ok": True})
        for client in (p1, p2):
            self.next_of(client, "go")
        p2.send({"t": "leave"})
        over = self.next_of(p1, "set_over")
        self.assertEqual(over["why"], "quit")
        self.assertEqual(self.next_of(p2, "set_over")["loser"], over["loser"])
        self.assertEqual(self.next_of(p2, "left")["reason"], "left")
        rows = self.server.control({"cmd": "history", "n": 1})["rows"]
        self.assertEqual((rows[0]["reason"], rows[0]["winner"], rows[0]["ranked"]), ("quit", 1, False))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A full ranked set between two real launchers and two stand-in games, unattended, from an
installation whose path holds a blank; then the ways a set goes wrong.

- The ranked road: "--auto quick", "KQ_AUTO_RANKED", "KQ_AUTO_ACCEPT" and "--auto-rematch 1".
  Player 1 wins every round (the stand-in's switch), so the set ends 2-0 after one rematch in
  the running games. The transcript shows both results per game, "rated" with opposite deltas,
  "set" and "set_over"; the server's stored ratings moved by the same amount in opposite
  directions; both games are back at their hold; both launchers show the start page with the
  rating line.
- The opponent's game dies mid-fight: its launcher reports the forfeit and the set is over.
- The path never opens (the server ignores punches): after 15 s the match did not start and both
  launchers search again.
- One side leaves after the result: the set is over for the other with "left".
"""
import os
import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import Page  # noqa: E402

BASE_ENV = {
    "KQ_AUTO_RANKED": "1",
    "KQ_AUTO_ACCEPT": "1",
    "KQ_LAUNCHER_NOFOCUS": "1",
    # Short fights: one round to win, short rounds, a short result screen, and the automatic
    # rematch a second after the result instead of eight.
    "KQ_ROUNDS": "1",
    "KQ_STANDIN_ROUND_MS": "400",
    "KQ_STANDIN_RESULT_MS": "1500",
    "KQ_TEST_REMATCH_TICKS": "10",
}


RATING_LINE = re.compile(r"Set \d – \d   ·   MMR [+-]\d+ \(\d+\)")


class RankedSetTest(unittest.TestCase):
    def setUp(self):
        self.ws = kq.Workspace("ranked_set_" + self._testMethodName)
        # "KQ_E2E_KEEP" leaves the scenario's folder (transcript, traces, game logs) for a person.
        self.addCleanup(lambda: self.ws.close(keep=bool(os.environ.get("KQ_E2E_KEEP"))))
        self.server = kq.Server(self.ws, allow_same_machine=True)
        self.addCleanup(self.server.stop)
        self.inst = kq.Installation(self.ws, "inst", game=True, root_name="My Games")
        self.names = []
        for instance in (1, 2):
            name = "Set%s%d" % (self._testMethodName[5:9].capitalize(), instance)
            token = self.server.create_account(name, "secret-" + name, machine="pc-" + name)
            self.inst.write_settings({"session": token, "account": name, "ui_asked_version": "3.4.0"},
                                     instance=instance)
            self.names.append(name)

    def launch(self, instance, *args, **env):
        values = dict(BASE_ENV)
        values.update(env)
        app = self.inst.start("--auto", "quick", *args, instance=instance, server=self.server, env=values, nav=True)
        self.addCleanup(app.stop)
        return app

    def rating(self, name):
        return self.server.control({"cmd": "account", "name": name})["account"]["elo"]

    def test_ranked_road(self):
        before = [self.rating(n) for n in self.names]
        a = self.launch(1, "--auto-rematch", "1", KQ_STANDIN_WINNER="1")
        b = self.launch(2, "--auto-rematch", "1")
        t = self.server.transcript
        # The match card with the result of the set's last game, for a person to look at.
        a.wait_trace("match: set over", timeout=150)
        a.shot(kq.SHOTS / "set" / "match_card_set_over.png")
        t.wait("out", "set_over", count=2, timeout=150, what="the end of the set for both")

        results = t.bodies("in", "result")
        games = sorted({r["match_id"] for r in results})
        self.assertEqual(len(games), 2, results)
        for game in games:
            self.assertEqual([r["winner"] for r in results if r["match_id"] == game], [1, 1])
        rated = t.bodies("out", "rated")
        self.assertEqual(len(rated), 4, rated)
        for first, second in zip(rated[0::2], rated[1::2]):
            self.assertEqual(first["elo_delta"], -second["elo_delta"])
            self.assertNotEqual(first["elo_delta"], 0)
        self.assertTrue(t.bodies("out", "set"))
        overs = t.bodies("out", "set_over")
        self.assertEqual({o["why"] for o in overs}, {"done"})
        # Player 1 of the pairing won every round.
        winner = t.bodies("out", "start")[0]["p1"]["name"]
        self.assertEqual({o["winner"] for o in overs}, {winner})

        after = [self.rating(n) for n in self.names]
        w = self.names.index(winner)
        gained, lost = after[w] - before[w], after[1 - w] - before[1 - w]
        self.assertGreater(gained, 0)
        self.assertEqual(gained, -lost)

        # One game process each played both games of the set, and is back at its hold.
        for app in (a, b):
            app.wait_trace("match: parked and left", timeout=30)
            app.wait_until(lambda app=app: "state ready" in kq.read_text(app.run_dir / "status.txt"),
                           "the game back at its hold", 30)
            self.assertEqual(app.traced("session rematch: rematch"), 1)
            app.dump_until(lambda s: s.get("page") == Page.RANKED and
                           any(RATING_LINE.search(text) for text in s.texts("label", "page")),
                           "the start page with the rating line", timeout=30)
            app.shot(kq.SHOTS / "set" / ("start_page_after_set_%d.png" % app.instance))
        # The spectator output went to the run folder under the path with the blank.
        start = [line for line in kq.read_text(a.run_dir / "cmd_log.txt").splitlines() if " start " in line]
        self.assertTrue(start and "My Games" in start[0], start)

    def test_opponent_game_dies_mid_fight(self):
        self.launch(1, "--auto-rematch", "1", KQ_STANDIN_WINNER="1", KQ_STANDIN_ROUND_MS="4000")
        self.launch(2, "--auto-rematch", "1", KQ_STANDIN_ROUND_MS="4000", KQ_STANDIN_DROP="exit",
                    KQ_STANDIN_DROP_AT_FRAME="60")
        t = self.server.transcript
        t.wait("in", "forfeit", timeout=90, what="the forfeit of the dead game")
        t.wait("out", "set_over", count=2, timeout=60, what="the set over after the forfeit")
        self.assertEqual({o["why"] for o in t.bodies("out", "set_over")}, {"quit"})
        rated = t.bodies("out", "rated")
        self.assertEqual(sorted(r["quit"] for r in rated), [1, 2], rated)

    def test_path_never_opens(self):
        self.server.matchmaking(punches=False)
        a = self.launch(1)
        b = self.launch(2)
        for app in (a, b):
            app.wait_trace("match: did not start", timeout=60)
        # Both search again by themselves.
        t = self.server.transcript
        t.wait("in", "quick", count=4, timeout=30, what="both searching again")
        self.assertFalse(t.bodies("out", "go"))

    def test_one_side_leaves_after_the_result(self):
        self.launch(1, KQ_STANDIN_WINNER="1")
        self.launch(2, KQ_TEST_LEAVE_AFTER="2")
        t = self.server.transcript
        t.wait("in", "result", count=2, timeout=90, what="the first game's results")
        t.wait("out", "set_over", count=1, timeout=60, what="the set over after leaving")
        overs = t.bodies("out", "set_over")
        self.assertIn("left", {o["why"] for o in overs}, overs)


if __name__ == "__main__":
    unittest.main()

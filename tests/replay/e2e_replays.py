#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Replays end to end: two launchers with stand-in games play a ranked set of three games in one
game process each (session rematches); instance 1 keeps one replay per game, and plays the
newest back; hand-made hostile replays are refused without a word reaching the game.

- The set: player 1 wins game 1, player 2 game 2, player 1 game 3 ("KQ_STANDIN_WINNERS"), each
  game 630 frames long (over the 600 a replay needs). Instance 1's "replays" gains exactly three
  files, with version bytes 1, 2, 2; the replay tool reads each whole; the run log names each.
- "--auto-replay": the newest replay (the third game) is written into "replay_in.bin" and the
  command file gets exactly its watch start; the stand-in plays it to its end record and the
  game comes back to its hold.
- A replay whose "params" carries a line break, one with a key the match parameters do not
  have, one with a malformed "zelt" and one whose frames claim 4 GiB: each is refused as damaged,
  no watch start is written and the parked game keeps its hold.
- A viewer who ends the replay in the game: "Replay ended." and the parked game starts again.
- The replay list on the Profile page at 1366x768 (under Xvfb): starred replays first, rows as
  plain text, "Show more", the two-step delete, and no layout faults.
"""
import os
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

BASE_ENV = {
    "KQ_AUTO_RANKED": "1",
    "KQ_AUTO_ACCEPT": "1",
    "KQ_LAUNCHER_NOFOCUS": "1",
    # One round a game of 630 frames, played at 4 ms a frame; a short result screen and a quick
    # automatic rematch.
    "KQ_ROUNDS": "1",
    "KQ_STANDIN_ROUND_MS": "10500",
    "KQ_STANDIN_FRAME_MS": "4",
    "KQ_STANDIN_RESULT_MS": "1500",
    "KQ_TEST_REMATCH_TICKS": "10",
}

PARAMS = " seed=42 char1=10 char2=11 rounds=1 name1=616e6e name2=626f62 rank1=0 rank2=0 tag1=0 tag2=0 " \
         "health=plus1 mode=versus"


def watch_starts(app):
    return [line.split("] ", 1)[-1] for line in kq.read_text(app.run_dir / "cmd_log.txt").splitlines()
            if "start watch=" in line]


def expected_watch_start(app, header):
    command = "start watch=%s replay=1 replayside=%s%s" % (
        kq.command_value(str(app.run_dir / "replay_in.bin")), "2" if header.get("side") == 2 else "1",
        header["params"])
    if "join" in header:
        command += " replayjoin=%d replaylcg=%d replaycrt=%d" % (header["join"], header["lcg"], header["crt"])
    if "zelt" in header:
        command += " replayzelt=" + header["zelt"]
    return command


class ReplaysTest(unittest.TestCase):
    def setUp(self):
        self.ws = kq.Workspace("replays_" + self._testMethodName)
        self.addCleanup(lambda: self.ws.close(keep=bool(os.environ.get("KQ_E2E_KEEP"))))
        self.server = kq.Server(self.ws, allow_same_machine=True)
        self.addCleanup(self.server.stop)
        self.inst = kq.Installation(self.ws, "inst", game=True, root_name="My Games")
        for instance in (1, 2):
            name = "Rep%s%d" % (self._testMethodName[5:9].capitalize(), instance)
            token = self.server.create_account(name, "secret-" + name, machine="pc-" + name)
            self.inst.write_settings({"session": token, "account": name, "ui_asked_version": "3.4.0"},
                                     instance=instance)

    def launch(self, instance, *args, **env):
        values = dict(BASE_ENV)
        values.update(env)
        app = self.inst.start(*args, instance=instance, server=self.server, env=values)
        self.addCleanup(app.stop)
        return app

    def parked(self, app, timeout=30):
        app.wait_until(lambda: "state ready" in kq.read_text(app.run_dir / "status.txt"), "the game at its hold",
                       timeout)

    def test_three_game_set_then_the_newest_plays_back(self):
        a = self.launch(1, "--auto", "quick", "--auto-rematch", "2", KQ_STANDIN_WINNERS="1,2,1")
        b = self.launch(2, "--auto", "quick", "--auto-rematch", "2")
        t = self.server.transcript
        t.wait("out", "set_over", count=2, timeout=240, what="the end of the set for both")
        results = t.bodies("in", "result")
        self.assertEqual(len({r["match_id"] for r in results}), 3, results)
        a.wait_trace("replay saved: ", count=3, timeout=60)
        for app in (a, b):
            app.wait_trace("match: parked and left", timeout=30)
            self.assertEqual(app.traced("session rematch: rematch"), 2)

        files = kq.replay_files(self.inst)
        self.assertEqual(len(files), 3, files)
        replays = [kq.read_replay(f) for f in files]
        by_match = sorted(zip(replays, files), key=lambda pair: pair[0].header.get("match", 1))
        self.assertEqual([r.version for r, _ in by_match], [1, 2, 2])
        self.assertEqual([r.header.get("match") for r, _ in by_match], [None, 2, 3])
        self.assertTrue(by_match[1][1].name.endswith("_m2.kqr") and by_match[2][1].name.endswith("_m3.kqr"))
        side = by_match[0][0].header["side"]
        self.assertEqual([r.header["winner"] for r, _ in by_match], [1, 2, 1])
        self.assertIn(side, (1, 2))
        run_log = a.run_log()
        for number, (replay, path) in enumerate(by_match, 1):
            self.assertGreaterEqual(replay.header["frames"], 600)
            self.assertEqual(replay.frames[-28:], kq.END_RECORD)
            self.assertIn("replay saved: %s (match %d, %d frames)" % (path.name, number, replay.header["frames"]),
                          run_log)
            if number > 1:
                self.assertGreater(replay.header["join"], 0)
                self.assertIn(" seed=", replay.header["params"])
            status, out = kq.replay_tool(path)
            self.assertEqual(status, 0, out)
            self.assertIn("version: %d" % replay.version, out)
            self.assertIn("frames: %d records" % (len(replay.frames) // 28), out)
            self.assertIn("check: ok", out)
        # The parameters of every game carry the recording's seed.
        seeds = {r.header["params"].split(" seed=")[1].split()[0] for r, _ in by_match}
        self.assertEqual(len(seeds), 1, seeds)

        # Playback of the newest file by the next start of instance 1.
        a.stop()
        b.stop()
        newest = max(files, key=lambda p: p.name)
        header = kq.read_replay(newest).header
        c = self.launch(1, "--auto-replay")
        c.wait_trace("replay: " + newest.name, timeout=60)
        c.wait_until(lambda: c.logged("replay: played"), "the replay played to its end", 60)
        self.assertEqual(watch_starts(c), [expected_watch_start(c, header)])
        self.assertIn("replay: played %d frames to the end\n" % (len(kq.read_replay(newest).frames) // 28 - 1),
                      c.run_log())
        self.assertEqual((c.run_dir / "replay_in.bin").read_bytes(), kq.read_replay(newest).frames)
        c.wait_trace("watching ended: parked", timeout=30)
        self.parked(c)
        self.assertEqual(c.traced("replay: plays differently"), 0)

    def test_hostile_replays_are_refused(self):
        good = {"version": "3.4.0", "build": "x", "t": 1700000000, "params": PARAMS, "side": 1, "winner": 1,
                "p1": {"name": "ann", "char": 3, "costume": 0}, "p2": {"name": "bob", "char": 50, "costume": 0},
                "ranked": True, "stage": -1, "frames": 700}
        cases = {
            "line break": (1, dict(good, params=PARAMS + "\nquit"), None),
            "foreign key": (1, dict(good, params=PARAMS + " specout=/tmp/x watch=/etc/passwd"), None),
            "bad zelt": (2, dict(good, join=5, lcg=1, crt=2, zelt="zz" * 36), None),
            "giant size": (1, good, 0xFFFFFFF0),
        }
        for number, (name, (version, header, claimed)) in enumerate(cases.items()):
            with self.subTest(name):
                path = self.inst.root / "replays" / ("2030-01-01_00-00-%02d_a_vs_b.kqr" % number)
                kq.write_replay(path, version, header, kq.frame_records(700), claimed_frames=claimed)
                app = self.launch(1, "--auto-replay")
                app.wait_trace("replay: %s is damaged" % path.name, timeout=60)
                pid = app.game_pid()
                time.sleep(0.5)
                self.assertEqual(watch_starts(app), [])
                self.assertFalse((app.run_dir / "replay_in.bin").exists())
                self.parked(app, 5)
                self.assertEqual(app.game_pid(), pid)
                status, out = kq.replay_tool(path)
                self.assertEqual(status, 1, out)
                self.assertIn("check: damaged", out)
                app.stop()
                path.unlink()

    def test_the_viewer_ends_the_replay(self):
        header = {"version": "3.4.0", "build": "x", "t": 1700000000, "params": PARAMS, "side": 2, "winner": 2,
                  "p1": {"name": "ann", "char": 3}, "p2": {"name": "bob", "char": 4}, "ranked": False,
                  "stage": 2, "frames": 5000}
        kq.write_replay(self.inst.root / "replays" / "2030-01-01_00-00-00_ann_vs_bob.kqr", 1, header,
                        kq.frame_records(5000))
        app = self.launch(1, "--auto-replay", KQ_STANDIN_WATCH="quit", KQ_STANDIN_WATCH_SPEED="1")
        app.wait_trace("watching stopped: replay ended by the viewer", timeout=60)
        app.wait_trace("game: parked game at its hold", count=2, timeout=60)
        self.assertIn("ends the game: replay ended by the viewer", app.run_log())
        # The stand-in's frames carry checksums of another seed: it says the replay differs.
        self.assertEqual(app.traced("replay: plays differently from the recording"), 1)

    def test_replay_list_at_1366x768(self):
        display = kq.xvfb_display(self.ws, "1366x768x24")
        if display is None:
            self.skipTest("Xvfb is not available")
        base = {"version": "3.4.0", "build": "x", "params": PARAMS, "side": 1, "ranked": True, "stage": -1,
                "frames": 700, "p1": {"name": "me", "char": 0}, "p2": {"name": "Opponent", "char": 42}}
        folder = self.inst.root / "replays"
        for i in range(34):
            kq.write_replay(folder / ("2030-01-01_00-%02d-00_me_vs_Opponent.kqr" % i), 1,
                            dict(base, t=1700000000 + 60 * i, winner=i % 3), kq.frame_records(3))
        # A starred replay, recorded with another build, whose texts look like markup.
        kq.write_replay(folder / "kept" / "2020-01-01_00-00-00_me_vs_x.kqr", 1,
                        dict(base, t=1600000000, winner=-1, version="<b>9</b>", ranked=False,
                             p2={"name": "<i>Evil</i>\u0007", "char": -4}), kq.frame_records(3))
        env = dict(display, KQ_LAUNCHER_UI="classic")
        app = self.inst.start("--no-game", instance=1, server=self.server, env=env, nav=True)
        self.addCleanup(app.stop)
        app.dump_until(lambda s: s.get("page") == kq.Page.RANKED, "the first page", timeout=60)
        app.send("click pill")
        shown = app.dump_until(lambda s: s.get("page") == kq.Page.PROFILE and "Show more (5)" in s.texts("button"),
                               "the replay list", timeout=30)
        labels = shown.texts("label")
        self.assertIn("vs <i>Evil</i>", labels)
        self.assertIn("v<b>9</b>", labels)
        self.assertIn("Fighter 01  vs  ?", labels)
        self.assertIn("FOR FUN", labels)
        self.assertEqual(shown.texts("button").count("Play"), 30)
        self.assertEqual(shown.texts("button").count("★"), 1)
        self.assertEqual(shown.layout_faults(), [])
        app.shot(kq.SHOTS / "replays" / "replay_list_1366x768.png")

        app.send("click replayMore")
        shown = app.dump_until(lambda s: s.texts("button").count("Play") == 35, "all 35 rows", timeout=30)
        self.assertEqual(shown.layout_faults(), [])
        # Delete asks once more, then the starred (first) row's file goes.
        app.send("click replayDelete")
        app.dump_until(lambda s: "Sure?" in s.texts("button"), "the delete asking again", timeout=30)
        app.send("click replayDelete")
        app.wait_until(lambda: not kq.replay_files(self.inst, kept=True), "the starred replay deleted", 30)
        self.assertEqual(len(kq.replay_files(self.inst)), 34)


if __name__ == "__main__":
    unittest.main()

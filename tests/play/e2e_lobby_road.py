#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lobbies between real launchers and stand-in games, driven by the scripted input.

- The lobby road: launcher A (classic) creates a private lobby and reads its code from the lobby
  room page. Launcher B (console) finds it in the list, tries a wrong code through the private
  lobby's dialog, then the right one typed in lower case with blanks. A third launcher joining
  the full lobby by code gets its error. Both press Ready and play a first-to-2 set; both leave.
  The transcript and both traces show it, the code never reaches a trace or a game's run log,
  and the server's lobby is gone afterwards.
- The host leaves in the middle of the set: the set ends for the guest, who is told the host
  left.
- The lobby pages and the match card in both styles, in the states the scripted input can set
  ("found", "connecting", "result", "resultover", "failed"), for a person to look at.
"""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import Page  # noqa: E402

SHOTS = kq.SHOTS / "lobby"

BASE_ENV = {
    "KQ_LAUNCHER_NOFOCUS": "1",
    "KQ_ROUNDS": "1",
    "KQ_STANDIN_ROUND_MS": "400",
    "KQ_STANDIN_RESULT_MS": "1500",
    "KQ_TEST_REMATCH_TICKS": "10",
}


class LobbyRoadTest(unittest.TestCase):
    def setUp(self):
        self.ws = kq.Workspace("lobby_" + self._testMethodName)
        self.addCleanup(lambda: self.ws.close(keep=bool(os.environ.get("KQ_E2E_KEEP"))))
        self.server = kq.Server(self.ws, allow_same_machine=True)
        self.addCleanup(self.server.stop)
        self.inst = kq.Installation(self.ws, "inst", game=True)
        self.names = []
        for instance in (1, 2, 3):
            name = "Lob%s%d" % (self._testMethodName[5:9].capitalize(), instance)
            token = self.server.create_account(name, "secret-" + name, machine="pc-" + name)
            self.inst.write_settings({"session": token, "account": name, "ui_asked_version": "3.4.0",
                                      "show_private_lobbies_222": "true"}, instance=instance)
            self.names.append(name)

    def launch(self, instance, style, *args, **env):
        values = dict(BASE_ENV)
        values["KQ_LAUNCHER_UI"] = style
        values.update(env)
        app = self.inst.start(*args, instance=instance, server=self.server, env=values, nav=True)
        self.addCleanup(app.stop)
        app.wait_trace("server: account", timeout=60)
        return app

    def lobbies_open(self):
        return self.server.control({"cmd": "stats"}).get("lobbies", -1)

    def open_lobby_page(self, app):
        app.send("state lobby")
        return app.dump_until(lambda s: s.get("page") == Page.LOBBIES, "the lobbies page", timeout=30)

    def create_lobby(self, app, private):
        self.open_lobby_page(app)
        if private:
            app.send("pick lobbyVisibility Private – code only")
        app.send("pick lobbyFirstTo FT2", "click lobbyCreate")
        screen = app.dump_until(lambda s: s.get("page") == Page.LOBBY_ROOM and s.label("lobbyCode"),
                                "the lobby room with its code", timeout=30)
        return screen.label("lobbyCode")

    def join_from_list(self, app):
        """Waits until the list shows a lobby to join (refreshing it), then presses its Join."""
        def listed(screen):
            if screen.button("lobbyJoin0"):
                return True
            app.send("click lobbyRefresh")
            return False
        app.dump_until(listed, "a lobby to join in the list", timeout=40, pause=1.0)
        app.send("click lobbyJoin0")

    def test_lobby_road(self):
        t = self.server.transcript
        a = self.launch(1, "classic", "--auto-rematch", "1", KQ_STANDIN_WINNER="1")
        b = self.launch(2, "console", "--auto-rematch", "1")
        code = self.create_lobby(a, private=True)
        self.assertRegex(code, r"^[A-HJ-NP-Z2-9]{6}$")
        a.shot(SHOTS / "classic_lobby_room_waiting.png")
        create = t.bodies("in", "create")[-1]
        self.assertEqual((create["public"], create["ranked"], create["mode"]), (False, False, "versus"))

        # B: the list, the dialog with a wrong code, then the right one.
        screen = self.open_lobby_page(b)
        b.shot(SHOTS / "console_lobby_list.png")
        self.join_from_list(b)
        b.dump_until(lambda s: s.get("sheet_title", "") or any("private" in x for x in s.texts("label")),
                     "the private lobby's code dialog", timeout=20)
        b.shot(SHOTS / "console_private_code_dialog.png")
        b.send("type WRONG9", "click lobbyCodeJoin")
        b.dump_until(lambda s: "Wrong code for this private lobby." in s.texts("label"),
                     "the wrong code's text", timeout=20)
        b.shot(SHOTS / "console_wrong_code.png")
        joins = t.bodies("in", "join")
        self.assertEqual(joins[-1].get("code"), "WRONG9")
        b.send("key esc", "key esc")
        self.join_from_list(b)
        b.send("type   %s " % code.lower(), "click lobbyCodeJoin")
        b.dump_until(lambda s: s.get("page") == Page.LOBBY_ROOM, "B in the lobby room", timeout=30)
        self.assertEqual(t.bodies("in", "join")[-1].get("code"), code)
        a.dump_until(lambda s: "The match starts when both are ready." in " ".join(s.texts("label")),
                     "A sees the guest", timeout=30)
        b.shot(SHOTS / "console_lobby_room_full.png")

        # A third player: the lobby is full.
        c = self.launch(3, "classic")
        self.open_lobby_page(c)
        c.send("type %s" % code, "click lobbyJoinCode")
        c.dump_until(lambda s: "The lobby does not exist or is full." in s.texts("label"),
                     "the full lobby's text", timeout=30)
        c.stop()

        # Ready on both sides: the set.
        a.send("click lobbyReady")
        b.send("click lobbyReady")
        a.wait_trace("match: start in the game", timeout=90)
        a.shot(SHOTS / "classic_match_running.png")
        b.wait_trace("match: start in the game", timeout=60)
        b.shot(SHOTS / "console_match_running.png")
        t.wait("out", "set_over", count=2, timeout=150, what="the end of the set for both")
        overs = t.bodies("out", "set_over")
        self.assertEqual({o["winner"] for o in overs}, {self.names[0]})
        results = t.bodies("in", "result")
        self.assertEqual(len({r["match_id"] for r in results}), 2, results)
        sets = t.bodies("out", "set")
        self.assertTrue(sets and all(s.get("target") == 2 for s in sets), sets)
        a.wait_trace("match: set over", timeout=30)
        a.shot(SHOTS / "classic_match_result.png")
        b.shot(SHOTS / "console_match_result.png")

        # Both leave; the lobby is gone.
        for app in (a, b):
            app.send("click matchNext")
            app.wait_trace("lobby: left the lobby", timeout=60)
        kq.wait_for(lambda: self.lobbies_open() == 0, 30, "the server's lobby gone")
        self.assertGreaterEqual(len(t.bodies("in", "leave")), 2)
        self.assertGreaterEqual(len(t.bodies("in", "ready")), 4)
        # The code stays out of the traces and the games' run logs.
        for app in (a, b):
            self.assertNotIn(code, app.trace())
            self.assertNotIn(code, app.run_log())

    def test_host_leaves_mid_set(self):
        t = self.server.transcript
        a = self.launch(1, "classic", KQ_STANDIN_ROUND_MS="8000")
        b = self.launch(2, "classic", KQ_STANDIN_ROUND_MS="8000")
        self.create_lobby(a, private=False)
        self.open_lobby_page(b)
        self.join_from_list(b)
        b.dump_until(lambda s: s.get("page") == Page.LOBBY_ROOM, "B in the lobby room", timeout=30)
        a.send("click lobbyReady")
        b.send("click lobbyReady")
        t.wait("out", "go", count=2, timeout=90, what="the duel under way")
        t.wait("in", "playing", count=2, timeout=60, what="the fight under way in both games")
        a.send("click matchLeave")
        t.wait("out", "left", timeout=30, what="the host_left to the guest")
        self.assertIn("host_left", [m.get("reason") for m in t.bodies("out", "left")])
        overs = t.bodies("out", "set_over")
        self.assertTrue(overs and {o["winner"] for o in overs} == {self.names[1]}, overs)
        b.wait_trace("lobby: left the lobby (host_left)", timeout=30)
        b.dump_until(lambda s: any("OPPONENT LEFT" in x or "opponent left" in x.lower() for x in s.texts("label")),
                     "the guest told the host left", timeout=60)
        b.shot(SHOTS / "classic_host_left.png")
        kq.wait_for(lambda: self.lobbies_open() == 0, 30, "the server's lobby gone")

    def test_screens_in_both_styles(self):
        for instance, style in ((1, "classic"), (2, "console")):
            app = self.launch(instance, style)
            self.open_lobby_page(app)
            app.shot(SHOTS / ("%s_lobby_list.png" % style))
            for state in ("found", "connecting", "result", "resultover", "failed"):
                app.send("state " + state)
                screen = app.dump_until(lambda s: s.get("page") == Page.LOBBY_ROOM, "the match card", timeout=30)
                app.shot(SHOTS / ("%s_card_%s.png" % (style, state)))
                labels = " ".join(screen.texts("label"))
                if state == "found":
                    self.assertIn("MATCH FOUND", labels)
                if state == "failed":
                    self.assertIn("MATCH DID NOT START", labels)
                if state == "resultover" and style == "console":
                    self.assertIn("2 – 1", labels)
                    self.assertIn("+12", labels)
                self.assertFalse(screen.layout_faults(), screen.layout_faults())
            app.send("state clear")
            app.stop()


if __name__ == "__main__":
    unittest.main()

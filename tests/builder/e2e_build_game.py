#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Building the game end to end: real launchers in a temporary installation that ships the
stand-in builder script and the stand-in game as its prebuilt code. The settings page is read
through the scripted input's "dump"; the builder's own switches make it fail, hang or leave its
process ids behind."""
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

NOT_BUILT = ("Not built yet. Choose your Torvak Xbox 360 copy (ISO or extracted folder) – "
             "the game is built from it on this PC.")
TIMEOUT = 60.0


def page_labels(info):
    return [row for row in info.rows if row[0] == "label" and row[1] == "page"]


def page_buttons(info):
    return [row for row in info.rows if row[0] == "button" and row[1] == "page"]


def status(info):
    """The build status line: the last page label that comes from the builder."""
    for row in page_labels(info):
        if row[2] in ("muted", "err") and not row[3].startswith("The game is built on this PC"):
            return row[2], row[3]
    return None, None


def checked_tab(info):
    tabs = [row[3] for row in page_buttons(info) if row[2] in ("tab", "tabSide") and row[4] == "checked"]
    return tabs[0] if len(tabs) == 1 else tabs


def build_button(info):
    names = ("Build from my Xbox 360 copy…", "Rebuild from my copy…", "Cancel")
    for row in page_buttons(info):
        if row[3] in names:
            return row
    return None


class BuildGameTest(unittest.TestCase):
    """Each test has an installation with the builder and its prebuilt code, but no game yet,
    and a copy of the disc beside it."""

    def setUp(self):
        self.inst = kq.Installation(builder=True, settings={"ui_asked_version": "3.4.0", "offline_mode": "false"})
        self.copy = self.inst.dir / "Torvak Disc"
        self.copy.mkdir()
        (self.copy / "default.xex").write_bytes(b"XEX2 stand-in disc")
        self.app = None

    def tearDown(self):
        self.close()
        self.inst.cleanup()

    def launch(self, *args, tab=6, ui="classic", **extra):
        """Starts the launcher with fresh command files; the previous one must be closed."""
        env = {"KQ_LAUNCHER_TAB": str(tab), "KQ_LAUNCHER_UI": ui, "KQ_STANDIN_LOAD_MS": "100"}
        env.update(extra)
        self.app = self.inst.start("--ui-chosen", *args, env=env, nav=True, game_host=True)
        return self.app

    def close(self):
        if self.app:
            self.app.stop(timeout=20)

    def open_settings(self):
        self.app.send("state login", "click SETTINGS")

    def build_log(self):
        return kq.read_text(self.inst.root / "native" / "launcher_build.txt")

    def test_fresh_installation_shows_the_build_prompt(self):
        inst = self.inst
        self.launch("--page", "settings")
        self.open_settings()
        d = self.app.dump()
        self.assertEqual(d.get("page"), "8")
        self.assertEqual(checked_tab(d), "BUILD GAME")
        self.assertEqual(status(d), ("muted", NOT_BUILT))
        button = build_button(d)
        self.assertEqual(button[3], "Build from my Xbox 360 copy…")
        self.assertEqual(button[5], "enabled")
        self.assertIn(["button", "page", "ghost", "Log", "-", "disabled"], d.rows,
                      "no log to open before any build")
        self.assertIn("game: not started, the game is not built or not current", inst.trace())

        # The section chosen stays when the player leaves the page and comes back.
        self.app.send("click AUDIO", "click RANKED")
        self.assertEqual(self.app.dump().get("page"), "0")
        self.app.send("click SETTINGS")
        d = self.app.dump()
        self.assertEqual(checked_tab(d), "AUDIO")
        self.assertIn("This section is not available yet.", [row[3] for row in page_labels(d)])
        self.close()

        # The console style: the same section behind side tabs, the button a console action.
        self.launch("--page", "settings", ui="console")
        self.open_settings()
        d = self.app.dump()
        self.assertEqual(d.get("style"), "console")
        self.assertEqual(checked_tab(d), "BUILD GAME")
        self.assertEqual(build_button(d)[2], "consoleAction")
        self.assertEqual(status(d), ("muted", NOT_BUILT))
        self.close()

        # The switch is limited to the sections present.
        for value, expected in (("9", "VOICE BETA"), ("-3", "GRAPHICS")):
            self.launch("--page", "settings", tab=value)
            self.open_settings()
            self.assertEqual(checked_tab(self.app.dump()), expected, f"KQ_LAUNCHER_TAB={value}")
            self.close()

    def build_from_copy(self):
        inst = self.inst
        self.launch("--build-from", str(self.copy))
        self.open_settings()
        d = self.app.dump_until(lambda i: (status(i)[1] or "").startswith("Built "), "the build to finish",
                                pause=0.2)
        self.app.wait_trace("game: parked game at its hold", timeout=TIMEOUT)
        return d

    def test_build_from_folder_reaches_ready_and_parks_the_game(self):
        inst = self.inst
        d = self.build_from_copy()
        style, text = status(d)
        self.assertEqual(style, "muted")
        stamp = inst.settings()["built_at"]
        self.assertRegex(text, r"^Built \d{4}-\d\d-\d\d \d\d:\d\d from Torvak Disc$")
        self.assertEqual(build_button(d)[3], "Rebuild from my copy…")
        self.assertIn(["button", "page", "ghost", "Log", "-", "enabled"], d.rows)

        ini = inst.settings()
        self.assertEqual(ini["built_from"], str(self.copy))
        self.assertEqual(ini["built_version"], "1.0")
        self.assertTrue(stamp)
        self.assertEqual((inst.root / "native" / "torvak.exe").read_bytes(), kq.STANDIN_EXE.read_bytes())

        # The check run comes first, then exactly one build run with the same copy.
        log = self.build_log()
        runs = [line for line in log.splitlines() if " run " in line]
        self.assertEqual(len(runs), 2, log)
        self.assertTrue(runs[0].endswith(f"--check {self.copy}"), runs[0])
        self.assertTrue(runs[1].endswith(f"build_native.py {self.copy}"), runs[1])
        trace = inst.trace()
        self.assertLess(trace.index("build: run --check"), trace.index("game: parked game started"))

    def test_failing_builder_shows_the_error(self):
        inst = self.inst
        self.launch("--build-from", str(self.copy), KQ_BUILDER_FAIL_AT="translate")
        self.open_settings()
        # The error line turns the status red while the builder is still exiting; the failure is
        # complete once the run has ended (no Cancel button).
        d = self.app.dump_until(lambda i: status(i)[0] == "err" and build_button(i)[3] != "Cancel",
                                "the failure", pause=0.2)
        self.assertEqual(status(d), ("err", "Build failed: translate failed (requested)"))
        self.assertEqual(build_button(d)[3], "Build from my Xbox 360 copy…")
        self.assertNotIn("built_from", inst.settings())
        self.assertNotIn("game: parked game started", inst.trace())

    def test_new_builder_version_updates_the_game_on_the_next_start(self):
        inst = self.inst
        self.build_from_copy()
        built_at = inst.settings()["built_at"]
        self.close()

        # A new builder: the kept game data is brought up to date before the game starts.
        (inst.root / "builder" / "build.version").write_text("2.0\n")
        self.launch()
        self.app.wait_trace("game: parked game at its hold", count=2, timeout=TIMEOUT)
        self.assertIn("build: run --update", inst.trace())
        ini = inst.settings()
        self.assertEqual(ini["built_version"], "2.0")
        self.assertEqual(ini["built_at"], built_at)
        self.assertEqual(ini["built_from"], str(self.copy))
        self.assertEqual((inst.root / "native" / "build.version").read_text().strip(), "2.0")
        self.open_settings()
        self.assertTrue(status(self.app.dump())[1].startswith("Built "))
        self.close()

        # New prebuilt code: the kept objects are linked again.
        (inst.root / "builder" / "prebuilt.sha").write_text("bbb\n")
        self.launch()
        self.app.wait_trace("game: parked game at its hold", count=3, timeout=TIMEOUT)
        self.assertIn("build: run --relink", inst.trace())
        self.assertEqual((inst.root / "native" / "prebuilt.sha").read_text().strip(), "bbb")
        self.assertEqual(inst.settings()["built_at"], built_at)
        self.close()

        # Nothing new: the next start runs no builder at all.
        runs = inst.trace().count("build: run ")
        self.launch()
        self.app.wait_trace("game: parked game at its hold", count=4, timeout=TIMEOUT)
        self.assertEqual(inst.trace().count("build: run "), runs)

    def test_build_from_copy_while_an_update_is_due(self):
        # The start tries to park the game first, which finds the update due; the copy given on
        # the command line still has to be built in full and recorded.
        inst = self.inst
        self.build_from_copy()
        first_at = inst.settings()["built_at"]
        self.close()
        (inst.root / "builder" / "build.version").write_text("2.0\n")
        other = inst.dir / "Second Disc"
        other.mkdir()
        (other / "default.xex").write_bytes(b"XEX2 another disc")
        time.sleep(1.1)
        self.launch("--build-from", str(other), KQ_BUILDER_STEP_DELAY="0.2")
        self.open_settings()
        d = self.app.dump_until(lambda i: (status(i)[1] or "").endswith("from Second Disc")
                                or status(i)[0] == "err", "the build from the second copy", pause=0.2)
        self.assertEqual(status(d)[0], "muted", status(d))
        ini = inst.settings()
        self.assertEqual(ini["built_from"], str(other))
        self.assertEqual(ini["built_version"], "2.0")
        self.assertNotEqual(ini["built_at"], first_at)
        self.app.wait_trace("game: parked game at its hold", count=2, timeout=TIMEOUT)

    def test_rebuild_keeps_the_game_down_until_the_build_ends(self):
        # A built game is parked at start; "--build-from" ends it for the check run, and no game
        # may run until the build run is over, however often the game host is asked to park it
        # meanwhile. Then the new game is parked once.
        inst = self.inst
        self.build_from_copy()
        self.close()
        game = inst.root / "native" / "torvak.exe"
        exits_before = self.build_log().count(" exit ")
        self.launch("--build-from", str(self.copy), KQ_BUILDER_STEP_DELAY="0.5")

        runs_seen = set()
        during_builder = set()
        asked = 0
        next_ask = 0.0
        deadline = time.monotonic() + TIMEOUT
        while self.build_log().count(" exit ") < exits_before + 2:
            self.assertLess(time.monotonic(), deadline, "the check and the build run to end")
            builders = kq.pids_with_arguments("build_native.py", str(self.copy))
            if builders:
                checking = bool(kq.pids_with_arguments("build_native.py", "--check", str(self.copy)))
                runs_seen.add("check" if checking else "build")
                during_builder.update(kq.pids_running(game))
                # The same start the launcher makes after a game ends or an update: the builder
                # has to hold it back.
                if time.monotonic() >= next_ask:
                    self.app.host_command("prelaunch")
                    asked += 1
                    next_ask = time.monotonic() + 0.25
            time.sleep(0.02)
        self.assertEqual(runs_seen, {"check", "build"}, "the check and the build run were seen running")
        self.assertGreater(asked, 2, "the game host was asked to park the game during the runs")
        self.assertEqual(during_builder, set(), "a game ran during the check or the build")
        self.assertEqual(self.build_log().count(" exit 0 normal"), 4, self.build_log())

        # After the last run the game is parked again, started after the build.
        def parked_after_build():
            trace = inst.trace()
            return trace.rfind("game: parked game at its hold") > trace.rfind(f"build: run {self.copy}")
        kq.wait_for(parked_after_build, TIMEOUT, "the game parked after the build")
        running = kq.wait_for(lambda: kq.pids_running(game), 15, "the parked game running after the build")
        self.assertEqual(running, [self.app.game_pid()])
        trace = inst.trace()
        build_run = trace.rindex(f"build: run {self.copy}")
        self.assertGreater(trace.rindex("game: parked game started"), build_run)
        check_run = trace.rindex(f"build: run --check {self.copy}")
        self.assertEqual(trace.count("game: parked game started", check_run), 1,
                         "one game start from the check to the end of the build")
        # The park attempts during the runs wait for the builder: none of them judges the game
        # half built and says so on the status line ("Build the game first").
        self.assertEqual(trace.count("game: not started", check_run), 0, trace[check_run:])

    def test_cancel_leaves_no_builder_process(self):
        inst = self.inst
        pid_file = inst.dir / "builder_pids.txt"
        self.launch("--build-from", str(self.copy), KQ_BUILDER_HANG="translate", KQ_BUILDER_CHILD="1",
                    KQ_BUILDER_PID_FILE=str(pid_file))
        self.open_settings()
        d = self.app.dump_until(lambda i: status(i)[1] == "Translating the game code…", "the hanging build run",
                                pause=0.2)
        self.assertEqual(build_button(d)[3], "Cancel")
        pids = [int(p) for p in pid_file.read_text().split()]
        self.assertEqual(len(pids), 2)
        self.assertTrue(all(kq.alive(pid) for pid in pids), "the builder and its child run")

        self.app.send("click Cancel")
        d = self.app.dump_until(lambda i: status(i)[0] == "err", "the cancelled run", pause=0.2)
        self.assertEqual(status(d), ("err", "Build failed: cancelled"))
        self.assertEqual(build_button(d)[3], "Build from my Xbox 360 copy…")
        kq.wait_for(lambda: not any(kq.alive(pid) for pid in pids), 15,
                    "the builder processes to end (one outlived the cancel)")
        self.assertIsNone(self.app.process.poll(), "the launcher keeps running")


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Building the game end to end: real launchers in a temporary installation that ships the
stand-in builder script and the stand-in game as its prebuilt code. The settings page is read
through the scripted input's "dump"; the builder's own switches make it fail, hang or leave its
process ids behind."""
import configparser
import os
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from launcher_fixture import BIN, Installation, alive, wait_for  # noqa: E402

SOURCE = Path(os.environ.get("KQ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILDER = SOURCE / "testbed" / "builder" / "build_native.py"
STANDIN = BIN / "torvak-standin"

NOT_BUILT = ("Not built yet. Choose your Torvak Xbox 360 copy (ISO or extracted folder) – "
             "the game is built from it on this PC.")
TIMEOUT = 60.0


class BuildInstallation(Installation):
    """An installation with the builder and its prebuilt code, but no game yet."""

    def __init__(self):
        super().__init__()
        builder = self.root / "builder"
        (builder / "prebuilt").mkdir(parents=True)
        shutil.copy2(BUILDER, builder / "build_native.py")
        shutil.copy2(STANDIN, builder / "prebuilt" / "torvak-standin")
        (builder / "build.version").write_text("1.0\n")
        (builder / "prebuilt.sha").write_text("aaa\n")
        (self.root / "launcher_native.ini").write_text(
            "[General]\nui_asked_version=3.4.0\noffline_mode=false\n")
        self.copy = self.tmp / "Torvak Disc"
        self.copy.mkdir()
        (self.copy / "default.xex").write_bytes(b"XEX2 stand-in disc")
        self.script = self.tmp / "nav.txt"
        self.automation = self.tmp / "automation.txt"
        self.dumps = 0
        self.proc = None

    def launch(self, *args, tab=6, ui="classic", **extra):
        """Starts the launcher with a fresh command script; the previous one must be closed."""
        self.script.write_text("")
        self.automation.write_text("")
        self.proc = self.start("--ui-chosen", *args,
                               KQ_TEST_NAV=str(self.script),
                               KQ_TEST_GAME_HOST=str(self.automation),
                               KQ_LAUNCHER_TAB=str(tab),
                               KQ_LAUNCHER_UI=ui,
                               KQ_STANDIN_LOAD_MS="100",
                               **extra)
        return self.proc

    def send(self, *commands):
        with open(self.script, "a", encoding="utf-8") as f:
            for command in commands:
                f.write(command + "\n")

    def dump(self):
        """The screen after every command sent so far has run: header fields and widget rows."""
        self.dumps += 1
        path = self.tmp / f"dump{self.dumps}.txt"
        self.send(f"dump {path}")

        def ready():
            if self.proc.poll() is not None:
                raise AssertionError("the launcher ended: " + self.stderr_text(self.proc)[-2000:])
            return path.exists() and path.stat().st_size > 0

        if not wait_for(ready, TIMEOUT):
            raise AssertionError("no dump from the launcher")
        time.sleep(0.05)
        info = {"rows": []}
        for line in path.read_text(encoding="utf-8").splitlines():
            if "\t" in line:
                info["rows"].append(line.split("\t"))
            else:
                key, _, value = line.partition(" ")
                info.setdefault(key, value)
        return info

    def dump_until(self, predicate, what):
        end = time.monotonic() + TIMEOUT
        while True:
            info = self.dump()
            if predicate(info):
                return info
            if time.monotonic() > end:
                raise AssertionError(f"timed out waiting for {what}; last screen: {info['rows']}")
            time.sleep(0.2)

    def close(self):
        if self.proc and self.proc.poll() is None:
            with open(self.automation, "a", encoding="utf-8") as f:
                f.write("close\n")
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def settings(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(self.root / "launcher_native.ini", encoding="utf-8")
        return parser["General"] if parser.has_section("General") else {}

    def build_log(self):
        path = self.root / "native" / "launcher_build.txt"
        return path.read_text(encoding="utf-8") if path.exists() else ""


def page_labels(info):
    return [row for row in info["rows"] if row[0] == "label" and row[1] == "page"]


def page_buttons(info):
    return [row for row in info["rows"] if row[0] == "button" and row[1] == "page"]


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
    def setUp(self):
        self.inst = BuildInstallation()

    def tearDown(self):
        self.inst.close()
        self.inst.cleanup()

    def open_settings(self):
        self.inst.send("state login", "click SETTINGS")

    def test_fresh_installation_shows_the_build_prompt(self):
        inst = self.inst
        inst.launch("--page", "settings")
        self.open_settings()
        d = inst.dump()
        self.assertEqual(d.get("page"), "8")
        self.assertEqual(checked_tab(d), "BUILD GAME")
        self.assertEqual(status(d), ("muted", NOT_BUILT))
        button = build_button(d)
        self.assertEqual(button[3], "Build from my Xbox 360 copy…")
        self.assertEqual(button[5], "enabled")
        self.assertIn(["button", "page", "ghost", "Log", "-", "disabled"], d["rows"],
                      "no log to open before any build")
        self.assertIn("game: not started, the game is not built or not current", inst.trace())

        # The section chosen stays when the player leaves the page and comes back.
        inst.send("click AUDIO", "click RANKED")
        self.assertEqual(inst.dump().get("page"), "0")
        inst.send("click SETTINGS")
        d = inst.dump()
        self.assertEqual(checked_tab(d), "AUDIO")
        self.assertIn("This section is not available yet.", [row[3] for row in page_labels(d)])
        inst.close()

        # The console style: the same section behind side tabs, the button a console action.
        inst.launch("--page", "settings", ui="console")
        self.open_settings()
        d = inst.dump()
        self.assertEqual(d.get("style"), "console")
        self.assertEqual(checked_tab(d), "BUILD GAME")
        self.assertEqual(build_button(d)[2], "consoleAction")
        self.assertEqual(status(d), ("muted", NOT_BUILT))
        inst.close()

        # The switch is limited to the sections present.
        for value, expected in (("9", "VOICE BETA"), ("-3", "GRAPHICS")):
            inst.launch("--page", "settings", tab=value)
            self.open_settings()
            self.assertEqual(checked_tab(inst.dump()), expected, f"KQ_LAUNCHER_TAB={value}")
            inst.close()

    def build_from_copy(self):
        inst = self.inst
        inst.launch("--build-from", str(inst.copy))
        self.open_settings()
        d = inst.dump_until(lambda i: (status(i)[1] or "").startswith("Built "), "the build to finish")
        self.assertTrue(wait_for(lambda: "game: parked game at its hold" in inst.trace(), TIMEOUT),
                        inst.trace())
        return d

    def test_build_from_folder_reaches_ready_and_parks_the_game(self):
        inst = self.inst
        d = self.build_from_copy()
        style, text = status(d)
        self.assertEqual(style, "muted")
        stamp = inst.settings()["built_at"]
        self.assertRegex(text, r"^Built \d{4}-\d\d-\d\d \d\d:\d\d from Torvak Disc$")
        self.assertEqual(build_button(d)[3], "Rebuild from my copy…")
        self.assertIn(["button", "page", "ghost", "Log", "-", "enabled"], d["rows"])

        ini = inst.settings()
        self.assertEqual(ini["built_from"], str(inst.copy))
        self.assertEqual(ini["built_version"], "1.0")
        self.assertTrue(stamp)
        self.assertEqual((inst.root / "native" / "torvak.exe").read_bytes(), STANDIN.read_bytes())

        # The check run comes first, then exactly one build run with the same copy.
        log = inst.build_log()
        runs = [line for line in log.splitlines() if " run " in line]
        self.assertEqual(len(runs), 2, log)
        self.assertTrue(runs[0].endswith(f"--check {inst.copy}"), runs[0])
        self.assertTrue(runs[1].endswith(f"build_native.py {inst.copy}"), runs[1])
        trace = inst.trace()
        self.assertLess(trace.index("build: run --check"), trace.index("game: parked game started"))

    def test_failing_builder_shows_the_error(self):
        inst = self.inst
        inst.launch("--build-from", str(inst.copy), KQ_BUILDER_FAIL_AT="translate")
        self.open_settings()
        d = inst.dump_until(lambda i: status(i)[0] == "err", "the failure")
        self.assertEqual(status(d), ("err", "Build failed: translate failed (requested)"))
        self.assertEqual(build_button(d)[3], "Build from my Xbox 360 copy…")
        self.assertNotIn("built_from", inst.settings())
        self.assertNotIn("game: parked game started", inst.trace())

    def test_new_builder_version_updates_the_game_on_the_next_start(self):
        inst = self.inst
        self.build_from_copy()
        built_at = inst.settings()["built_at"]
        inst.close()

        # A new builder: the kept game data is brought up to date before the game starts.
        (inst.root / "builder" / "build.version").write_text("2.0\n")
        inst.launch()
        self.assertTrue(wait_for(lambda: inst.trace().count("game: parked game at its hold") >= 2, TIMEOUT),
                        inst.trace())
        self.assertIn("build: run --update", inst.trace())
        ini = inst.settings()
        self.assertEqual(ini["built_version"], "2.0")
        self.assertEqual(ini["built_at"], built_at)
        self.assertEqual(ini["built_from"], str(inst.copy))
        self.assertEqual((inst.root / "native" / "build.version").read_text().strip(), "2.0")
        self.open_settings()
        self.assertTrue(status(inst.dump())[1].startswith("Built "))
        inst.close()

        # New prebuilt code: the kept objects are linked again.
        (inst.root / "builder" / "prebuilt.sha").write_text("bbb\n")
        inst.launch()
        self.assertTrue(wait_for(lambda: inst.trace().count("game: parked game at its hold") >= 3, TIMEOUT),
                        inst.trace())
        self.assertIn("build: run --relink", inst.trace())
        self.assertEqual((inst.root / "native" / "prebuilt.sha").read_text().strip(), "bbb")
        self.assertEqual(inst.settings()["built_at"], built_at)
        inst.close()

        # Nothing new: the next start runs no builder at all.
        runs = inst.trace().count("build: run ")
        inst.launch()
        self.assertTrue(wait_for(lambda: inst.trace().count("game: parked game at its hold") >= 4, TIMEOUT))
        self.assertEqual(inst.trace().count("build: run "), runs)

    def test_build_from_copy_while_an_update_is_due(self):
        # The start tries to park the game first, which finds the update due; the copy given on
        # the command line still has to be built in full and recorded.
        inst = self.inst
        self.build_from_copy()
        first_at = inst.settings()["built_at"]
        inst.close()
        (inst.root / "builder" / "build.version").write_text("2.0\n")
        other = inst.tmp / "Second Disc"
        other.mkdir()
        (other / "default.xex").write_bytes(b"XEX2 another disc")
        time.sleep(1.1)
        inst.launch("--build-from", str(other), KQ_BUILDER_STEP_DELAY="0.2")
        self.open_settings()
        d = inst.dump_until(lambda i: (status(i)[1] or "").endswith("from Second Disc")
                            or status(i)[0] == "err", "the build from the second copy")
        self.assertEqual(status(d)[0], "muted", status(d))
        ini = inst.settings()
        self.assertEqual(ini["built_from"], str(other))
        self.assertEqual(ini["built_version"], "2.0")
        self.assertNotEqual(ini["built_at"], first_at)
        self.assertTrue(wait_for(lambda: inst.trace().count("game: parked game at its hold") >= 2, TIMEOUT),
                        inst.trace())

    def test_cancel_leaves_no_builder_process(self):
        inst = self.inst
        pid_file = inst.tmp / "builder_pids.txt"
        inst.launch("--build-from", str(inst.copy), KQ_BUILDER_HANG="translate", KQ_BUILDER_CHILD="1",
                    KQ_BUILDER_PID_FILE=str(pid_file))
        self.open_settings()
        d = inst.dump_until(lambda i: status(i)[1] == "Translating the game code…", "the hanging build run")
        self.assertEqual(build_button(d)[3], "Cancel")
        pids = [int(p) for p in pid_file.read_text().split()]
        self.assertEqual(len(pids), 2)
        self.assertTrue(all(alive(pid) for pid in pids), "the builder and its child run")

        inst.send("click Cancel")
        d = inst.dump_until(lambda i: status(i)[0] == "err", "the cancelled run")
        self.assertEqual(status(d), ("err", "Build failed: cancelled"))
        self.assertEqual(build_button(d)[3], "Build from my Xbox 360 copy…")
        self.assertTrue(wait_for(lambda: not any(alive(pid) for pid in pids), 15),
                        "a builder process outlived the cancel")
        self.assertIsNone(inst.proc.poll(), "the launcher keeps running")


if __name__ == "__main__":
    unittest.main(verbosity=2)

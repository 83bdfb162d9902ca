#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The updater of real launchers against the local release feed (testbed/feed/feed_server.py).

A launcher copied into a temporary installation runs with "--update-test" and "KQ_UPDATE_API"
pointing at the feed, which offers 3.4.1. On the happy path the files are swapped and
"update_result.txt" says "ok 3.4.1" while the built game, the player's folders and the settings
stay as they were; every failure writes its text and leaves the installation byte for byte as
before. A launcher built with a release public key refuses an unsigned or wrongly signed patch.
Without "--update-test" the player installs from the patch notes and the launcher starts again:
the same path, the same instance, and the new executable keeps its run bit. The files are swapped
only after the stand-in parked game has ended, and the game is not started again before the
restart.

Screenshots of the update button and the patch notes go to <build>/e2e-shots/update."""
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

SIGNER = kq.BIN / "kq-sign-release"
KEYED = kq.BIN / "torvak-launcher-keyed"
TEST_KEY = kq.BUILD / "tests" / "update" / "release_key" / "test_release.key"
SHOTS = kq.SHOTS / "update"
REPO = kq.RELEASE_PATH

# The new "launcher" of the patch: it notes how it was started, so a restart can be checked
# without a second launcher running.
NEW_LAUNCHER = b'#!/bin/sh\necho "$0 $*" > "$(dirname "$0")/restarted.txt"\n'


def standard_patch(extra=()):
    return [
        ("torvak-launcher", NEW_LAUNCHER, 0o644),  # the run bit was lost on the way
        ("builder/build_native.py", b"# builder 2\n", 0o644),
        ("tools/menu_vs.bin", b"menu 2", 0o644),
        ("tools/netplay_exclude.txt", b"exclude 2", 0o644),
        ("native/torvak.exe", b"THEIR GAME", 0o755),
        ("native/game/default.xex", b"THEIR DATA", 0o644),
        ("user/profile.dat", b"THEIR SAVE", 0o644),
        ("replays/match1.kqr", b"THEIR REPLAY", 0o644),
        ("profile/options.cfg", b"THEIR OPTIONS", 0o644),
        ("custom_profile/look.bin", b"THEIR LOOK", 0o644),
        ("launcher_native.ini", b"[General]\nname=patched\n", 0o644),
        ("Launcher_Native_2.ini", b"[General]\nname=patched\n", 0o644),
    ] + list(extra)


INI = "[General]\nname=Tester\nclient_id=0f0e0d0c-0b0a-0908-0706-050403020100\n"


def tree(root):
    """Every file, folder and link below root: kind, permissions and content digest."""
    result = {}
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            if rel == "update_result.txt":
                continue
            st = os.lstat(path)
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    result[rel] = ("file", stat.S_IMODE(st.st_mode), hashlib.sha256(f.read()).hexdigest())
            else:
                result[rel] = ("other", stat.S_IMODE(st.st_mode), "")
    return result


def sign(patch_bytes, tag, folder, key=TEST_KEY):
    path = Path(folder) / "to_sign.zip"
    path.write_bytes(patch_bytes)
    out = Path(folder) / "to_sign.sig"
    subprocess.run([str(SIGNER), "sign", str(key), tag, str(path), str(out)], check=True,
                   stdout=subprocess.DEVNULL)
    return out.read_bytes()


def patch_zip(extra=()):
    return kq.patch_archive(standard_patch(extra))


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.inst = kq.Installation(name="update")
        self.ws = self.inst.ws
        root = self.inst.root
        files = {
            "builder/build_native.py": b"# builder 1\n",
            "tools/menu_vs.bin": b"menu 1",
            "native/torvak.exe": b"MY GAME",
            "native/game/default.xex": b"MY DATA",
            "user/profile.dat": b"MY SAVE",
            "replays/match1.kqr": b"MY REPLAY",
            "profile/options.cfg": b"MY OPTIONS",
            "launcher_native.ini": INI.encode(),
            "launcher_native_2.ini": INI.encode(),
        }
        for rel, data in files.items():
            path = root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        os.chmod(root / "native" / "torvak.exe", 0o755)

    def tearDown(self):
        # A file made read-only by a scenario must not stop the clean-up.
        for base, dirs, files in os.walk(self.inst.root):
            for name in files:
                try:
                    os.chmod(os.path.join(base, name), 0o644)
                except OSError:
                    pass
        self.inst.cleanup()

    def feed(self, patch_bytes, mode="normal", signature=None):
        return kq.ReleaseFeed(self.ws, patch_bytes, mode=mode, signature=signature)

    def settle_settings(self):
        """One start without a feed: the launcher writes its settings the way it keeps them."""
        launcher = self.inst.start("--no-game", "--update-test")
        launcher.wait_trace("update: none")
        launcher.kill()

    def run_update_test(self, feed, keyed=False):
        if keyed:
            shutil.copy2(KEYED, self.inst.launcher_exe)
        launcher = self.inst.start("--no-game", "--update-test", env={"KQ_UPDATE_API": feed.url})
        launcher.wait_until(lambda: not launcher.alive(), "the launcher to finish the update test", timeout=60)
        result = self.inst.root / "update_result.txt"
        self.assertTrue(result.exists(), self.inst.trace())
        return result.read_text()

    def assert_failure(self, patch_bytes, mode, text, keyed=False, signature=None, prepare=None):
        if keyed:
            shutil.copy2(KEYED, self.inst.launcher_exe)
        self.settle_settings()
        if prepare:
            prepare()
        before = tree(self.inst.root)
        feed = self.feed(patch_bytes, mode, signature)
        self.assertEqual(self.run_update_test(feed), text, self.inst.trace())
        self.assertEqual(tree(self.inst.root), before, "the installation changed")
        return feed

    # ---- the happy path -------------------------------------------------------------------

    def test_happy_path_swaps_files_and_keeps_the_players_own(self):
        self.settle_settings()
        before = tree(self.inst.root)
        feed = self.feed(patch_zip())
        self.assertEqual(self.run_update_test(feed), "ok 3.4.1", self.inst.trace())
        root = self.inst.root
        after = tree(root)
        self.assertEqual((root / "torvak-launcher").read_bytes(), NEW_LAUNCHER)
        self.assertTrue(os.stat(root / "torvak-launcher").st_mode & stat.S_IXUSR, "the launcher keeps its run bit")
        self.assertEqual((root / "tools" / "menu_vs.bin").read_bytes(), b"menu 2")
        self.assertEqual((root / "tools" / "netplay_exclude.txt").read_bytes(), b"exclude 2")
        self.assertEqual((root / "builder" / "build_native.py").read_bytes(), b"# builder 2\n")
        for rel, value in before.items():
            top = rel.split("/")[0]
            if top in ("native", "user", "replays", "profile") or rel.startswith("launcher_native"):
                self.assertEqual(after.get(rel), value, rel)
        self.assertFalse((root / "custom_profile").exists())
        self.assertFalse((root / "Launcher_Native_2.ini").exists())
        leftovers = [p for p in after if p.endswith((".old", ".new")) or p.startswith("update_tmp") or p == "update.lock"]
        self.assertEqual(leftovers, [])
        # The feed saw the launcher's user agent and Accept header.
        lines = feed.requests()
        self.assertTrue(any(REPO in line for line in lines), lines)
        self.assertTrue(any("/download/3.4.1/torvak_native_online_patch.zip" in line for line in lines), lines)
        for line in lines:
            self.assertIn("| TorvakDudazeDezavaLauncher | application/vnd.github+json, application/octet-stream", line)

    def test_redirected_and_slow_downloads_install(self):
        for mode in ("redirect", "slow"):
            with self.subTest(mode=mode):
                # Each run starts from the old installation: a real launcher, the old menu.
                shutil.copy2(kq.LAUNCHER_EXE, self.inst.launcher_exe)
                (self.inst.root / "tools" / "menu_vs.bin").write_bytes(b"menu 1")
                (self.inst.root / "update_result.txt").unlink(missing_ok=True)
                feed = self.feed(patch_zip(), mode)
                self.assertEqual(self.run_update_test(feed), "ok 3.4.1", self.inst.trace())
                self.assertEqual((self.inst.root / "tools" / "menu_vs.bin").read_bytes(), b"menu 2")
                if mode == "redirect":
                    self.assertTrue(any(line.startswith("GET /redirect/") for line in feed.requests()))
                else:
                    # The pieces arrive one by one: the button showed the download's progress.
                    steps = re.findall(r"update: status Downloading… (\d+) %", self.inst.trace())
                    self.assertGreaterEqual(len(set(steps)), 3, self.inst.trace())

    # ---- failures leave the installation as it was ------------------------------------------

    def test_wrong_digest(self):
        self.assert_failure(patch_zip(), "wrong-digest",
                            "The downloaded file is damaged (checksum mismatch).")

    def test_no_digest(self):
        feed = self.assert_failure(patch_zip(), "no-digest",
                                   "GitHub gave no checksum for the update - not installed. Try again later.")
        # The feed was asked a second time before giving up.
        self.assertGreaterEqual(sum(REPO in line for line in feed.requests()), 2)

    def test_truncated_download(self):
        self.assert_failure(patch_zip(), "truncated", "The download failed (HTTP 0).")

    def test_http_error(self):
        self.assert_failure(patch_zip(), "http-error", "The download failed (HTTP 500).")

    def test_archive_escaping_its_folder(self):
        outside = self.ws.root / "escape.txt"
        for name in ("../escape.txt", "tools/../../escape.txt", str(outside)):
            with self.subTest(entry=name):
                patch = patch_zip([(name, b"outside", 0o644)])
                self.assert_failure(patch, "normal", "Extracting the update failed.")
                self.assertFalse(outside.exists())
                self.assertFalse((self.inst.root.parent / "escape.txt").exists())
                (self.inst.root / "update_result.txt").unlink()

    def test_locked_target_rolls_back(self):
        patch = patch_zip([("a_first/new.txt", b"new", 0o644)])
        locked = self.inst.root / "tools" / "menu_vs.bin"
        self.assert_failure(patch, "normal", "tools/menu_vs.bin is in use – close the game and try again.",
                            prepare=lambda: os.chmod(locked, 0o444))

    def test_keyed_launcher_refuses_an_unsigned_patch(self):
        self.assert_failure(patch_zip(), "normal", "The update is not signed - not installed.",
                            keyed=True)

    def test_keyed_launcher_refuses_a_wrong_signature(self):
        patch = patch_zip()
        other_key = self.ws.root / "other.key"
        subprocess.run([str(SIGNER), "keygen", str(other_key)], check=True, stdout=subprocess.DEVNULL)
        for label, signature in (("other key", sign(patch, "3.4.1", self.ws.root, other_key)),
                                 ("other release", sign(patch, "3.4.2", self.ws.root)),
                                 ("garbage", b"0" * 128)):
            with self.subTest(signature=label):
                self.assert_failure(patch, "normal", "The update's signature is not valid - not installed.",
                                    keyed=True, signature=signature)
                (self.inst.root / "update_result.txt").unlink()

    def test_keyed_launcher_installs_a_signed_patch(self):
        patch = patch_zip()
        feed = self.feed(patch, signature=sign(patch, "3.4.1", self.ws.root))
        self.assertEqual(self.run_update_test(feed, keyed=True), "ok 3.4.1", self.inst.trace())
        self.assertEqual((self.inst.root / "tools" / "menu_vs.bin").read_bytes(), b"menu 2")

    # ---- the player's way: patch notes, Install, restart ------------------------------------

    def test_install_from_the_patch_notes_restarts_the_same_instance(self):
        feed = self.feed(patch_zip())
        launcher = self.inst.start("--no-game", instance=7, env={"KQ_UPDATE_API": feed.url}, nav=True)
        launcher.wait_trace("update: 3.4.1 available")
        launcher.shot(SHOTS / "update_button.png")
        launcher.send("click update")
        launcher.wait_trace("update: patch notes loaded")
        time.sleep(0.3)  # the sheet lays out its notes before the picture is taken
        launcher.shot(SHOTS / "patch_notes.png")
        launcher.send("click Install")
        launcher.wait_trace("update: dialog Update: Updated to 3.4.1. The launcher starts again now.")
        # The files are in place before the player confirms; the restart waits for the OK.
        self.assertEqual((self.inst.root / "tools" / "menu_vs.bin").read_bytes(), b"menu 2")
        restarted = self.inst.root / "restarted.txt"
        self.assertFalse(restarted.exists())
        launcher.send("click OK")
        kq.wait_file(restarted, 20, "the restarted launcher's note", detail=launcher.trace)
        self.assertEqual(launcher.wait(20), 0)
        self.assertEqual(restarted.read_text().strip(), "%s --instance 7" % self.inst.launcher_exe)
        self.assertIn("update: restart %s --instance 7: started" % self.inst.launcher_exe, launcher.trace())


    def test_the_parked_game_has_ended_before_the_files_are_swapped(self):
        inst = kq.Installation(self.ws, "parked", game=True,
                               settings={"ui_asked_version": "3.4.0", "offline_mode": "false"})
        game = inst.game_exe.read_bytes()
        feed = self.feed(patch_zip())
        launcher = inst.start(env={"KQ_UPDATE_API": feed.url, "KQ_STANDIN_LOAD_MS": "100"}, nav=True)
        launcher.wait_trace("game: parked game at its hold")
        launcher.wait_trace("update: 3.4.1 available")
        pid = launcher.game_pid()
        self.assertTrue(kq.alive(pid), "the parked game runs before the update")
        launcher.send("click update")
        launcher.wait_trace("update: patch notes loaded")
        launcher.send("click Install")
        launcher.wait_trace("update: dialog Update: Updated to 3.4.1. The launcher starts again now.")
        self.assertFalse(kq.alive(pid), "the parked game still runs after the update")
        lines = launcher.trace_lines()

        def first(pattern):
            found = [i for i, line in enumerate(lines) if re.match(pattern, line)]
            self.assertTrue(found, "no trace line like %r\n%s" % (pattern, launcher.trace()))
            return found[0]

        # Downloaded and unpacked while the game ran; swapped once it had gone.
        order = [first("update: downloading "), first("update: extracted "), first("game: ends the game: update"),
                 first("game finished: "), first(r"update: \d+ file\(s\) installed$")]
        self.assertEqual(order, sorted(order), launcher.trace())
        # The game stays down until the new launcher starts, and the built game is untouched.
        self.assertEqual(launcher.traced("game: parked game started"), 1, launcher.trace())
        self.assertEqual(inst.game_exe.read_bytes(), game)
        self.assertEqual((inst.root / "tools" / "menu_vs.bin").read_bytes(), b"menu 2")
        launcher.send("click OK")
        kq.wait_file(inst.root / "restarted.txt", 20, "the restarted launcher's note", detail=launcher.trace)
        self.assertEqual(launcher.wait(20), 0)
        self.assertEqual(launcher.traced("game: parked game started"), 1, launcher.trace())


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""Start-up and closing of real launchers: the lock, instances, first-start settings, the crash
report, and children that never outlive their launcher."""
import ctypes
import os
import re
import shutil
import signal
import stat
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.inst = kq.Installation()

    def tearDown(self):
        self.inst.cleanup()

    def test_second_instance_waits_then_reports_already_running(self):
        first = self.inst.start()
        first.wait_trace("launcher: window shown")
        began = time.monotonic()
        second = self.inst.start()
        code = second.wait(timeout=30)
        waited = time.monotonic() - began
        self.assertEqual(code, 0)
        self.assertIn("Torvak Online is already running.", second.stderr_text())
        self.assertIn("box: Torvak Online: Torvak Online is already running.", self.inst.trace())
        # 40 tries 250 ms apart: about ten seconds, never an instant refusal.
        self.assertGreater(waited, 8.0)
        self.assertTrue(first.alive(), "the first launcher keeps running")

    def test_second_instance_starts_when_first_goes_away_during_the_wait(self):
        first = self.inst.start()
        first.wait_trace("launcher: window shown")
        second = self.inst.start()
        time.sleep(1.0)
        first.terminate()
        first.wait(timeout=10)
        self.inst.wait_trace("launcher: window shown", count=2, timeout=20, what="the second launcher's window")
        self.assertTrue(second.alive())

    def test_instance_three_has_its_own_files_and_title(self):
        proc = self.inst.start(instance=3)
        proc.wait_trace("launcher: window shown")
        self.assertTrue((self.inst.root / "launcher_native_3.ini").exists())
        self.assertFalse((self.inst.root / "launcher_native.ini").exists())
        title = re.search(r"launcher: (.*) version 3\.4\.0, instance 3,", self.inst.trace(3))
        self.assertIsNotNone(title)
        self.assertTrue(title.group(1).endswith("(3)"), title.group(1))
        settings = self.inst.settings(3)
        self.assertEqual(settings.get("client_id", ""), settings["client_id"])
        # Instances above 1 take no lock: a second instance 3 starts too.
        other = self.inst.start(instance=3)
        self.inst.wait_trace("window shown", instance=3, count=2, timeout=15)
        self.assertTrue(proc.alive())
        self.assertTrue(other.alive())

    def test_first_start_writes_client_id_and_migration_privately(self):
        self.inst.start().wait_trace("launcher: window shown")
        path = self.inst.settings_path()
        general = self.inst.settings()
        self.assertRegex(general["client_id"], r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        for key in ("display_borderless_215", "fullscreen", "borderless"):
            self.assertEqual(general[key], "true", key)
        self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o600)
        # The registry entry follows the window, in the turn after it is shown.
        registry = self.inst.home / ".config" / "torvak-registry" / "HKEY_CURRENT_USER.ini"
        kq.wait_for(lambda: str(self.inst.launcher_exe) in kq.read_text(registry), 10, "the registry entry")

    def test_handoff_session_is_stored_and_kept_from_children(self):
        proc = self.inst.start(env={"KQ_HANDOFF_SESSION": "tok-123"})
        proc.wait_trace("launcher: window shown")
        self.assertEqual(self.inst.settings()["session"], "tok-123")
        helpers = kq.wait_for(lambda: kq.children_of(proc.pid), 5, "the joystick helper running as a child")
        for child in helpers:
            environ = Path(f"/proc/{child}/environ").read_bytes().split(b"\0")
            self.assertFalse(any(e.startswith(b"KQ_HANDOFF_SESSION=") for e in environ))

    def test_huge_settings_file_is_set_aside(self):
        path = self.inst.settings_path()
        # A settings file no launcher writes: 3 MiB of one key.
        path.write_text("[General]\nname=Ann\njunk=" + "x" * (3 * 1024 * 1024) + "\n")
        proc = self.inst.start()
        proc.wait_trace("launcher: window shown")
        kept = list(path.parent.glob(path.name + ".set-aside-*"))
        self.assertEqual(len(kept), 1, kept)
        self.assertGreater(kept[0].stat().st_size, 3 * 1024 * 1024)
        self.assertIn("start: settings file set aside as %s" % kept[0], self.inst.trace())
        # The launcher started from defaults: a fresh, small file with a new client id.
        settings = self.inst.settings()
        self.assertNotIn("junk", settings)
        self.assertNotEqual(settings.get("name"), "Ann")
        self.assertTrue(settings.get("client_id"))
        self.assertLess(path.stat().st_size, 64 * 1024)

    def test_missing_home_uses_the_users_own_folder(self):
        import pwd
        home = pwd.getpwuid(os.getuid()).pw_dir
        # The registry stand-in and caches stay in the test's folders; only HOME is missing.
        proc = self.inst.start(env={"HOME": None, "XDG_CACHE_HOME": str(self.inst.home / ".cache")})
        proc.wait_trace("launcher: window shown")
        self.assertIn("start: HOME was not set, using %s" % home, self.inst.trace())
        # Children get the same folder, never "/".
        helpers = kq.wait_for(lambda: kq.children_of(proc.pid), 5, "the joystick helper running as a child")
        environ = Path(f"/proc/{helpers[0]}/environ").read_bytes().split(b"\0")
        self.assertIn(b"HOME=" + home.encode(), environ)
        # The registry entry follows the window, in the turn after it is shown.
        registry = self.inst.home / ".config" / "torvak-registry" / "HKEY_CURRENT_USER.ini"
        kq.wait_for(lambda: str(self.inst.launcher_exe) in kq.read_text(registry), 10, "the registry entry")

    def test_instance_too_large_is_refused(self):
        proc = self.inst.start(instance=40000)
        self.assertEqual(proc.wait(timeout=15), 1)
        self.assertIn("too large", proc.stderr_text())
        self.assertFalse(list(self.inst.root.glob("launcher_native*.ini")))

    def test_sigsegv_leaves_a_crash_report_with_one_line_per_frame(self):
        proc = self.inst.start()
        proc.wait_trace("launcher: window shown")
        # A fault belongs to the thread that made it: aim at the main thread (tgkill), since a
        # signal sent to the process may land on a worker thread whose stack has no main.
        libc = ctypes.CDLL(None, use_errno=True)
        self.assertEqual(libc.syscall(234, proc.pid, proc.pid, signal.SIGSEGV), 0)  # SYS_tgkill
        self.assertEqual(proc.wait(timeout=30), -signal.SIGSEGV)
        report = (self.inst.root / "launcher_crash.txt").read_text(errors="replace")
        lines = report.split("\n")
        self.assertEqual(lines[0], "")
        self.assertRegex(lines[1], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d crash C0000005 at [0-9A-F]{16}$")
        frames = [l for l in lines[2:] if l]
        self.assertGreaterEqual(len(frames), 3)
        for frame in frames:
            self.assertRegex(frame, r"^  (0x[0-9A-F]+|[^ !+]+(\+0x[0-9A-F]+|![^\n]+\+0x[0-9A-F]+(  \(.+:\d+\))?))$")
        self.assertTrue(any(f.startswith("  torvak-launcher!main+0x") for f in frames), report)

    def test_sigkill_ends_the_children(self):
        proc = self.inst.start()
        proc.wait_trace("launcher: window shown")
        kids = kq.wait_for(lambda: kq.children_of(proc.pid), 5, "the launcher's children")
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait(timeout=10)
        kq.wait_for(lambda: not any(kq.alive(k) for k in kids), 5, "the children to end (they outlived the launcher)")

    def test_stale_games_of_this_folder_end_others_survive(self):
        sleep = shutil.which("sleep")
        mine = self.inst.game_exe
        other = self.inst.dir / "elsewhere" / "native" / "torvak.exe"
        for path in (mine, other):
            path.parent.mkdir(parents=True)
            shutil.copy2(sleep, path)
        # A game owned by an instance running side by side from the same folder.
        sibling = self.inst.start(instance=2)
        sibling.wait_trace("launcher: window shown")
        ws = self.inst.ws
        stale = kq.stray_game(ws, mine, "300")
        elsewhere = kq.stray_game(ws, other, "300")
        owned = kq.stray_game(ws, mine, "300", owner=sibling)
        self.inst.start().wait_trace("launcher: window shown")
        self.assertIn("start: ended 1 stale game process(es)", self.inst.trace())
        kq.wait_for(lambda: stale.poll() is not None, 5, "the stale game to end")
        self.assertIsNone(elsewhere.poll())
        self.assertIsNone(owned.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)

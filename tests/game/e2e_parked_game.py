#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The parked game end to end: a copy of the launcher in a temporary installation whose game is
the stand-in. The launcher starts the game in the background, the game reaches its hold, "quit"
ends it, a crashing game is named and restarted by the rules, games left by an earlier launcher
of this installation are ended at start while others survive, and a launcher killed outright
leaves no game behind."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import fail, wait_for  # noqa: E402

SETTINGS = {"ui_asked_version": "3.4.0", "offline_mode": "false"}


def start(inst, env=None):
    """A launcher of the classic style whose stand-in game loads in 100 ms."""
    return inst.start(game_host=True,
                      env=dict({"KQ_LAUNCHER_UI": "classic", "KQ_STANDIN_LOAD_MS": "100"}, **(env or {})))


def installation(ws, name):
    return kq.Installation(ws, name, game=True, settings=SETTINGS)


def parks_and_quits(ws):
    launcher = start(installation(ws, "parks"))
    try:
        launcher.wait_trace("game: parked game at its hold", what="the parked game at its hold")
        if not launcher.logged("[game] at the hold"):
            fail("the run log does not show the game at its hold")
        if not launcher.traced("game: adapter in use: Stand-in Adapter"):
            launcher.wait_trace("game: adapter in use: Stand-in Adapter", what="the adapter line")
        launch = launcher.game_launch()
        if launch["environment"].get("KQ_LAUNCHER_PID") != str(launcher.pid):
            fail("the game does not carry its launcher's process id")
        if launch["environment"].get("KQ_NET_HOLD") != "1":
            fail("the parked game was not started with its hold")
        pid = launcher.game_pid()

        launcher.host_command("quit")
        launcher.wait_until(lambda: launcher.logged("[game] command: quit"), "the game to read quit")
        wait_for(lambda: not kq.alive(pid), 30, "the game to end")
        launcher.wait_trace("game finished:", what="the end to be handled")
        time.sleep(0.5)
        if launcher.traced("game: parked game started") != 1:
            fail("a game told to quit was started again")

        launcher.host_command("prelaunch")
        launcher.wait_trace("game: parked game at its hold", count=2, what="a second hold")
        second = launcher.game_pid()
        if second == pid or not kq.alive(second):
            fail("no new parked game after prelaunch")

        # The launcher closes: it tells the game to quit and ends it.
        launcher.host_command("close")
        launcher.wait(timeout=20)
        wait_for(lambda: not kq.alive(second), 10, "the game to end with the launcher")
        if not launcher.logged("ends the game: the launcher closes"):
            fail("closing did not end the game with its reason")
    finally:
        launcher.stop()
    print("ok: parked game reaches its hold, quits, starts again and ends with the launcher")


def crash_is_named_and_restarted(ws):
    launcher = start(installation(ws, "crash"), {"KQ_STANDIN_CRASH": "hold", "KQ_STANDIN_CRASH_TIMES": "2"})
    try:
        launcher.wait_trace("game: parked game at its hold", what="the hold after two crashes")
        crashes = launcher.logged("the game process ended by itself, exit code 0xc0000005 (access violation)")
        if crashes != 2:
            fail(f"expected two access violations in the run log, found {crashes}")
        if launcher.traced("game: parked game started") != 3:
            fail("the crashed game was not started again twice")
    finally:
        launcher.stop()

    launcher = start(installation(ws, "crash_always"), {"KQ_STANDIN_CRASH": "hold"})
    try:
        launcher.wait_trace("game: gave up starting the parked game", what="giving up")
        if launcher.traced("game: parked game started") != 4:
            fail("a crashing game is started four times in all before giving up")
        time.sleep(0.5)
        if launcher.traced("game: parked game started") != 4:
            fail("the launcher started the game after giving up")
    finally:
        launcher.stop()
    print("ok: a crash is named access violation and restarted by the rules")


def stale_games(ws):
    inst = installation(ws, "stale")
    other = installation(ws, "other")
    scratch = ws.path("stale_scratch")
    scratch.mkdir()
    ours = kq.stray_game(ws, inst.game_exe, env={"KQ_NET_DUMP_DIR": scratch})
    theirs = kq.stray_game(ws, other.game_exe, env={"KQ_NET_DUMP_DIR": scratch})
    time.sleep(0.3)
    launcher = start(inst)
    try:
        launcher.wait_trace("game: parked game at its hold", what="the parked game at its hold")
        wait_for(lambda: ours.poll() is not None, 10, "the game left from this installation to end")
        if theirs.poll() is not None:
            fail("a game of another installation was ended")
        launcher.wait_until(
            lambda: launcher.logged("[launcher] ended 1 game process(es) left by an earlier launcher at start"),
            "the note in the run log")
    finally:
        launcher.stop()
        for game in (ours, theirs):
            if game.poll() is None:
                game.kill()
            game.wait()
    print("ok: a stale game of this installation is ended at start, another survives")


def killed_launcher_leaves_no_game(ws):
    launcher = start(installation(ws, "killed"))
    try:
        launcher.wait_trace("game: parked game at its hold", what="the parked game at its hold")
        pid = launcher.game_pid()
        if not kq.alive(pid):
            fail("the parked game is not running")
        launcher.kill()
        wait_for(lambda: not kq.alive(pid), 10, "the game to die with its launcher")
    finally:
        launcher.stop()
    print("ok: a launcher killed outright leaves no game process")


def quick_menu_takes_the_pad(ws):
    """The quick menu holds the controller for the launcher: the game hears "pad off" while it is
    open and "pad on" when it closes."""
    inst = installation(ws, "quick")
    launcher = inst.start(game_host=True, nav=True,
                          env={"KQ_LAUNCHER_UI": "classic", "KQ_STANDIN_LOAD_MS": "100"})
    try:
        launcher.wait_trace("game: parked game at its hold", what="the parked game at its hold")
        launcher.send("state login", "quick")
        launcher.wait_until(lambda: launcher.logged("[game] command: pad off"), "pad off")
        launcher.send("quick")
        launcher.wait_until(lambda: launcher.logged("[game] command: pad on"), "pad on")
        print("ok: the quick menu takes the pad from the game and gives it back")
    finally:
        launcher.stop()


def main(ws):
    kq.require(kq.LAUNCHER_EXE, kq.STANDIN_EXE)
    parks_and_quits(ws)
    crash_is_named_and_restarted(ws)
    stale_games(ws)
    killed_launcher_leaves_no_game(ws)
    quick_menu_takes_the_pad(ws)
    print("5 passed, 0 failed")


if __name__ == "__main__":
    kq.run_scenario(main)

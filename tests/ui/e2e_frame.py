#!/usr/bin/env python3
# The window frame of the real launcher, driven by its scripted input: both interface styles at
# the window's first size, page switching by clicks, the style question of a first start, and
# "--page settings". Runs under the offscreen platform, and under Xvfb too when it is installed.
# Screenshots are kept in <build>/e2e-shots/ui for a person to look at.
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

SHOTS = kq.SHOTS / "ui"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)


class Frame:
    """Where the frame scenarios start their launchers: each in an installation of its own, with
    an instance number of its own, under the display platform being tried."""

    def __init__(self, ws):
        self.ws = ws
        self.platform = {}
        self.instance = 40

    def start(self, args=(), env=None, ini=None, script=True):
        self.instance += 1
        inst = kq.Installation(self.ws, "frame%d" % self.instance)
        if ini:
            inst.write_settings(ini, self.instance)
        environment = dict(self.platform, KQ_LAUNCHER_TIMING="1")
        environment.update(env or {})
        return inst.start("--no-game", *args, instance=self.instance, env=environment, nav=script)


def traced(app, text):
    """Whether text reaches the launcher's trace in time (a soft check)."""
    try:
        app.wait_trace(text)
        return True
    except kq.TimedOut:
        return False


def classic_style(frame, tag):
    app = frame.start()
    try:
        d = app.dump()
        check(d.get("page") == "5", "%s classic: logged out shows the account page, got %s" % (tag, d.get("page")))
        check(d.get("topBar") == "hidden", "%s classic: the top bar hides on the account page" % tag)
        check("● offline" in d.texts("label", "footer"), "%s classic: the footer says offline" % tag)
        check("Torvak Online 3.4.0" in d.texts("label", "footer"), "%s classic: version in the footer" % tag)
        app.shot(SHOTS / ("%s_classic_account.png" % tag))

        app.send("state login")
        d = app.dump()
        check(d.get("page") == "0", "%s classic: after login the ranked page shows, got %s" % (tag, d.get("page")))
        check("Ranked Match" in d.texts("label", "page"), "%s classic: the ranked page's title is listed" % tag)
        check("● 2 online" in d.texts("label", "footer"), "%s classic: players online in the footer" % tag)
        app.shot(SHOTS / ("%s_classic_ranked.png" % tag))

        app.send("click SETTINGS")
        d = app.dump()
        check(d.get("page") == "8", "%s classic: SETTINGS opens the settings page, got %s" % (tag, d.get("page")))
        app.send("click LEADERBOARD")
        d = app.dump()
        check(d.get("page") == "6", "%s classic: LEADERBOARD opens its page, got %s" % (tag, d.get("page")))
        check(d.get("currentTab") == "6", "%s classic: the leaderboard becomes the current mode" % tag)
        check("timing: page 6 shown in" in app.trace(), "%s classic: the page timing is traced" % tag)
        app.send("click pill")
        d = app.dump()
        check(d.get("page") == "4", "%s classic: the pill opens the profile, got %s" % (tag, d.get("page")))
    finally:
        app.stop()


def console_style(frame, tag):
    app = frame.start(env={"KQ_LAUNCHER_UI": "console"})
    try:
        app.send("state login")
        d = app.dump()
        check(d.get("style") == "console", "%s console: the console style runs" % tag)
        check(d.get("page") == "0", "%s console: ranked after login, got %s" % (tag, d.get("page")))
        tiles = d.texts("button", "tiles")
        check(tiles == ["RANKED", "CASUAL", "LOBBY", "PRACTICE", "TOURNAMENT", "LEADERBOARD"],
              "%s console: the six mode tiles, got %s" % (tag, tiles))
        check(all(n in d.texts("button", "top") for n in ("ONLINE", "OFFLINE", "PROFILE", "SETTINGS", "EXIT")),
              "%s console: the top bar navigation" % tag)
        app.shot(SHOTS / ("%s_console_ranked.png" % tag))

        app.send("click CASUAL")
        d = app.dump()
        check(d.get("page") == "1", "%s console: the CASUAL tile opens casual, got %s" % (tag, d.get("page")))
        app.send("click PROFILE")
        d = app.dump()
        check(d.get("page") == "4", "%s console: PROFILE, got %s" % (tag, d.get("page")))
        check(d.texts("button", "tiles") == [], "%s console: no tiles on the profile page" % tag)
        app.send("click EXIT")
        d = app.dump()
        check(d.get("page") == "11", "%s console: EXIT shows the exit page, got %s" % (tag, d.get("page")))
        check("Exit to Windows?" in d.texts("label", "page"), "%s console: the exit question" % tag)
        app.shot(SHOTS / ("%s_console_exit.png" % tag))
        app.send("click Stay")
        d = app.dump()
        check(d.get("page") == "1", "%s console: Stay returns to the current mode, got %s" % (tag, d.get("page")))
        app.send("quick")
        time.sleep(0.3)
        d = app.dump()
        check(d.get("top", "").endswith("QuickMenu"), "%s console: the quick menu takes the controller, got %s" % (tag, d.get("top")))
        app.send("click Exit to Windows")
        d = app.dump()
        check("Press again to exit" in d.texts("button"), "%s console: the exit needs a second press" % tag)
        app.send("quick")
        d = app.dump()
        check(d.get("top") == "page", "%s console: the quick menu closes" % tag)
        app.send("click SETTINGS")
        d = app.dump()
        check(d.get("page") == "8", "%s console: SETTINGS, got %s" % (tag, d.get("page")))
    finally:
        app.stop()


def style_question(frame, tag):
    # A first start decides to ask; "--ui-chosen" settles it.
    first = frame.start(script=False)
    try:
        check(traced(first, "frame: built, classic style, style question open"),
              "%s: a first start asks for the interface style" % tag)
    finally:
        first.stop()
    chosen = frame.start(args=["--ui-chosen"], script=False)
    try:
        check(traced(chosen, "frame: built, classic style, style question settled"),
              "%s: --ui-chosen does not ask" % tag)
    finally:
        chosen.stop()
    asked = frame.start(ini={"ui_asked_version": "3.4.0"}, script=False)
    try:
        check(traced(asked, "style question settled"), "%s: a start after the answer does not ask" % tag)
    finally:
        asked.stop()

    # The question itself, once signed in (the scripted input counts as a choice, so the test
    # forces the question).
    app = frame.start(env={"KQ_LAUNCHER_ASK_UI": "1"})
    try:
        app.send("state login")
        d = app.dump()
        check(d.get("page") == "5", "%s: the style question holds the account page, got %s" % (tag, d.get("page")))
        check(d.get("styleQuestion") == "shown", "%s: the style question shows" % tag)
        buttons = d.texts("button", "page")
        check("New launcher" in buttons and "Old launcher" in buttons, "%s: both choices, got %s" % (tag, buttons))
        check("You can change this later in Settings." in d.texts("label", "page"), "%s: the hint line" % tag)
        app.shot(SHOTS / ("%s_style_question.png" % tag))
        app.send("click Old launcher")
        d = app.dump()
        check(d.get("page") == "0", "%s: after the choice the mode page shows, got %s" % (tag, d.get("page")))
        ini = kq.read_text(app.inst.settings_path(app.instance))
        check("ui_style=classic" in ini and "ui_asked_version=3.4.0" in ini, "%s: the choice is stored" % tag)
        check(app.alive(), "%s: choosing the running style restarts nothing" % tag)
    finally:
        app.stop()
    app = frame.start(args=["--ui-chosen"])
    try:
        app.send("state login")
        d = app.dump()
        check(d.get("styleQuestion") == "hidden" and d.get("page") == "0",
              "%s: with --ui-chosen no question after login" % tag)
    finally:
        app.stop()


def page_switch(frame, tag):
    app = frame.start(args=["--page", "settings"], ini={"offline_mode": "true"})
    try:
        d = app.dump()
        check(d.get("page") == "8", "%s: --page settings opens on settings, got %s" % (tag, d.get("page")))
        check("● offline mode" in d.texts("label", "footer"), "%s: offline mode in the footer" % tag)
        app.send("click OFFLINE VERSUS")
        d = app.dump()
        check(d.get("page") == "10", "%s: the only mode in offline mode, got %s" % (tag, d.get("page")))
    finally:
        app.stop()
    app = frame.start(args=["--page", "settings"])
    try:
        d = app.dump()
        check(d.get("page") == "5", "%s: logged out, --page settings still asks to log in" % tag)
        app.send("state login", "click SETTINGS")
        d = app.dump()
        check(d.get("page") == "8", "%s: settings after login, got %s" % (tag, d.get("page")))
    finally:
        app.stop()


def main(ws):
    kq.require(kq.LAUNCHER_EXE)
    platforms = [("offscreen", {"QT_QPA_PLATFORM": "offscreen"})]
    xvfb = kq.xvfb_display(ws)
    if xvfb:
        platforms.append(("xvfb", xvfb))
    frame = Frame(ws)
    for tag, env in platforms:
        frame.platform = env
        for scenario in (classic_style, console_style, style_question, page_switch):
            try:
                scenario(frame, tag)
            except AssertionError as error:
                check(False, "%s %s: %s" % (tag, scenario.__name__, error))
    print("screenshots in", SHOTS)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all frame scenarios passed")
    return 0


if __name__ == "__main__":
    with kq.Workspace("kq-ui-e2e") as workspace:
        code = main(workspace)
    sys.exit(code)

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window as a player sees it: every page and sheet of both interface styles on three
screens (1120x640, the smallest window; 1366x768; 1920x1080) under Xvfb, with the launcher
choosing its own display scale. Every screen is dumped through the scripted input, whose layout
check lists clipped texts, widgets cut off by the window or a parent, sideways scrolling and
buttons without their look; any such row fails the scenario. The run goes through the login
form, the style question, every mode page, the profile with its account views, every settings
section, the build question, the console's offline, exit and quick-menu screens, the lost
connection with its offline question, and an offline-mode launcher with the online question.
Screenshots of every step are kept in <build>/e2e-shots/layout for a person to look at."""
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import Page  # noqa: E402

SHOTS = kq.SHOTS / "layout"
SIZES = ("1120x640", "1366x768", "1920x1080")
STYLES = ("classic", "console")
SECTIONS = ("GRAPHICS", "AUDIO", "ONLINE", "CONTROLLER", "BUTTON MAPPING", "KEYBOARD MAPPING", "BUILD GAME",
            "VOICE BETA")
BUILD = "Build from my Xbox 360 copy…"
MODES = (("RANKED", Page.RANKED), ("CASUAL", Page.CASUAL), ("LOBBY", Page.LOBBIES), ("PRACTICE", Page.PRACTICE),
         ("TOURNAMENT", Page.TOURNAMENT), ("LEADERBOARD", Page.LEADERBOARD))

failures = []


class Visit:
    """One launcher on one screen in one style: every screen it is asked to show is dumped,
    checked and photographed."""

    def __init__(self, app, size, style):
        self.app = app
        self.tag = "%s_%s" % (size, style)
        self.steps = 0

    def screen(self, step, expect=None, timeout=30.0, shot=True):
        """Dumps the screen once expect(screen) holds (or at once), checks its layout and keeps a
        screenshot (unless shot is false: a screen like one already kept); returns the screen."""
        if expect is None:
            shown = self.app.dump()
        else:
            try:
                shown = self.app.dump_until(expect, "%s: %s" % (self.tag, step), timeout=timeout)
            except kq.TimedOut as error:
                failures.append("%s %s: %s" % (self.tag, step, str(error).splitlines()[0]))
                print("FAIL:", failures[-1], flush=True)
                shown = self.app.dump()
        self.steps += 1
        for row in shown.layout_faults():
            failures.append("%s %s: %s" % (self.tag, step, " | ".join(row)))
            print("FAIL:", failures[-1], flush=True)
        if shot:
            self.app.shot(SHOTS / ("%s_%02d_%s.png" % (self.tag, self.steps, step.replace(" ", "_"))))
        return shown

    def page(self, step, page, *commands, shot=True):
        """Sends the commands, then checks the screen once the page shows."""
        self.app.send(*commands)
        return self.screen(step, lambda s: s.get("page") == page and s.get("top") == "page", shot=shot)

    def sheet(self, step, *commands):
        """Sends the commands, then checks the sheet they open."""
        self.app.send(*commands)
        return self.screen(step, lambda s: s.get("root") == "sheet")


def account_pages(v, name, password, console):
    """The login form, the account creation mode, the login itself and the style question."""
    v.screen("login form", lambda s: s.get("page") == Page.ACCOUNT and s.label("accountTitle") == "Account"
             and (s.button("accountSubmit") or ("", "", ""))[2] == "enabled")
    v.app.send("click accountCreate")
    v.screen("create account", lambda s: s.label("accountTitle") == "Create account")
    v.app.send("click accountBack")
    v.screen("login form again", lambda s: s.label("accountTitle") == "Account", shot=False)
    v.app.send("type " + name, "key tab", "type " + password, "click accountSubmit")
    v.screen("style question", lambda s: s.get("styleQuestion") == "shown", timeout=60)
    v.page("after the style question", Page.RANKED, "click " + ("New launcher" if console else "Old launcher"))


def mode_pages(v, console):
    for label, page in MODES:
        v.page(label.lower(), page, "click " + label)
    if console:
        v.page("offline versus", Page.OFFLINE, "click OFFLINE")
        v.page("back online", Page.LEADERBOARD, "click ONLINE", shot=False)


def profile_page(v):
    v.page("profile", Page.PROFILE, "click pill")
    v.app.send("click openPasswordView")
    v.screen("change password", lambda s: s.widget("edit", "oldPassword") is not None)
    v.app.send("click passwordBack")
    v.screen("profile again", lambda s: s.widget("edit", "renameField") is not None, shot=False)


def settings_page(v, console):
    v.page("settings", Page.SETTINGS, "click SETTINGS", shot=False)
    for section in SECTIONS:
        if section == "ONLINE" and console:
            # The console's ONLINE is the top bar's; this section is one of those not built yet.
            continue
        v.app.send("click " + section)
        # The sections not built yet look alike: one of them is kept.
        v.screen("settings " + section.lower(), lambda s, name=section: name in s.checked_buttons("page"),
                 shot=section in ("GRAPHICS", "BUILD GAME"))
    v.app.send("click BUILD GAME")
    v.screen("settings build game again", lambda s: "BUILD GAME" in s.checked_buttons("page"), shot=False)
    v.sheet("build question", "click " + BUILD)
    v.app.send("click BACK")
    v.screen("settings after the question", lambda s: s.get("top") == "page", shot=False)


def console_screens(v):
    v.page("exit", Page.EXIT, "click EXIT")
    v.page("stay", Page.LEADERBOARD, "click Stay", shot=False)
    v.app.send("quick")
    v.screen("quick menu", lambda s: s.get("top", "").endswith("QuickMenu"))
    v.app.send("quick")
    v.screen("quick menu closed", lambda s: s.get("top") == "page", shot=False)


def lost_connection(v, server):
    server.kill()
    v.screen("connection lost", lambda s: s.get("page") == Page.ACCOUNT and bool(s.label("linkReason")), timeout=60)
    v.sheet("offline question", "click playOffline")
    v.app.send("click No")
    v.screen("offline question answered", lambda s: s.get("top") == "page" and s.get("page") == Page.ACCOUNT,
             shot=False)


def offline_launcher(ws, env, size, style):
    inst = kq.Installation(ws, "offline_%s_%s" % (size, style),
                           settings={"offline_mode": "true", "ui_asked_version": "3.4.0"})
    app = inst.start("--no-game", env=env, nav=True)
    v = Visit(app, size, style + "_offline")
    try:
        v.screen("offline versus", lambda s: s.get("page") == Page.OFFLINE)
        v.page("offline settings", Page.SETTINGS, "click SETTINGS")
        if style == "console":
            v.sheet("online question", "click ONLINE")
            v.app.send("click No")
            shown = v.screen("online question answered", lambda s: s.get("top") == "page")
            marked = shown.checked_buttons("top")
            if marked != ["SETTINGS"]:
                failures.append("%s: after No only SETTINGS stays marked, got %s" % (v.tag, marked))
        else:
            v.page("offline versus again", Page.OFFLINE, "click OFFLINE VERSUS", shot=False)
    finally:
        app.stop()


def one_screen(ws, env, size, style):
    server = kq.Server(ws, name="server_%s_%s" % (size, style))
    # A name of the longest length allowed (15), so the pill is as wide as it gets.
    name = "Lay%s%s1" % (size.split("x")[0], style)
    password = "secret-" + size
    server.create_account(name, password)
    inst = kq.Installation(ws, "inst_%s_%s" % (size, style), builder=True)
    launcher_env = dict(env, KQ_LAUNCHER_UI=style, KQ_LAUNCHER_ASK_UI="1")
    app = inst.start("--no-game", server=server, env=launcher_env, nav=True)
    v = Visit(app, size, style)
    console = style == "console"
    try:
        account_pages(v, name, password, console)
        mode_pages(v, console)
        profile_page(v)
        settings_page(v, console)
        if console:
            console_screens(v)
        lost_connection(v, server)
    finally:
        app.stop()
    offline_launcher(ws, dict(env, KQ_LAUNCHER_UI=style), size, style)


def main(ws):
    kq.require(kq.LAUNCHER_EXE, kq.SERVER_EXE)
    started = time.monotonic()
    # The screenshots of one run, and only those.
    shutil.rmtree(SHOTS, ignore_errors=True)
    for size in SIZES:
        env = kq.xvfb_display(ws, size + "x24")
        if env is None:
            print("SKIP: Xvfb is not installed")
            return 0
        for style in STYLES:
            try:
                one_screen(ws, env, size, style)
            except AssertionError as error:
                failures.append("%s %s: %s" % (size, style, error))
                print("FAIL:", failures[-1], flush=True)
    print("screenshots in %s (%.0f s)" % (SHOTS, time.monotonic() - started))
    if failures:
        print("%d layout faults" % len(failures))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    with kq.Workspace("kq-ui-layout") as workspace:
        code = main(workspace)
    sys.exit(code)

#!/usr/bin/env python3
# The window frame of the real launcher, driven by its scripted input: both interface styles at
# the window's first size, page switching by clicks, the style question of a first start, and
# "--page settings". Runs under the offscreen platform, and under Xvfb too when it is installed.
# Screenshots are kept in <build>/e2e-shots/ui for a person to look at.
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUILD = os.environ["KQ_BUILD_DIR"]
LAUNCHER = os.path.join(BUILD, "bin", "torvak-launcher")
SHOTS = os.path.join(BUILD, "e2e-shots", "ui")
TIMEOUT = 30.0
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)


class Launcher:
    """One launcher in its own folder (its settings file lands there), with a command file."""

    instance = 40

    def __init__(self, platform_env, args=(), env=None, ini=None, script=True):
        Launcher.instance += 1
        self.dir = tempfile.mkdtemp(prefix="kq-ui-e2e-")
        shutil.copy2(LAUNCHER, os.path.join(self.dir, "torvak-launcher"))
        self.ini_name = "launcher_native_%d.ini" % Launcher.instance
        if ini:
            with open(os.path.join(self.dir, self.ini_name), "w") as f:
                f.write("[General]\n" + "".join("%s=%s\n" % kv for kv in ini.items()))
        self.script = os.path.join(self.dir, "nav.txt")
        self.trace_prefix = os.path.join(self.dir, "trace_")
        run_env = dict(os.environ)
        for key in ("KQ_LAUNCHER_UI", "KQ_LAUNCHER_ASK_UI", "KQ_TEST_NAV", "KQ_LAUNCHER_DEMO", "KQ_AUTO_RANKED"):
            run_env.pop(key, None)
        run_env.update(platform_env)
        run_env.update({
            "KQ_LOBBY_SERVER": "127.0.0.1:1",
            "KQ_UPDATE_API": "http://127.0.0.1:1",
            "KQ_NO_UPNP": "1",
            "KQ_LAUNCHER_LOG": self.trace_prefix,
            "KQ_LAUNCHER_TIMING": "1",
        })
        if script:
            open(self.script, "w").close()
            run_env["KQ_TEST_NAV"] = self.script
        run_env.update(env or {})
        command = [os.path.join(self.dir, "torvak-launcher"), "--no-game", "--instance", str(Launcher.instance)]
        self.proc = subprocess.Popen(command + list(args), cwd=self.dir, env=run_env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.counter = 0

    def trace(self):
        path = self.trace_prefix + str(Launcher.instance)
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""

    def wait_trace(self, text):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            if text in self.trace():
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        return False

    def send(self, *commands):
        with open(self.script, "a") as f:
            for command in commands:
                f.write(command + "\n")

    def wait_file(self, path):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            if os.path.exists(path) and os.path.getsize(path) > 0:
                time.sleep(0.05)
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def dump(self):
        """The launcher's dump after every command sent so far has run."""
        self.counter += 1
        path = os.path.join(self.dir, "dump%d.txt" % self.counter)
        self.send("dump " + path)
        if not self.wait_file(path):
            check(False, "no dump from the launcher")
            return {"page": "-1", "lines": []}
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        info = {"lines": lines}
        for line in lines:
            key, _, value = line.partition(" ")
            if "\t" not in line and key not in info:
                info[key] = value
        return info

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name)
        if os.path.exists(path):
            os.remove(path)
        self.send("shot " + path)
        check(self.wait_file(path), "no screenshot " + name)
        return path

    def ini(self):
        try:
            with open(os.path.join(self.dir, self.ini_name), encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def texts(info, kind, area=None):
    result = []
    for line in info["lines"]:
        fields = line.split("\t")
        if fields[0] == kind and (area is None or fields[1] == area):
            result.append(fields[3] if len(fields) > 3 else "")
    return result


def tooltip_or_text(info, name):
    return name in texts(info, "button") or any(name == t for t in texts(info, "button"))


def classic_style(platform, tag):
    app = Launcher(platform)
    try:
        d = app.dump()
        check(d.get("page") == "5", "%s classic: logged out shows the account page, got %s" % (tag, d.get("page")))
        check(d.get("topBar") == "hidden", "%s classic: the top bar hides on the account page" % tag)
        check("● offline" in texts(d, "label", "footer"), "%s classic: the footer says offline" % tag)
        check("Torvak Online 3.4.0" in texts(d, "label", "footer"), "%s classic: version in the footer" % tag)
        app.shot("%s_classic_account.png" % tag)

        app.send("state login")
        d = app.dump()
        check(d.get("page") == "0", "%s classic: after login the ranked page shows, got %s" % (tag, d.get("page")))
        check("RANKED" in texts(d, "label", "page"), "%s classic: the ranked page's title is listed" % tag)
        check("● 2 online" in texts(d, "label", "footer"), "%s classic: players online in the footer" % tag)
        app.shot("%s_classic_ranked.png" % tag)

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
        app.close()


def console_style(platform, tag):
    app = Launcher(platform, env={"KQ_LAUNCHER_UI": "console"})
    try:
        app.send("state login")
        d = app.dump()
        check(d.get("style") == "console", "%s console: the console style runs" % tag)
        check(d.get("page") == "0", "%s console: ranked after login, got %s" % (tag, d.get("page")))
        tiles = texts(d, "button", "tiles")
        check(tiles == ["RANKED", "CASUAL", "LOBBY", "PRACTICE", "TOURNAMENT", "LEADERBOARD"],
              "%s console: the six mode tiles, got %s" % (tag, tiles))
        check(all(n in texts(d, "button", "top") for n in ("ONLINE", "OFFLINE", "PROFILE", "SETTINGS", "EXIT")),
              "%s console: the top bar navigation" % tag)
        app.shot("%s_console_ranked.png" % tag)

        app.send("click CASUAL")
        d = app.dump()
        check(d.get("page") == "1", "%s console: the CASUAL tile opens casual, got %s" % (tag, d.get("page")))
        app.send("click PROFILE")
        d = app.dump()
        check(d.get("page") == "4", "%s console: PROFILE, got %s" % (tag, d.get("page")))
        check(texts(d, "button", "tiles") == [], "%s console: no tiles on the profile page" % tag)
        app.send("click EXIT")
        d = app.dump()
        check(d.get("page") == "11", "%s console: EXIT shows the exit page, got %s" % (tag, d.get("page")))
        check("Exit to Windows?" in texts(d, "label", "page"), "%s console: the exit question" % tag)
        app.shot("%s_console_exit.png" % tag)
        app.send("click Stay")
        d = app.dump()
        check(d.get("page") == "1", "%s console: Stay returns to the current mode, got %s" % (tag, d.get("page")))
        app.send("quick")
        time.sleep(0.3)
        d = app.dump()
        check(d.get("top", "").endswith("QuickMenu"), "%s console: the quick menu takes the controller, got %s" % (tag, d.get("top")))
        app.send("click Exit to Windows")
        d = app.dump()
        check("Press again to exit" in texts(d, "button"), "%s console: the exit needs a second press" % tag)
        app.send("quick")
        d = app.dump()
        check(d.get("top") == "page", "%s console: the quick menu closes" % tag)
        app.send("click SETTINGS")
        d = app.dump()
        check(d.get("page") == "8", "%s console: SETTINGS, got %s" % (tag, d.get("page")))
    finally:
        app.close()


def style_question(platform, tag):
    # A first start decides to ask; "--ui-chosen" settles it.
    first = Launcher(platform, script=False)
    try:
        check(first.wait_trace("frame: built, classic style, style question open"),
              "%s: a first start asks for the interface style" % tag)
    finally:
        first.close()
    chosen = Launcher(platform, args=["--ui-chosen"], script=False)
    try:
        check(chosen.wait_trace("frame: built, classic style, style question settled"),
              "%s: --ui-chosen does not ask" % tag)
    finally:
        chosen.close()
    asked = Launcher(platform, ini={"ui_asked_version": "3.4.0"}, script=False)
    try:
        check(asked.wait_trace("style question settled"), "%s: a start after the answer does not ask" % tag)
    finally:
        asked.close()

    # The question itself, once signed in (the scripted input counts as a choice, so the test
    # forces the question).
    app = Launcher(platform, env={"KQ_LAUNCHER_ASK_UI": "1"})
    try:
        app.send("state login")
        d = app.dump()
        check(d.get("page") == "5", "%s: the style question holds the account page, got %s" % (tag, d.get("page")))
        check(d.get("styleQuestion") == "shown", "%s: the style question shows" % tag)
        buttons = texts(d, "button", "page")
        check("New launcher" in buttons and "Old launcher" in buttons, "%s: both choices, got %s" % (tag, buttons))
        check("You can change this later in Settings." in texts(d, "label", "page"), "%s: the hint line" % tag)
        app.shot("%s_style_question.png" % tag)
        app.send("click Old launcher")
        d = app.dump()
        check(d.get("page") == "0", "%s: after the choice the mode page shows, got %s" % (tag, d.get("page")))
        ini = app.ini()
        check("ui_style=classic" in ini and "ui_asked_version=3.4.0" in ini, "%s: the choice is stored" % tag)
        check(app.proc.poll() is None, "%s: choosing the running style restarts nothing" % tag)
    finally:
        app.close()
    app = Launcher(platform, args=["--ui-chosen"])
    try:
        app.send("state login")
        d = app.dump()
        check(d.get("styleQuestion") == "hidden" and d.get("page") == "0",
              "%s: with --ui-chosen no question after login" % tag)
    finally:
        app.close()


def page_switch(platform, tag):
    app = Launcher(platform, args=["--page", "settings"], ini={"offline_mode": "true"})
    try:
        d = app.dump()
        check(d.get("page") == "8", "%s: --page settings opens on settings, got %s" % (tag, d.get("page")))
        check("● offline mode" in texts(d, "label", "footer"), "%s: offline mode in the footer" % tag)
        app.send("click OFFLINE VERSUS")
        d = app.dump()
        check(d.get("page") == "10", "%s: the only mode in offline mode, got %s" % (tag, d.get("page")))
    finally:
        app.close()
    app = Launcher(platform, args=["--page", "settings"])
    try:
        d = app.dump()
        check(d.get("page") == "5", "%s: logged out, --page settings still asks to log in" % tag)
        app.send("state login", "click SETTINGS")
        d = app.dump()
        check(d.get("page") == "8", "%s: settings after login, got %s" % (tag, d.get("page")))
    finally:
        app.close()


def start_xvfb():
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    for display in range(90, 110):
        if os.path.exists("/tmp/.X11-unix/X%d" % display) or os.path.exists("/tmp/.X%d-lock" % display):
            continue
        proc = subprocess.Popen([xvfb, ":%d" % display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            if os.path.exists("/tmp/.X11-unix/X%d" % display):
                return proc, {"QT_QPA_PLATFORM": "xcb", "DISPLAY": ":%d" % display}
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        proc.kill()
        proc.wait()
    return None, None


def main():
    if not os.path.exists(LAUNCHER):
        print("launcher not built:", LAUNCHER)
        return 1
    platforms = [("offscreen", {"QT_QPA_PLATFORM": "offscreen"}, None)]
    xvfb, xenv = start_xvfb()
    if xvfb:
        platforms.append(("xvfb", xenv, xvfb))
    try:
        for tag, env, _ in platforms:
            classic_style(env, tag)
            console_style(env, tag)
            style_question(env, tag)
            page_switch(env, tag)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    print("screenshots in", SHOTS)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all frame scenarios passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: MIT
"""Installations of the launcher and running launchers: environment, trace, settings, the
scripted input ("dump", "shot") and the game host's automation file."""
import ipaddress
import json
import os
import shutil
import signal
import subprocess
import urllib.parse
from pathlib import Path

from .base import (LAUNCHER_EXE, NO_SERVER, NO_UPDATE_API, STANDIN_BUILDER, STANDIN_EXE, FixtureError,
                   at_least, end_processes, read_ini, read_text, tail, wait_file, wait_for, without_kq,
                   write_ini)
from .workspace import Workspace


class Installation:
    """A launcher installed in a folder of its own: <dir>/install holds the launcher copy (and
    the game, the builder and the settings files); runtime, home and traces sit beside it.

    Without a workspace the installation makes one and removes it in cleanup()."""

    def __init__(self, ws=None, name="install", game=False, builder=False, settings=None, root_name="install"):
        self._own_ws = ws is None
        self.ws = ws or Workspace("kq-e2e")
        self.dir = self.ws.path(name)
        self.dir.mkdir()
        # root_name may hold a blank, as "C:\Program Files" does.
        self.root = self.dir / root_name
        self.root.mkdir()
        self.runtime = self.dir / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.home = self.dir / "home"
        self.home.mkdir()
        self.launcher_exe = self.root / "torvak-launcher"
        shutil.copy2(LAUNCHER_EXE, self.launcher_exe)
        # The modules the launcher opens on first use ship beside it.
        for module in LAUNCHER_EXE.parent.glob("libtorvak_*.so"):
            shutil.copy2(module, self.root / module.name)
        self.trace_prefix = str(self.dir / "trace_")
        self.launchers = []
        if game:
            self.install_game()
        if builder:
            self.install_builder()
        if settings is not None:
            self.write_settings(settings)

    # The game and the builder.
    def install_game(self):
        """The stand-in game as the built game (native/torvak.exe) with an empty builder beside."""
        (self.root / "native").mkdir(exist_ok=True)
        (self.root / "builder").mkdir(exist_ok=True)
        (self.root / "builder" / "build_native.py").touch()
        shutil.copy2(STANDIN_EXE, self.game_exe)

    def install_builder(self, version="1.0", prebuilt_sha="aaa"):
        """The stand-in builder with the stand-in game as its prebuilt code; no game built yet."""
        builder = self.root / "builder"
        (builder / "prebuilt").mkdir(parents=True, exist_ok=True)
        shutil.copy2(STANDIN_BUILDER, builder / "build_native.py")
        shutil.copy2(STANDIN_EXE, builder / "prebuilt" / "torvak-standin")
        (builder / "build.version").write_text(version + "\n")
        (builder / "prebuilt.sha").write_text(prebuilt_sha + "\n")

    @property
    def game_exe(self):
        return self.root / "native" / "torvak.exe"

    # Settings files.
    def settings_path(self, instance=1):
        return self.root / ("launcher_native.ini" if instance == 1 else "launcher_native_%d.ini" % instance)

    def write_settings(self, values, instance=1):
        write_ini(self.settings_path(instance), values)

    def settings(self, instance=1):
        """The [General] values of an instance's settings file ({} before it exists)."""
        return read_ini(self.settings_path(instance)).get("General", {})

    # Traces: one file per instance, shared by every launcher of that instance.
    def trace_path(self, instance=1):
        return Path(self.trace_prefix + str(instance))

    def trace(self, instance=1):
        return read_text(self.trace_path(instance))

    def trace_lines(self, instance=1):
        """The trace's lines without their "HH:mm:ss.zzz " time."""
        return [line.split(" ", 1)[-1] for line in self.trace(instance).splitlines()]

    def wait_trace(self, text, instance=1, count=1, timeout=30.0, what=None):
        """Waits until text appears count times in the instance's trace; returns the count."""
        return wait_for(at_least(count, lambda: self.trace(instance).count(text)),
                        timeout, what or '"%s" in trace %d' % (text, instance),
                        detail=lambda: tail(self.trace_path(instance)))

    def start(self, *args, **options):
        """Starts a launcher of this installation; see Launcher."""
        return Launcher(self, *args, **options)

    def cleanup(self):
        end_processes([launcher.process for launcher in self.launchers])
        if self._own_ws:
            self.ws.close()


def _loopback_host(host, allowed):
    if not host:
        return False
    if host == "localhost" or host in allowed:
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def _lobby_host(text):
    """The host of a "KQ_LOBBY_SERVER" value, read as the launcher reads it."""
    if text.startswith("tls://"):
        text = text[len("tls://"):]
    colon = text.rfind(":")
    host = text[:colon] if colon > 0 and not text.endswith("]") else text
    return host[1:-1] if host.startswith("[") and host.endswith("]") else host


def check_local(env, allowed=()):
    """Refuses an environment that could send a launcher anywhere but loopback or the
    scenario's own namespaces."""
    lobby = env.get("KQ_LOBBY_SERVER")
    if lobby is None or not _loopback_host(_lobby_host(lobby), allowed):
        raise FixtureError("a launcher in a test needs a local KQ_LOBBY_SERVER, got %r" % lobby)
    update = env.get("KQ_UPDATE_API")
    if update is None or not _loopback_host(urllib.parse.urlsplit(update).hostname, allowed):
        raise FixtureError("a launcher in a test needs a local KQ_UPDATE_API, got %r" % update)
    if env.get("KQ_NO_UPNP") is None:
        raise FixtureError("a launcher in a test runs with KQ_NO_UPNP")


class Screen:
    """One "dump" of the scripted input: header fields ("page 5", "style console" ...), widget
    rows (kind, area, name, text[, check state, enabled]) and the layout check's rows (kind
    "clipped", "outside", "sideways" or "unstyled", widget class, name, text, detail).

    A widget's name is its own name where it has one ("accountSubmit"), else its object name,
    which names its look ("cta", "h1" ...)."""

    LAYOUT_FAULTS = ("clipped", "outside", "sideways", "unstyled")

    def __init__(self, text):
        self.text = text
        self.lines = text.splitlines()
        self.rows = []
        self.fields = {}
        for line in self.lines:
            if "\t" in line:
                self.rows.append(line.split("\t"))
            else:
                key, _, value = line.partition(" ")
                self.fields.setdefault(key, value)

    def get(self, key, default=None):
        return self.fields.get(key, default)

    def rows_of(self, kind, area=None):
        return [r for r in self.rows if r[0] == kind and (area is None or (len(r) > 1 and r[1] == area))]

    def texts(self, kind, area=None):
        """The texts of the widgets of a kind ("label", "button", "edit"), in one area or all."""
        return [r[3] if len(r) > 3 else "" for r in self.rows_of(kind, area)]

    def widget(self, kind, name):
        """The row of the widget with that object name, or None."""
        for row in self.rows:
            if row[0] == kind and len(row) > 3 and row[2] == name:
                return row
        return None

    def label(self, name):
        row = self.widget("label", name)
        return row[3] if row else ""

    def button(self, name):
        """(text, check state, enabled) of the button with that name, or None."""
        row = self.widget("button", name)
        return tuple(row[3:6]) if row and len(row) >= 6 else None

    def checked_buttons(self, area=None):
        """Texts of the checked buttons, in one area or all."""
        return [r[3] for r in self.rows_of("button", area) if len(r) > 4 and r[4] == "checked"]

    def layout_faults(self):
        """The layout check's findings as rows: kind, widget class, name, text, detail."""
        return [r for r in self.rows if r[0] in Screen.LAYOUT_FAULTS]

    def __str__(self):
        return self.text


class Launcher:
    """One launcher process of an installation.

    instance: the launcher's instance number ("--instance N" is passed when N is not 1).
    server: a Server whose address goes into "KQ_LOBBY_SERVER" (else nothing answers).
    env: more environment; a value of None removes the variable. The inherited environment loses
        every "KQ_" switch; the local addresses are checked after env is applied.
    nav: drive it through a fresh scripted-input file ("KQ_TEST_NAV"): send, dump, shot.
    game_host: drive its game host through a fresh automation file ("KQ_TEST_GAME_HOST").
    netns: a network namespace to run it in (a NAT testbed's home: `tb.homes[0].ns`); the
        scenario allows the server's address there with `Workspace.allow_host` (`nat_testbed`
        does).
    """

    def __init__(self, inst, *args, instance=1, server=None, env=None, nav=False, game_host=False, netns=None):
        self.inst = inst
        self.instance = instance
        # The files of this start carry its number within the installation.
        self.number = number = len(inst.launchers) + 1
        environment = without_kq(os.environ)
        environment.update({
            "QT_QPA_PLATFORM": "offscreen",
            "HOME": str(inst.home),
            "XDG_RUNTIME_DIR": str(inst.runtime),
            "XDG_CONFIG_HOME": str(inst.home / ".config"),
            "XDG_DATA_HOME": str(inst.home / ".local" / "share"),
            "KQ_LAUNCHER_LOG": inst.trace_prefix,
            "KQ_LOBBY_SERVER": server.address if server else NO_SERVER,
            "KQ_UPDATE_API": NO_UPDATE_API,
            "KQ_NO_UPNP": "1",
        })
        self.nav_path = None
        if nav:
            self.nav_path = inst.dir / ("nav_%d.txt" % number)
            self.nav_path.write_text("")
            environment["KQ_TEST_NAV"] = str(self.nav_path)
        self.host_path = None
        if game_host:
            self.host_path = inst.dir / ("game_host_%d.txt" % number)
            self.host_path.write_text("")
            environment["KQ_TEST_GAME_HOST"] = str(self.host_path)
        for key, value in (env or {}).items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = str(value)
        check_local(environment, inst.ws.allowed_hosts)
        self.environment = environment
        self.stdout_path = inst.dir / ("launcher_%d.out" % number)
        self.stderr_path = inst.dir / ("launcher_%d.err" % number)
        argv = [str(inst.launcher_exe)]
        if instance != 1:
            argv += ["--instance", str(instance)]
        argv += [str(a) for a in args]
        if netns:
            argv = ["ip", "netns", "exec", str(netns), *argv]
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(argv, cwd=inst.root, env=environment, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)
        inst.ws.adopt(self.process)
        inst.launchers.append(self)
        self._dumps = 0

    # The process.
    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout=30.0):
        """Waits for the launcher to end; returns its exit code."""
        return self.process.wait(timeout=timeout)

    def terminate(self):
        self.process.terminate()

    def kill(self, sig=signal.SIGKILL):
        self.process.send_signal(sig)
        self.process.wait()

    def stop(self, timeout=15.0):
        """Closes the launcher (the game host's "close" when it has that file, else SIGTERM);
        kills it when it is still running after the timeout. Returns the exit code."""
        if self.alive():
            if self.host_path:
                self.host_command("close")
            else:
                self.process.terminate()
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode

    def stderr_text(self):
        return read_text(self.stderr_path)

    def stdout_text(self):
        return read_text(self.stdout_path)

    def _ended(self):
        code = self.process.poll()
        return None if code is None else "the launcher (instance %d) ended with %s" % (self.instance, code)

    def _detail(self):
        return "\n".join(t for t in (tail(self.inst.trace_path(self.instance)), tail(self.stderr_path, 20)) if t)

    def wait_until(self, predicate, what, timeout=30.0, step=0.05):
        """wait_for that fails at once when the launcher ends, with its trace and errors."""
        return wait_for(predicate, timeout, what, step=step, abort=self._ended, detail=self._detail)

    # The trace.
    def trace(self):
        return self.inst.trace(self.instance)

    def trace_lines(self):
        return self.inst.trace_lines(self.instance)

    def traced(self, text):
        """How often text occurs in the trace."""
        return self.trace().count(text)

    def wait_trace(self, text, count=1, timeout=30.0, what=None):
        """Waits until text occurs count times in the trace; returns the count."""
        return self.wait_until(at_least(count, lambda: self.traced(text)),
                               what or '"%s" in the trace' % text, timeout)

    # The settings file.
    def settings(self):
        return self.inst.settings(self.instance)

    def setting(self, key):
        """A [General] value of the settings file, None when absent."""
        return self.settings().get(key)

    # The scripted input.
    def send(self, *commands):
        """Appends commands to the scripted-input file; the launcher runs one per poll."""
        if not self.nav_path:
            raise FixtureError("this launcher was started without nav=True")
        with open(self.nav_path, "a", encoding="utf-8") as f:
            for command in commands:
                f.write(command + "\n")

    def dump(self, timeout=60.0):
        """The screen after every command sent so far has run."""
        self._dumps += 1
        path = self.inst.dir / ("dump_%d_%d.txt" % (self.number, self._dumps))
        if path.exists():
            path.unlink()
        self.send("dump %s" % path)
        wait_file(path, timeout, "a dump from the launcher", abort=self._ended, detail=self._detail)
        return Screen(read_text(path))

    def dump_until(self, predicate, what, timeout=60.0, pause=0.1):
        """Dumps until predicate(screen) holds; returns that screen. The timeout names the last
        screen seen."""
        last = {}

        def check():
            last["screen"] = self.dump(timeout)
            return predicate(last["screen"])

        def detail():
            return "last screen:\n%s" % last.get("screen", "(none)")

        wait_for(check, timeout, what, step=pause, abort=self._ended, detail=detail)
        return last["screen"]

    def shot(self, path, timeout=30.0):
        """A screenshot of the window into path (PNG); returns the path."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        if path.exists():
            path.unlink()
        self.send("shot %s" % path)
        return wait_file(path, timeout, "the screenshot %s" % path.name, abort=self._ended, detail=self._detail)

    # The game host and the game's run folder.
    def host_command(self, line):
        """One line for the game host's automation file (quit, prelaunch, command TEXT, close...)."""
        if not self.host_path:
            raise FixtureError("this launcher was started without game_host=True")
        with open(self.host_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    @property
    def run_dir(self):
        return self.inst.root / "runs" / ("online_%d" % self.instance)

    def run_log(self):
        """The game's log in its run folder."""
        return read_text(self.run_dir / "torvak.log")

    def logged(self, text):
        """How often text occurs in the game's run log."""
        return self.run_log().count(text)

    def game_launch(self):
        """What the stand-in game recorded of its start (pid, arguments, environment), or None."""
        try:
            return json.loads((self.run_dir / "standin_launch.json").read_text())
        except (OSError, ValueError):
            return None

    def game_pid(self):
        launch = self.game_launch()
        return launch.get("pid") if isinstance(launch, dict) else None

    def game_command(self, text):
        """Writes a command straight into the game's command file, past the launcher."""
        with open(self.run_dir / "cmd.txt", "a", encoding="utf-8") as f:
            f.write(text + "\n")

# SPDX-License-Identifier: MIT
"""The scenario's temporary folder and the processes it owns; stray games and an X server."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from .base import TimedOut, end_processes, wait_for, without_kq


class Workspace:
    """A temporary folder for one scenario: installations, server data, logs. Every process
    started through it is ended by close(); close(keep=True) leaves the folder for a person."""

    def __init__(self, name="kq-e2e"):
        self.root = Path(tempfile.mkdtemp(prefix=name + "_"))
        self.processes = []
        self.allowed_hosts = set()
        self._logs = 0

    def path(self, *parts):
        return self.root.joinpath(*parts)

    def allow_host(self, address):
        """An address of a network namespace this scenario made; launchers may be sent there."""
        self.allowed_hosts.add(str(address))

    def adopt(self, process):
        self.processes.append(process)
        return process

    def log_path(self, stem, suffix=".log"):
        """A fresh log file name in the workspace."""
        self._logs += 1
        return self.path("%s_%d%s" % (stem, self._logs, suffix))

    def spawn(self, argv, name, env=None, cwd=None):
        """Starts a program whose standard output and error go to <name>_N.log in the workspace."""
        log_path = self.log_path(name)
        with open(log_path, "wb") as log:
            process = subprocess.Popen([str(a) for a in argv], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT)
        process.log_path = log_path
        return self.adopt(process)

    def close(self, keep=False):
        end_processes(self.processes)
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        self.close(keep=kind is not None)
        if kind is not None:
            print("kept the scenario folder for inspection: %s" % self.root)
        return False


def run_scenario(main, name=None):
    """Runs main(workspace), keeping the folder when it fails; prints PASS when it passes."""
    name = name or os.path.splitext(os.path.basename(main.__code__.co_filename))[0]
    with Workspace(name) as ws:
        main(ws)
    print("PASS")


def stray_game(ws, exe, *args, owner=None, env=None):
    """A game process started outside any launcher, as one left by an earlier launcher; owner is
    the launcher it claims ("KQ_LAUNCHER_PID"), if any."""
    environment = without_kq(os.environ)
    if owner is not None:
        environment["KQ_LAUNCHER_PID"] = str(owner.pid if hasattr(owner, "pid") else owner)
    environment.update({k: str(v) for k, v in (env or {}).items()})
    return ws.spawn([exe, *args], "stray_game", env=environment)


def xvfb_display(ws, size="1920x1080x24"):
    """Starts Xvfb on a free display; returns the environment that puts Qt there, or None when
    Xvfb is not installed or does not start. The workspace ends it."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None
    for display in range(90, 110):
        if os.path.exists("/tmp/.X11-unix/X%d" % display) or os.path.exists("/tmp/.X%d-lock" % display):
            continue
        process = ws.spawn([xvfb, ":%d" % display, "-screen", "0", size, "-nolisten", "tcp"], "xvfb")
        try:
            wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % display), 10, "Xvfb",
                     abort=lambda: process.poll() is not None and "Xvfb ended")
            return {"QT_QPA_PLATFORM": "xcb", "DISPLAY": ":%d" % display}
        except TimedOut:
            end_processes([process])
    return None

"""Starts real launchers in a temporary installation for end-to-end scenarios.

Every launcher gets its own runtime, config and home folders, so scenarios running side by side
never share a lock, a registry stand-in or a settings file, and every address it could reach is
a loopback one.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

BUILD = Path(os.environ.get("KQ_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
BIN = BUILD / "bin"


def wait_for(predicate, timeout=15.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Installation:
    """A temporary installation root holding a copy of the launcher."""

    def __init__(self, name="install"):
        self.tmp = Path(tempfile.mkdtemp(prefix="kq-e2e-"))
        self.root = self.tmp / name
        self.root.mkdir()
        self.runtime = self.tmp / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.home = self.tmp / "home"
        self.home.mkdir()
        self.launcher = self.root / "torvak-launcher"
        shutil.copy2(BIN / "torvak-launcher", self.launcher)
        self.trace_prefix = str(self.tmp / "trace_")
        self.processes = []

    def env(self, **extra):
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "HOME": str(self.home),
            "KQ_LAUNCHER_LOG": self.trace_prefix,
            "KQ_LOBBY_SERVER": env.get("KQ_LOBBY_SERVER", "127.0.0.1:1"),
            "KQ_UPDATE_API": env.get("KQ_UPDATE_API", "http://127.0.0.1:1"),
            "KQ_NO_UPNP": "1",
        })
        env.update({k: v for k, v in extra.items() if v is not None})
        for k, v in extra.items():
            if v is None:
                env.pop(k, None)
        return env

    def start(self, *args, env=None, **extra):
        """Starts a launcher; its standard error goes to a file read by stderr_text()."""
        err = open(self.tmp / f"stderr-{len(self.processes)}.txt", "wb")
        proc = subprocess.Popen([str(self.launcher), *args], cwd=self.root,
                                env=env or self.env(**extra),
                                stdout=subprocess.DEVNULL, stderr=err)
        err.close()
        proc.stderr_path = err.name
        self.processes.append(proc)
        return proc

    @staticmethod
    def stderr_text(proc):
        return Path(proc.stderr_path).read_text(errors="replace")

    def trace(self, instance=1):
        path = Path(f"{self.trace_prefix}{instance}")
        return path.read_text(errors="replace") if path.exists() else ""

    def wait_trace(self, text, instance=1, timeout=15.0):
        return wait_for(lambda: text in self.trace(instance), timeout)

    def cleanup(self):
        for proc in self.processes:
            if proc.poll() is None:
                proc.kill()
                proc.wait(timeout=10)
        shutil.rmtree(self.tmp, ignore_errors=True)


def children_of(pid):
    """Process ids whose parent is pid."""
    result = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            result.append(int(entry.name))
    return result


def alive(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2] not in "ZX"


def kill_quietly(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass

# SPDX-License-Identifier: MIT
"""Locations of the built programs, waits with deadlines, small file and process readers."""
import os
import signal
import socket
import subprocess
import time
from pathlib import Path


SOURCE = Path(os.environ.get("KQ_SOURCE_DIR") or Path(__file__).resolve().parents[3])
BUILD = Path(os.environ.get("KQ_BUILD_DIR") or SOURCE / "build")
BIN = BUILD / "bin"
TLS_DIR = BUILD / "tls"
LAUNCHER_EXE = BIN / "torvak-launcher"
STANDIN_EXE = BIN / "torvak-standin"
SERVER_EXE = BIN / "torvak-lobby-server"
STANDIN_BUILDER = SOURCE / "testbed" / "builder" / "build_native.py"
SMTP_SINK = SOURCE / "testbed" / "smtp_sink" / "smtp_sink.py"
FEED_SERVER = SOURCE / "testbed" / "feed" / "feed_server.py"
SHOTS = BUILD / "e2e-shots"

# A lobby server and an update feed that answer nothing, for launchers that need neither.
NO_SERVER = "127.0.0.1:1"
NO_UPDATE_API = "http://127.0.0.1:1"


class Page:
    """Page ids as "dump" writes them after "page"."""
    RANKED, CASUAL, LOBBIES, LOBBY_ROOM, PROFILE, ACCOUNT = "0", "1", "2", "3", "4", "5"
    LEADERBOARD, PRACTICE, SETTINGS, TOURNAMENT, OFFLINE, EXIT = "6", "7", "8", "9", "10", "11"


class FixtureError(RuntimeError):
    """The fixture cannot do what the scenario asked (a missing program, a non-local address)."""


class TimedOut(AssertionError):
    """A wait passed its deadline; the text names what was awaited."""


def fail(text):
    raise AssertionError(text)


def require(*paths):
    """Raises FixtureError naming the first program or file that is not there."""
    for path in paths:
        if not Path(path).exists():
            raise FixtureError("missing %s (build it first)" % path)


# ---- waits -----------------------------------------------------------------------------------

def wait_for(predicate, timeout=30.0, what="the condition", *, step=0.05, detail=None, abort=None):
    """Calls predicate until it returns a true value and returns that value.

    Past the deadline raises TimedOut("timed out after N s waiting for <what>"), followed by
    detail() when given. abort() is asked between tries: a text from it means waiting is
    pointless (a process ended), and the wait fails at once with that text after one last try.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        reason = abort() if abort else None
        if reason:
            value = predicate()
            if value:
                return value
            _timed_out("%s while waiting for %s" % (reason, what), detail)
        if time.monotonic() >= deadline:
            _timed_out("timed out after %g s waiting for %s" % (timeout, what), detail)
        time.sleep(step)


def _timed_out(text, detail):
    if detail:
        extra = detail()
        if extra:
            text += "\n" + extra
    raise TimedOut(text)


def at_least(count, measure):
    """A predicate for wait_for: the measure once it reaches count, else 0."""
    def check():
        value = measure()
        return value if value >= count else 0
    return check


def wait_file(path, timeout=30.0, what=None, abort=None, detail=None):
    """Waits for a file that another process writes in one go: present, not empty, and of the
    same size twice in a row (so a reader never takes a half-written file)."""
    path = Path(path)
    seen = {"size": -1}

    def complete():
        try:
            size = path.stat().st_size
        except OSError:
            return False
        done = size > 0 and size == seen["size"]
        seen["size"] = size
        return done

    wait_for(complete, timeout, what or "the file %s" % path, abort=abort, detail=detail)
    return path


# ---- small readers and process helpers -------------------------------------------------------

def read_text(path):
    """The text of a file, "" when it is not there."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def read_ini(path):
    """Sections of an ini file as {section: {key: raw value}}; tolerant of anything else."""
    sections = {}
    current = None
    for line in read_text(path).splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and "=" in line and not line.startswith((";", "#")):
            key, _, value = line.partition("=")
            current.setdefault(key.strip(), value.strip())
    return sections


def write_ini(path, values, section="General"):
    with open(path, "w", encoding="utf-8") as f:
        f.write("[%s]\n" % section + "".join("%s=%s\n" % kv for kv in values.items()))


def _stat_fields(pid):
    stat = Path("/proc/%d/stat" % pid).read_text()
    return stat[stat.rfind(")") + 2:].split()


def alive(pid):
    """True while the process runs (a zombie counts as ended)."""
    try:
        return _stat_fields(pid)[0] not in ("Z", "X")
    except (OSError, IndexError, TypeError):
        return False


def children_of(pid):
    """Process ids whose parent is pid."""
    result = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if int(_stat_fields(int(entry.name))[1]) == pid:
                result.append(int(entry.name))
        except (OSError, IndexError, ValueError):
            continue
    return result


def pids_running(program):
    """Process ids whose executable is the file at program (also after it was replaced on disk)."""
    target = os.path.realpath(str(program))
    result = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            exe = os.readlink(entry / "exe")
        except OSError:
            continue
        if exe.endswith(" (deleted)"):
            exe = exe[:-len(" (deleted)")]
        if exe == target and alive(int(entry.name)):
            result.append(int(entry.name))
    return result


def pids_with_arguments(*words):
    """Process ids whose command line holds every one of words as an argument."""
    result = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            argv = (entry / "cmdline").read_bytes().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        if all(any(word in arg for arg in argv) for word in words) and alive(int(entry.name)):
            result.append(int(entry.name))
    return result


def kill_quietly(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def cpu_seconds(pid):
    """User and system CPU time of a process (nan when it cannot be read)."""
    try:
        fields = _stat_fields(pid)
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return float("nan")


def rss_kib(pid):
    for line in read_text("/proc/%d/status" % pid).splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def free_port():
    """A TCP port on 127.0.0.1 that was free a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def end_processes(processes, grace=5.0):
    """SIGTERM to every running process, SIGKILL to those still running after the grace time."""
    running = [p for p in processes if p.poll() is None]
    for p in running:
        try:
            p.terminate()
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    for p in running:
        try:
            p.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def tail(path, lines=40):
    text = read_text(path).splitlines()[-lines:]
    return "--- %s (last %d lines) ---\n%s" % (path, len(text), "\n".join(text)) if text else ""


def without_kq(environ):
    """The environment minus every "KQ_" switch, so nothing leaks from the caller."""
    return {k: v for k, v in environ.items() if not k.startswith("KQ_")}

# SPDX-License-Identifier: MIT
"""Stand-in games driven directly, without a launcher: a game started with its hold in a run
folder of its own, its command file written by the launcher's rule, its status file and log
read back; and the start command of an online match between two of them."""
import os
import select
import socket
import threading
import time
from pathlib import Path

from .base import STANDIN_EXE, read_text, tail, wait_for, without_kq

# The launcher appends a command to a command file changed less than this long ago.
APPEND_WINDOW_S = 2.0


def command_value(value):
    """A start command value as the launcher writes it: as it is, or in double quotes with inner
    quotes doubled when it holds a blank or a quote (or is empty)."""
    value = str(value)
    if value and not any(c.isspace() or c == '"' for c in value):
        return value
    return '"%s"' % value.replace('"', '""')


def start_command(player, port, remote_port, seed, rounds=2, specout=None, remote_host="127.0.0.1",
                  quote_specout=True, **extra):
    """"start player=… port=… remote=…:… delay=1" and the match parameters in the launcher's
    order; extra keys (time=, promo=, …) go before "input=" and "keys="."""
    words = ["start", "player=%d" % player, "port=%d" % port, "remote=%s:%d" % (remote_host, remote_port),
             "delay=1", "seed=%d" % seed, "char1=10", "char2=11", "rounds=%d" % rounds,
             "name1=%s" % b"Alpha".hex(), "name2=%s" % b"Beta".hex(), "rank1=3", "rank2=4", "tag1=0", "tag2=0",
             "health=plus1", "mode=versus"]
    words += ["%s=%s" % (k, command_value(v)) for k, v in extra.items()]
    words += ["input=live", "keys=1"]
    if specout is not None:
        words.append("specout=" + (command_value(specout) if quote_specout else str(specout)))
    return " ".join(words)


def udp_port_free(port):
    """True when a UDP socket can bind the port on every IPv4 address right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


def free_udp_ports(count=2):
    """Distinct UDP ports that were free a moment ago."""
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


class StandinGame:
    """One stand-in game with "KQ_NET_HOLD" in the folder run_dir (made when missing); env holds
    its KQ_STANDIN_* script. Loads in 50 ms unless the script says otherwise."""

    def __init__(self, ws, run_dir, env=None, name="standin"):
        self.ws = ws
        self.run_dir = Path(run_dir)
        self.run_dir.mkdir(parents=True, exist_ok=True)
        self.status_path = self.run_dir / "status.txt"
        self.cmd_path = self.run_dir / "cmd.txt"
        self.log_path = self.run_dir / "torvak.log"
        environment = without_kq(os.environ)
        environment.update({"KQ_NET": "1", "KQ_NET_HOLD": "1", "KQ_NET_STATUS": str(self.status_path),
                            "KQ_NET_CMD": str(self.cmd_path), "KQ_NET_DUMP_DIR": str(self.run_dir),
                            "KQ_STANDIN_LOAD_MS": "50"})
        environment.update({k: str(v) for k, v in (env or {}).items()})
        self.process = ws.spawn([STANDIN_EXE, "--log_file=%s" % self.log_path], name, env=environment)
        self.pid = self.process.pid

    # Commands, by the launcher's append-or-replace rule.
    def command(self, text):
        try:
            st = self.cmd_path.stat()
            append = st.st_size > 0 and time.time() - st.st_mtime < APPEND_WINDOW_S
        except OSError:
            append = False
        if append:
            with open(self.cmd_path, "a", encoding="utf-8") as f:
                f.write(text + "\n")
            return
        temporary = self.cmd_path.with_name("cmd.txt.tmp")
        temporary.write_text(text + "\n", encoding="utf-8")
        os.replace(temporary, self.cmd_path)

    # Status and log.
    def status(self):
        """The status file as {keyword: value}; "disconnected" maps to ""."""
        lines = {}
        for line in read_text(self.status_path).splitlines():
            key, _, value = line.strip().partition(" ")
            if key:
                lines[key] = value
        return lines

    def state(self):
        return self.status().get("state", "")

    def log(self):
        return read_text(self.log_path)

    def states(self):
        """Every state the game has written, in order, from its log."""
        prefix = "[game] status: state "
        return [line.split(prefix, 1)[1] for line in self.log().splitlines() if prefix in line]

    def command_log(self):
        return read_text(self.run_dir / "cmd_log.txt")

    def ended(self):
        return self.process.poll() is not None

    def _detail(self):
        return "status: %r\n%s" % (self.status(), tail(self.log_path))

    def wait_status(self, predicate, what, timeout=30.0):
        """Waits until predicate(status dict) holds; fails early when the game has ended."""
        return wait_for(lambda: predicate(self.status()), timeout, what, detail=self._detail,
                        abort=lambda: self.ended() and "the game ended (code %s)" % self.process.returncode)

    def wait_state(self, state, timeout=30.0):
        return self.wait_status(lambda s: s.get("state") == state, "state %r" % state, timeout)

    def wait_log(self, text, timeout=30.0):
        return wait_for(lambda: text in self.log(), timeout, "%r in the game log" % text, detail=self._detail)

    def wait_end(self, timeout=30.0):
        wait_for(self.ended, timeout, "the game to end", detail=self._detail)
        return self.process.returncode


def match_pair(ws, dir1, dir2, env1=None, env2=None, env=None):
    """Two stand-in games at their holds; env goes to both, env1 and env2 to one each."""
    games = []
    for run_dir, own in ((dir1, env1), (dir2, env2)):
        games.append(StandinGame(ws, run_dir, dict(env or {}, **(own or {}))))
    for game in games:
        game.wait_state("ready")
    return games


def start_match(game1, game2, seed, rounds=2, spec1=None, spec2=None, ports=None, **extra):
    """Writes each game its start command: player 1 and 2, each other's port on 127.0.0.1.
    Returns the two game ports."""
    port1, port2 = ports or free_udp_ports(2)
    game1.command(start_command(1, port1, port2, seed, rounds, spec1, **extra))
    game2.command(start_command(2, port2, port1, seed, rounds, spec2, **extra))
    return port1, port2


class RelayProxy:
    """Two local proxy ports between two games, as a relayed match gives each launcher: game 1
    talks to 127.0.0.1:port1 and hears game 2 from there; game 2 likewise through port2. Every
    drop_every-th datagram (0: none) is lost on the way. Counts what it forwards."""

    def __init__(self, game_port1, game_port2, drop_every=0):
        self.sockets = []
        for _ in range(2):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
            self.sockets.append(s)
        self.port1, self.port2 = (s.getsockname()[1] for s in self.sockets)
        self.game_ports = (game_port1, game_port2)
        self.drop_every = drop_every
        self.forwarded = 0
        self.dropped = 0
        self._seen = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            ready, _, _ = select.select(self.sockets, [], [], 0.05)
            for s in ready:
                data, source = s.recvfrom(2048)
                side = self.sockets.index(s)
                # Only the game of this side is forwarded, to the game of the other side.
                if source != ("127.0.0.1", self.game_ports[side]):
                    continue
                self._seen += 1
                if self.drop_every and self._seen % self.drop_every == 0:
                    self.dropped += 1
                    continue
                self.sockets[1 - side].sendto(data, ("127.0.0.1", self.game_ports[1 - side]))
                self.forwarded += 1

    def close(self):
        self._stop.set()
        self._thread.join(timeout=5)
        for s in self.sockets:
            s.close()

# SPDX-License-Identifier: MIT
"""The reference lobby server, hand-made clients of it, its transcript, and the mail sink."""
import json
import os
import re
import select
import signal
import socket
import ssl
import subprocess
import sys
import threading
from pathlib import Path

from .base import BUILD, SMTP_SINK, FixtureError, end_processes, read_text, tail, wait_for


def _read_ready_line(process, log_path, what, timeout=30.0):
    """The JSON line a stand-in prints once it listens."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    line = process.stdout.readline() if ready else ""
    if not line:
        end_processes([process])
        raise FixtureError("%s did not start\n%s" % (what, tail(log_path)))

    # Whatever it prints later goes to its log (opened for appending by both), so the pipe
    # never fills.
    def drain():
        with open(log_path, "a", encoding="utf-8") as log:
            for rest in process.stdout:
                log.write(rest)
    threading.Thread(target=drain, daemon=True).start()
    return json.loads(line)


def tls_context(build=None):
    """A client TLS context that trusts exactly the development certificate."""
    context = ssl.create_default_context(cafile=str(Path(build or BUILD) / "tls" / "kq_cert.pem"))
    context.check_hostname = False
    return context


class Server:
    """The reference lobby server on 127.0.0.1 (or on `listen` inside the namespace `netns`).

    port: 0 lets the server pick; a restart keeps the port it got.
    netns: a network namespace to run it in (a NAT testbed's `internet`); the control channel
        is then reached from inside that namespace. Pass listen="<its address>" with it
        (for a NatTestbed: listen=tb.server_ip), which also becomes `host`.
    name: its data folder <name>_data and transcript <name>_transcript.jsonl in the workspace;
        two servers of one name (a restart, a server on the same port) share both.
    cert_dir: the TLS certificate and key (default the development pair).
    transcript, control: write the transcript, open the control channel (both on by default).
    fast_hash: a cheap password hash so scenarios are quick (on by default).
    switches: more command-line switches by name, allow_same_machine=True -> "--allow-same-machine",
        smtp_url="smtp://..." -> "--smtp-url smtp://..."; False or None leaves one out.
    """

    def __init__(self, ws, port=0, *, name="server", cert_dir=None, plain=False, transcript=True,
                 control=True, fast_hash=True, build=None, start=True, netns=None, **switches):
        self.ws = ws
        self.name = name
        self.port = port
        self.plain = plain
        self.netns = netns
        self.host = str(switches.get("listen") or "127.0.0.1")
        build = Path(build or BUILD)
        self.exe = build / "bin" / "torvak-lobby-server"
        cert_dir = Path(cert_dir or build / "tls")
        self.data_dir = ws.path(name + "_data")
        self.transcript_path = ws.path(name + "_transcript.jsonl") if transcript else None
        self.transcript = Transcript(self.transcript_path) if transcript else None
        args = ["--udp-port", "0", "--data", self.data_dir]
        if plain:
            args.append("--plain")
        else:
            args += ["--cert", cert_dir / "kq_cert.pem", "--key", cert_dir / "kq_key.pem"]
        if transcript:
            args += ["--transcript", self.transcript_path]
        if control:
            args += ["--control-port", "0"]
        if fast_hash:
            args += ["--hash-ops", "1", "--hash-mem", "8192"]
        # Scenarios run once more on PostgreSQL with KQ_TEST_STORE set (tests/server/with_postgres.py).
        if os.environ.get("KQ_TEST_STORE") and "store" not in switches:
            switches["store"] = os.environ["KQ_TEST_STORE"]
        for key, value in switches.items():
            if value is None or value is False:
                continue
            args.append("--" + key.replace("_", "-"))
            if value is not True:
                args.append(value)
        self.args = [str(a) for a in args]
        self.process = None
        self.ready = None
        if start:
            self.start()

    def start(self):
        """Starts the server (again, after kill or stop) on its port."""
        log_path = self.ws.log_path(self.name)
        with open(log_path, "a") as log:
            argv = [str(self.exe), "--port", str(self.port), *self.args]
            if self.netns:
                argv = ["ip", "netns", "exec", self.netns, *argv]
            self.process = subprocess.Popen(argv,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                                            text=True)
        self.log_path = log_path
        self.ws.adopt(self.process)
        self.ready = _read_ready_line(self.process, log_path, "the lobby server")
        self.port = self.ready["port"]
        self.udp_port = self.ready.get("udp_port")
        self.control_port = self.ready.get("control_port")
        return self

    restart = start

    @property
    def pid(self):
        return self.process.pid

    @property
    def address(self):
        """The "KQ_LOBBY_SERVER" value for a launcher."""
        return ("%s:%d" if self.plain else "tls://%s:%d") % (self.host, self.port)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    # The control channel.
    def control(self, command):
        """Sends one control command (a dict) and returns the answer."""
        if not self.control_port:
            raise FixtureError("the server runs without its control channel")
        if self.netns:
            # The channel listens on the namespace's own loopback: ask from in there.
            result = subprocess.run(["ip", "netns", "exec", self.netns, sys.executable, "-c", _CONTROL_CLIENT,
                                     str(self.control_port), json.dumps(command)],
                                    capture_output=True, text=True, timeout=30)
            if result.returncode != 0:
                raise FixtureError("control command failed in %s: %s" % (self.netns, result.stderr.strip()))
            return json.loads(result.stdout)
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=10) as s:
            s.sendall((json.dumps(command) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data)

    def clients(self):
        return self.control({"cmd": "clients"})["clients"]

    def drop_all(self):
        return self.control({"cmd": "drop", "all": True})

    def matchmaking(self, **switches):
        """matchmaking(ping_gate=False, answer_offers=False, punches=False): the matchmaking test
        switches; returns the values in force."""
        return self.control(dict({"cmd": "matchmaking"}, **switches))

    def ban(self, **who):
        """ban(machine=...) or ban(account=...)."""
        return self.control(dict({"cmd": "ban"}, **who))

    # Hand-made clients and the mail drop.
    def client(self, timeout=10):
        if self.netns:
            raise FixtureError("the server runs in %s: clients belong in the testbed's homes" % self.netns)
        return ServerClient(self.port, plain=self.plain, timeout=timeout)

    def create_account(self, name, password, machine="fixture-pc"):
        """Registers an account through a hand-made client; returns its session token, which a
        launcher's "session" setting logs in with."""
        with self.client() as client:
            client.hello(machine)
            client.send({"t": "register", "name": name, "password": password})
            answer = client.receive()
        if not answer or answer.get("t") != "account" or not answer.get("session"):
            raise FixtureError("the account %s was not created: %r" % (name, answer))
        return answer["session"]

    def outbox(self):
        """The mails in the server's outbox folder (no relay), oldest first, as texts."""
        folder = self.data_dir / "mail"
        if not folder.is_dir():
            return []
        return [read_text(folder / name) for name in sorted(os.listdir(folder))]


_CONTROL_CLIENT = """
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    s.sendall(sys.argv[2].encode() + b"\\n")
    data = b""
    while not data.endswith(b"\\n"):
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
sys.stdout.write(data.decode())
"""


class ServerClient:
    """A hand-made client of the lobby server; over TLS it trusts only the development
    certificate."""

    def __init__(self, port, plain=False, timeout=10):
        raw = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.conn = raw if plain else tls_context().wrap_socket(raw)
        self.stream = self.conn.makefile("rwb")

    def send(self, message):
        self.stream.write((json.dumps(message) + "\n").encode())
        self.stream.flush()

    def receive(self):
        """The next message other than the "online" broadcasts; None when the server closed."""
        while True:
            line = self.stream.readline()
            if not line:
                return None
            message = json.loads(line)
            if message.get("t") != "online":
                return message

    def hello(self, machine, **fields):
        """Greets; returns the server's answer (the welcome)."""
        self.send(dict({"t": "hello", "proto": 2, "machine": machine}, **fields))
        return self.receive()

    def close(self):
        self.stream.close()
        self.conn.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Transcript:
    """The server's transcript: one JSON object per line with "dir" (in, out, event, udp_in,
    udp_out, control), "conn", and "msg" or the event's fields."""

    def __init__(self, path):
        self.path = Path(path)

    def entries(self):
        result = []
        for line in read_text(self.path).splitlines(keepends=True):
            if not line.endswith("\n"):
                break  # still being written
            line = line.strip()
            if line:
                result.append(json.loads(line))
        return result

    def messages(self, direction=None, kind=None, conn=None):
        """Entries of messages by direction ("in" to the server, "out" from it), type and
        connection."""
        return [e for e in self.entries()
                if isinstance(e.get("msg"), dict)
                and (direction is None or e.get("dir") == direction)
                and (kind is None or e["msg"].get("t") == kind)
                and (conn is None or e.get("conn") == conn)]

    def bodies(self, direction=None, kind=None, conn=None):
        """The messages themselves."""
        return [e["msg"] for e in self.messages(direction, kind, conn)]

    def count(self, direction=None, kind=None, conn=None):
        return len(self.messages(direction, kind, conn))

    def events(self, name=None):
        return [e for e in self.entries() if e.get("dir") == "event" and (name is None or e.get("event") == name)]

    def connection_of(self, **fields):
        """The connection whose "hello" carries all these fields (machine=..., client_id=...)."""
        for entry in self.messages("in", "hello"):
            if all(entry["msg"].get(k) == v for k, v in fields.items()):
                return entry.get("conn")
        return None

    def wait(self, direction, kind, count=1, timeout=30.0, what=None, conn=None):
        """Waits for count messages of that direction and type; returns their entries."""
        found = {}

        def enough():
            found["entries"] = self.messages(direction, kind, conn)
            return len(found["entries"]) >= count

        wait_for(enough, timeout, what or '%d "%s" %s' % (count, kind, direction))
        return found["entries"]

    def wait_event(self, name, count=1, timeout=30.0, what=None):
        found = {}

        def enough():
            found["entries"] = self.events(name)
            return len(found["entries"]) >= count

        wait_for(enough, timeout, what or 'the event "%s"' % name)
        return found["entries"]


# ---- the mail relay stand-in -----------------------------------------------------------------

class MailSink:
    """The SMTP sink of the testbed on 127.0.0.1: keeps every mail in a folder."""

    def __init__(self, ws, name="sink"):
        self.folder = ws.path(name + "_mail")
        log_path = ws.log_path(name)
        with open(log_path, "a") as log:
            self.process = subprocess.Popen([sys.executable, str(SMTP_SINK), str(self.folder)],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                                            text=True)
        ws.adopt(self.process)
        self.port = _read_ready_line(self.process, log_path, "the mail sink")["port"]

    @property
    def url(self):
        return "smtp://127.0.0.1:%d" % self.port

    def mails(self):
        if not self.folder.is_dir():
            return []
        result = []
        for name in sorted(n for n in os.listdir(self.folder) if n.endswith(".eml")):
            with open(self.folder / name, encoding="utf-8", newline="") as f:
                result.append(f.read())
        return result

    def code(self, address, subject, skip=0):
        """The six-digit code of the first mail to address with that subject after the first
        skip ones."""
        found = [m for m in self.mails()
                 if "X-Sink-To: %s\r\n" % address in m and "\nSubject: %s\r\n" % subject in m]
        if len(found) <= skip:
            return None
        match = re.search(r"code (\d{6})", found[skip])
        return match.group(1) if match else None

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)

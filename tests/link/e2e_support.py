# SPDX-License-Identifier: MIT
"""Helpers for the end-to-end runs of the launcher against the reference lobby server.

Everything talks to 127.0.0.1 only; the suite runs inside a loopback-only network namespace.
"""
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time

BUILD = os.environ.get("KQ_BUILD_DIR", "")
BIN = os.path.join(BUILD, "bin")
TLS_DIR = os.path.join(BUILD, "tls")


def fail(text):
    raise AssertionError(text)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Workspace:
    """A temporary folder that holds the server data, the launcher copy and every log."""

    def __init__(self, name):
        self.root = tempfile.mkdtemp(prefix=name + "_")
        self.processes = []

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def close(self, keep=False):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)


class Server:
    def __init__(self, ws, port, cert_dir=TLS_DIR, extra=()):
        self.ws = ws
        self.port = port
        self.transcript_path = ws.path("transcript.jsonl")
        args = [os.path.join(BIN, "torvak-lobby-server"), "--port", str(port), "--udp-port", "0",
                "--control-port", "0", "--data", ws.path("server_data"), "--transcript",
                self.transcript_path, "--hash-ops", "1", "--hash-mem", "8192",
                "--cert", os.path.join(cert_dir, "kq_cert.pem"), "--key", os.path.join(cert_dir, "kq_key.pem")]
        args += list(extra)
        self.log = open(ws.path("server_%d.log" % len(ws.processes)), "w")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log, text=True)
        ws.processes.append(self.process)
        line = self.process.stdout.readline()
        if not line:
            fail("the server did not start (see %s)" % self.log.name)
        self.ready = json.loads(line)
        self.control_port = self.ready["control_port"]

    def control(self, command):
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=10) as s:
            s.sendall((json.dumps(command) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def transcript(path):
    entries = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line:
                    entries.append(json.loads(line))
    return entries


def messages(path, direction, kind):
    return [e for e in transcript(path) if e.get("dir") == direction and e.get("msg", {}).get("t") == kind]


class Launcher:
    """A copy of the launcher in its own folder, so its settings file and trace land there."""

    def __init__(self, ws, server_address, instance, args=(), env=None):
        self.ws = ws
        self.instance = instance
        self.folder = ws.path("install")
        os.makedirs(self.folder, exist_ok=True)
        self.exe = os.path.join(self.folder, "torvak-launcher")
        if not os.path.exists(self.exe):
            shutil.copy2(os.path.join(BIN, "torvak-launcher"), self.exe)
        self.trace_prefix = ws.path("trace_")
        self.trace_path = self.trace_prefix + str(instance)
        runtime = ws.path("runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        environment = dict(os.environ)
        environment.update({
            "QT_QPA_PLATFORM": "offscreen",
            "KQ_LOBBY_SERVER": server_address,
            "KQ_UPDATE_API": "http://127.0.0.1:1",
            "KQ_NO_UPNP": "1",
            "KQ_LAUNCHER_LOG": self.trace_prefix,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": ws.path("config"),
            "XDG_DATA_HOME": ws.path("data_home"),
        })
        environment.pop("KQ_TEST_GUEST", None)
        environment.pop("KQ_HANDOFF_SESSION", None)
        environment.update(env or {})
        self.log = open(ws.path("launcher_%d.log" % len(ws.processes)), "w")
        argv = [self.exe, "--instance", str(instance), "--no-game", "--ui-chosen"] + list(args)
        self.process = subprocess.Popen(argv, cwd=self.folder, env=environment, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        ws.processes.append(self.process)

    def trace_lines(self):
        if not os.path.exists(self.trace_path):
            return []
        with open(self.trace_path, encoding="utf-8", errors="replace") as f:
            # "HH:mm:ss.zzz message"
            return [line.rstrip("\n").split(" ", 1)[-1] for line in f]

    def settings_value(self, key):
        path = os.path.join(self.folder, "launcher_native_%d.ini" % self.instance)
        if not os.path.exists(path):
            return None
        section = None
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    section = line
                elif section == "[General]" and line.startswith(key + "="):
                    return line.split("=", 1)[1]
        return None

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def tls_client(port):
    """A TLS client that trusts exactly the development certificate."""
    context = ssl.create_default_context(cafile=os.path.join(TLS_DIR, "kq_cert.pem"))
    context.check_hostname = False
    raw = socket.create_connection(("127.0.0.1", port), timeout=10)
    conn = context.wrap_socket(raw)
    stream = conn.makefile("rwb")

    def send(obj):
        stream.write((json.dumps(obj) + "\n").encode())
        stream.flush()

    def receive():
        while True:
            line = stream.readline()
            if not line:
                return None
            message = json.loads(line)
            if message.get("t") != "online":
                return message

    return conn, send, receive


def run(main):
    """Runs a scenario, keeping its folder when it fails."""
    name = os.path.splitext(os.path.basename(main.__code__.co_filename))[0]
    ws = Workspace(name)
    ok = False
    try:
        main(ws)
        ok = True
    finally:
        ws.close(keep=not ok)
        if not ok:
            print("kept the scenario folder for inspection: " + ws.root)
    print("PASS")

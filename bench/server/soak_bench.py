# SPDX-License-Identifier: MIT
"""Soak of the reference lobby server: 200 launchers log in as guests and send "ping" about once
a second, timing each "pong", while one hostile client floods the server from another loopback
address (127.0.0.2), one kind of flood after the other:

  baseline     no flood
  ping         "ping" lines as fast as it can write, never reading the answers
  malformed    lines that are not messages (broken JSON, binary, wrong types, unknown kinds)
  settings     16 KB "settings" messages from a logged-in account
  oversized    lines without end, before the login (16 KB limit) and after it (1 MiB limit)
  udp          "punch" datagrams with random tokens to the UDP port
  connections  as many TCP connections from one address as it can open, held open

Per phase it prints the normal clients' round trip (p50/p99/max), how many of them were dropped,
the server's RSS at the start and the end of the phase, the transcript's size on disk and
whether the server dropped the hostile client. The goals (p99 under 50 ms, RSS flat) are printed
beside the figures, never asserted: all three programs share the machine's cores.

Usage: soak_bench.py [--seconds 15] [--clients 200] [--only KIND,...]
Needs KQ_BUILD_DIR (or --build DIR). Talks to 127.0.0.0/8 only; it starts and stops its own
server and stops by itself, whatever happens, after the phases plus a margin.
"""
import argparse
import asyncio
import json
import os
import random
import resource
import socket
import ssl
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

FLOODS = ("ping", "malformed", "settings", "oversized", "udp", "connections")
HOSTILE_ADDRESS = "127.0.0.2"  # not 127.0.0.1, which the server treats as a trusted local proxy
PONG_WAIT = 10.0
HELLO = {"t": "hello", "proto": 2, "version": "3.4.0"}


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(p / 100.0 * len(ordered) + 0.5)) - 1))
    return ordered[index]


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def transcript_bytes(path):
    """Bytes of the transcript and its rotated files, and how many files there are."""
    total, files = 0, 0
    for candidate in [Path(path)] + [Path("%s.%d" % (path, n)) for n in range(1, 20)]:
        if candidate.exists():
            total += candidate.stat().st_size
            files += 1
    return total, files


def line(message):
    return (json.dumps(message, separators=(",", ":")) + "\n").encode()


# ---- the hostile client (a process of its own, so its loops do not slow the normal clients) ----

class Hostile:
    def __init__(self, args):
        self.args = args
        self.context = kq.tls_context(args.build)
        self.end = time.monotonic() + args.seconds
        self.stats = {"kind": args.hostile, "connections": 0, "dropped": 0, "stalled": 0, "refused": 0,
                      "sent_lines": 0, "sent_bytes": 0}

    def left(self):
        return self.end - time.monotonic()

    def raw(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((HOSTILE_ADDRESS, 0))
        s.settimeout(5)
        s.connect(("127.0.0.1", self.args.port))
        return s

    def tls(self):
        return self.context.wrap_socket(self.raw(), server_hostname="localhost")

    @staticmethod
    def read_until(conn, kind):
        data = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                raise ConnectionError("closed before %s" % kind)
            data += chunk
            while b"\n" in data:
                text, data = data.split(b"\n", 1)
                try:
                    message = json.loads(text)
                except ValueError:
                    continue
                if message.get("t") == kind:
                    return message
                if message.get("t") == "error":
                    raise ConnectionError("error: %s" % message)

    def greet(self, conn):
        conn.sendall(line(dict(HELLO, machine="hostile-pc", client_id="hostile")))
        self.read_until(conn, "welcome")

    def guest(self, conn):
        self.greet(conn)
        conn.sendall(line({"t": "guest", "name": "Hostile"}))
        self.read_until(conn, "account")

    def account(self, conn):
        self.greet(conn)
        conn.sendall(line({"t": "auth", "session": self.args.session}))
        answer = self.read_until(conn, "account")
        if answer.get("session"):
            self.args.session = answer["session"]

    def flood(self, login, chunk, lines, once=False):
        """Connects, logs in and writes chunk over and over; again after each drop (or only one
        connection when once)."""
        while self.left() > 0.2:
            if once and self.stats["connections"] + self.stats["refused"] + self.stats["stalled"] > 0:
                return
            try:
                conn = self.tls()
                login(conn)
            except socket.timeout:
                self.stats["stalled"] += 1
                continue
            except (OSError, ssl.SSLError, ConnectionError, ValueError):
                self.stats["refused"] += 1
                time.sleep(0.05)
                continue
            self.stats["connections"] += 1
            try:
                while self.left() > 0:
                    conn.settimeout(max(0.1, min(5.0, self.left())))
                    payload = chunk() if callable(chunk) else chunk
                    conn.sendall(payload)
                    self.stats["sent_lines"] += lines
                    self.stats["sent_bytes"] += len(payload)
            except socket.timeout:
                self.stats["stalled"] += 1  # the server stopped reading but kept the connection
            except (OSError, ssl.SSLError):
                self.stats["dropped"] += 1
            finally:
                conn.close()

    def ping(self):
        self.flood(self.guest, line({"t": "ping"}) * 500, 500)

    def malformed(self):
        bad = [b'{"t":"ping"\n', b"not json at all\n", b"\xff\xfe\x00\x01binary\n", b'{"t":123}\n',
               b"[1,2,3]\n", b'{"t":"no_such_kind","x":1}\n', b'"just a string"\n', b"\n",
               b'{"t":"guest","name":{"deep":[[[[[]]]]]}}\n', b'{"t":"ping",' + b'"a":' * 50 + b"1}\n"]
        block = b"".join(random.choice(bad) for _ in range(400))
        self.flood(self.guest, block, 400)

    def settings(self):
        data = {"char_index": 3, "delay": 1, "keys": 0, "max_ping": 120, "side": 0, "region": "eu",
                "costumes": {str(i): i % 3 for i in range(43)}, "pad": ""}
        message = {"t": "settings", "data": data}
        data["pad"] = "x" * (16 * 1024 - len(line(message)))
        self.flood(self.account, line(message) * 4, 4)

    def oversized(self):
        # Before the login the limit is 16 KB, after it 1 MiB; the line never ends.
        endless = b"x" * 65536
        totals = dict(self.stats)
        logins = (self.greet, self.guest)
        turn = 0
        while self.left() > 0.2:
            for key in ("connections", "dropped", "stalled", "refused", "sent_lines", "sent_bytes"):
                self.stats[key] = 0
            self.flood(logins[turn % 2], endless, 0, once=True)
            turn += 1
            for key in ("connections", "dropped", "stalled", "refused", "sent_lines", "sent_bytes"):
                totals[key] += self.stats[key]
        self.stats = totals

    def udp(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((HOSTILE_ADDRESS, 0))
        s.setblocking(False)
        answers = 0
        rng = random.Random(7)
        while self.left() > 0:
            for _ in range(200):
                token = "%032x" % rng.getrandbits(128)
                datagram = line({"t": "punch", "token": token, "local": ["10.0.0.1", 4000]})
                try:
                    s.sendto(datagram, ("127.0.0.1", self.args.udp_port))
                    self.stats["sent_lines"] += 1
                    self.stats["sent_bytes"] += len(datagram)
                except BlockingIOError:
                    time.sleep(0.001)
            while True:
                try:
                    s.recv(2048)
                    answers += 1
                except BlockingIOError:
                    break
        s.close()
        self.stats["answers"] = answers
        self.stats["connections"] = None

    def connections(self):
        held = []
        attempts = 0
        while self.left() > 0 and attempts < 20000:
            attempts += 1
            try:
                held.append(self.raw())
                self.stats["connections"] += 1
            except OSError:
                self.stats["refused"] += 1
            if attempts % 100 == 0:
                time.sleep(0.02)
        open_at_end = 0
        for s in held:
            try:
                s.setblocking(False)
                if s.recv(1) == b"":
                    self.stats["dropped"] += 1
                else:
                    open_at_end += 1
            except BlockingIOError:
                open_at_end += 1
            except OSError:
                self.stats["dropped"] += 1
            s.close()
        self.stats["open_at_end"] = open_at_end

    def run(self):
        getattr(self, self.args.hostile)()
        print(json.dumps(self.stats), flush=True)


# ---- the normal clients --------------------------------------------------------------------

class Soak:
    def __init__(self, args, server):
        self.args = args
        self.server = server
        self.context = kq.tls_context(args.build)
        self.phase = None
        self.rtts = {}
        self.lost = {}
        self.dropped = {}
        self.logged_in = 0
        self.stop = None

    def count(self, table, by=1):
        if self.phase is not None:
            table[self.phase] = table.get(self.phase, 0) + by

    async def read_until(self, reader, kind):
        while True:
            text = await reader.readline()
            if not text:
                raise ConnectionError("closed")
            if json.loads(text).get("t") == kind:
                return

    async def client(self, index, gate, logged_in):
        try:
            async with gate:
                reader, writer = await asyncio.open_connection("127.0.0.1", self.server.port, ssl=self.context,
                                                               server_hostname="localhost")
                writer.write(line(dict(HELLO, machine="soak-%d" % index, client_id="soak-%d" % index)))
                await self.read_until(reader, "welcome")
                writer.write(line({"t": "guest", "name": "Soak%d" % index}))
                await self.read_until(reader, "account")
        except (OSError, ConnectionError, ValueError):
            self.dropped["login"] = self.dropped.get("login", 0) + 1
            return
        self.logged_in += 1
        if self.logged_in == self.args.clients:
            logged_in.set()
        await logged_in.wait()
        await asyncio.sleep(random.random())
        try:
            while not self.stop.is_set():
                phase = self.phase
                began = time.perf_counter()
                writer.write(line({"t": "ping"}))
                try:
                    await asyncio.wait_for(self.read_until(reader, "pong"), PONG_WAIT)
                except asyncio.TimeoutError:
                    if phase is not None:
                        self.lost[phase] = self.lost.get(phase, 0) + 1
                    continue
                if phase is not None:
                    self.rtts.setdefault(phase, []).append((time.perf_counter() - began) * 1000.0)
                await asyncio.sleep(random.uniform(0.8, 1.2))
        except (OSError, ConnectionError, ValueError):
            self.count(self.dropped)
            self.dropped["total"] = self.dropped.get("total", 0) + 1
        finally:
            writer.close()

    async def hostile(self, kind):
        argv = [sys.executable, __file__, "--hostile", kind, "--build", self.args.build,
                "--port", str(self.server.port), "--udp-port", str(self.server.udp_port),
                "--seconds", str(self.args.seconds), "--session", self.args.session]
        process = await asyncio.create_subprocess_exec(*argv, stdout=subprocess.PIPE)
        out, _ = await process.communicate()
        try:
            return json.loads(out.decode().strip().splitlines()[-1])
        except (ValueError, IndexError):
            return {"kind": kind, "error": "the hostile client failed"}

    async def phases(self, kinds):
        results = []
        for kind in kinds:
            self.phase = kind
            rss_start = rss_kib(self.server.pid)
            if kind == "baseline":
                await asyncio.sleep(self.args.seconds)
                hostile = None
            else:
                hostile = await self.hostile(kind)
            rss_end = rss_kib(self.server.pid)
            self.phase = None
            results.append({"kind": kind, "rss_start": rss_start, "rss_end": rss_end,
                            "transcript": transcript_bytes(self.server.transcript_path), "hostile": hostile,
                            "alive": self.server.alive()})
            # A moment between phases: answers of the last one still on their way are not counted.
            await asyncio.sleep(1.0)
        return results

    async def run(self, kinds):
        self.stop = asyncio.Event()
        logged_in = asyncio.Event()
        gate = asyncio.Semaphore(50)
        began = time.perf_counter()
        tasks = [asyncio.ensure_future(self.client(i, gate, logged_in)) for i in range(self.args.clients)]
        await asyncio.wait_for(logged_in.wait(), 120)
        login_seconds = time.perf_counter() - began
        await asyncio.sleep(1.5)  # every client has sent its first ping
        results = await self.phases(kinds)
        self.stop.set()
        await asyncio.wait(tasks, timeout=PONG_WAIT + 2)
        for task in tasks:
            task.cancel()
        return login_seconds, results


def hostile_summary(h):
    if h is None:
        return "-"
    if "error" in h:
        return h["error"]
    kind = h["kind"]
    if kind == "udp":
        return "n/a (%d datagrams, %d answered)" % (h["sent_lines"], h.get("answers", 0))
    if kind == "connections":
        return "%d of %d closed, %d open at end, %d refused" % (
            h["dropped"], h["connections"], h.get("open_at_end", 0), h["refused"])
    dropped = "yes" if h["dropped"] else "no"
    extra = ", %d stalled" % h["stalled"] if h["stalled"] else ""
    return "%s (%d of %d connections%s, %.1f MiB sent)" % (
        dropped, h["dropped"], h["connections"], extra, h["sent_bytes"] / 1048576.0)


def report(args, soak, login_seconds, results):
    mib = 1024.0
    print("lobby server soak: %d guests ping once a second over TLS; one hostile client on %s floods"
          % (args.clients, HOSTILE_ADDRESS))
    print("  %d guests logged in in %.1f s; phases of %g s" % (soak.logged_in, login_seconds, args.seconds))
    print()
    print("  %-12s %7s %7s %8s %6s %5s %8s %17s %16s  %s" % (
        "phase", "p50 ms", "p99 ms", "max ms", "pongs", "lost", "dropped", "RSS start->end MiB",
        "transcript MiB", "hostile dropped"))
    worst_p99 = 0.0
    for r in results:
        lat = soak.rtts.get(r["kind"], [])
        p99 = percentile(lat, 99)
        if lat:
            worst_p99 = max(worst_p99, p99)
        size, files = r["transcript"]
        print("  %-12s %7.1f %7.1f %8.1f %6d %5d %8d %8.1f -> %6.1f %9.1f (%d f)  %s" % (
            r["kind"], percentile(lat, 50), p99, max(lat) if lat else float("nan"), len(lat),
            soak.lost.get(r["kind"], 0), soak.dropped.get(r["kind"], 0), r["rss_start"] / mib, r["rss_end"] / mib,
            size / 1048576.0, files, hostile_summary(r["hostile"])))
    print()
    rss = [r["rss_start"] for r in results] + [r["rss_end"] for r in results]
    growth = (results[-1]["rss_end"] - results[0]["rss_start"]) / mib if results else 0.0
    dropped = soak.dropped.get("total", 0) + soak.dropped.get("login", 0)
    print("  goal: p99 under 50 ms in every phase   worst p99 %.1f ms   %s" %
          (worst_p99, "met" if worst_p99 < 50 else "missed"))
    print("  goal: RSS flat                         %.1f MiB at the start, %.1f MiB at the end "
          "(%+.1f MiB; peak seen %.1f MiB)" % (results[0]["rss_start"] / mib, results[-1]["rss_end"] / mib,
                                              growth, max(rss) / mib))
    print("  goal: no normal client dropped         %d dropped" % dropped)
    print("  the server %s" % ("ran to the end" if all(r["alive"] for r in results) else "DIED during the soak"))
    print("  (the server, the normal clients and the hostile client share the machine's cores)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=15.0, help="length of each phase")
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--only", default="", help="comma-separated floods to run after the baseline")
    parser.add_argument("--build", default=os.environ.get("KQ_BUILD_DIR", ""))
    # The hostile client's own process.
    parser.add_argument("--hostile", choices=FLOODS)
    parser.add_argument("--port", type=int)
    parser.add_argument("--udp-port", type=int)
    parser.add_argument("--session", default="")
    args = parser.parse_args()
    args.seconds = max(1.0, min(args.seconds, 600.0))
    args.clients = max(1, min(args.clients, 2000))
    if not args.build:
        sys.exit("set KQ_BUILD_DIR or pass --build")

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = min(hard, 65536)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

    if args.hostile:
        Hostile(args).run()
        return 0

    kinds = ["baseline"] + ([k for k in args.only.split(",") if k in FLOODS] if args.only else list(FLOODS))
    ws = kq.Workspace("soak_bench")
    server = kq.Server(ws, transcript=True, control=False, build=args.build, max_clients=args.clients + 1000,
                       transcript_max_bytes=str(16 * 1024 * 1024), start=False)
    try:
        server.start()
        args.session = server.create_account("SoakHostile", "Soak-bench-pass-42")
        soak = Soak(args, server)
        bound = len(kinds) * (args.seconds + 1) + 240
        login_seconds, results = asyncio.run(asyncio.wait_for(soak.run(kinds), bound))
    except asyncio.TimeoutError:
        print("stopped: the soak did not finish in time")
        return 1
    finally:
        ws.close()
    report(args, soak, login_seconds, results)
    return 0


if __name__ == "__main__":
    sys.exit(main())

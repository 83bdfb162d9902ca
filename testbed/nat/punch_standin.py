# SPDX-License-Identifier: MIT
"""A launcher stand-in for the direct path, run inside a home of the NAT testbed.

Player mode (default): logs in over TLS as a guest, searches a casual match, and on "start"
punches the server's UDP port from a socket bound to its game port (with "local": [its LAN
address, game port]). On "peer" it sends {"t":"hi"} every 100 ms to the candidates, the LAN
address first when "same_nat" says both share a router, as the launcher does. It prints one
JSON line per event on standard output:
    {"event":"start","match_id":...,"role":...,"udp_port":...}
    {"event":"seen","addr":[ip,port]}
    {"event":"peer","msg":{...the server's "peer" message...}}
    {"event":"hi","from":[ip,port],"msg":{...}}     once per distinct sender
    {"event":"echo","addr":[ip,port]}                what the echo saw (with --echo)
    {"event":"done"}
and ends --hold seconds after "peer" (or at --deadline seconds after start, with "done" too).

Echo mode (--echo-listen IP): answers every datagram with {"t":"echo","addr":[its sender]};
prints {"port": N} once it listens. It stands for a second destination on the internet, so a
test can compare the public port one destination sees with what the server saw.

Python 3 standard library only.
"""
import argparse
import json
import select
import socket
import ssl
import sys
import time


def emit(record):
    sys.stdout.write(json.dumps(record, sort_keys=True) + "\n")
    sys.stdout.flush()


def compact(message):
    return json.dumps(message, sort_keys=True, separators=(",", ":")).encode()


def echo_server(address):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, 0))
    emit({"port": sock.getsockname()[1]})
    while True:
        data, sender = sock.recvfrom(2048)
        if data:
            sock.sendto(compact({"addr": [sender[0], sender[1]], "t": "echo"}), sender)


class Lines:
    """Newline-delimited JSON over the TLS socket, without blocking."""

    def __init__(self, conn):
        self.conn = conn
        self.buffer = b""

    def send(self, message):
        self.conn.sendall((json.dumps(message) + "\n").encode())

    def poll(self):
        out = []
        try:
            while True:
                chunk = self.conn.recv(65536)
                if not chunk:
                    raise ConnectionError("the server closed the connection")
                self.buffer += chunk
                if not self.conn.pending():
                    break
        except (ssl.SSLWantReadError, BlockingIOError):
            pass
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            if line.strip():
                out.append(json.loads(line))
        return out

    def wait(self, kind, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            select.select([self.conn], [], [], 0.1)
            for message in self.poll():
                if message.get("t") == kind:
                    return message
        raise TimeoutError('no "%s" from the server' % kind)


def player(args):
    context = ssl.create_default_context(cafile=args.cafile)
    context.check_hostname = False
    raw = socket.create_connection((args.server, args.port), timeout=10)
    conn = context.wrap_socket(raw)
    conn.setblocking(False)
    link = Lines(conn)
    link.send({"t": "hello", "proto": 2, "machine": "nat-" + args.name, "client_id": args.name,
               "version": "3.4.0"})
    link.wait("welcome", 15)
    link.send({"t": "guest", "name": args.name})
    link.wait("account", 15)
    link.send({"t": "profile", "char": 3, "costume": 0, "custom": "", "side": 0, "region": "EU",
               "region_lock": False, "strict": False, "wifi": False, "no_wifi": False, "voice": False})
    link.send({"t": "quick", "wifi": False, "voice": False})
    start = link.wait("start", args.deadline)
    match_id, role, token = start["match_id"], start["role"], start["token"]
    udp_port = start.get("udp_port", 7701)
    emit({"event": "start", "match_id": match_id, "role": role, "udp_port": udp_port})

    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("0.0.0.0", args.game_port))
    punch = compact({"local": [args.local_ip, args.game_port], "t": "punch", "token": token})
    hello = compact({"match": match_id, "role": role, "t": "hi"})
    echo = None
    if args.echo:
        host, _, port = args.echo.rpartition(":")
        echo = (host, int(port))
    candidates, heard = [], set()
    peer_at = None
    ended_at = time.monotonic() + args.deadline
    tick = 0
    while time.monotonic() < ended_at:
        tick += 1
        if peer_at is None and tick % 2 == 1:
            udp.sendto(punch, (args.server, udp_port))
        if echo and tick % 5 == 1:
            udp.sendto(compact({"t": "where"}), echo)
        for candidate in candidates:
            udp.sendto(hello, candidate)
        next_tick = time.monotonic() + 0.1
        while True:
            left = next_tick - time.monotonic()
            if left <= 0:
                break
            readable, _, _ = select.select([udp, conn], [], [], left)
            if conn in readable:
                for message in link.poll():
                    if message.get("t") == "peer" and message.get("match_id") == match_id:
                        emit({"event": "peer", "msg": message})
                        candidates = []
                        local, public = message.get("local") or [], message.get("public") or []
                        if message.get("same_nat") and len(local) == 2:
                            candidates.append((local[0], local[1]))
                        if len(public) == 2:
                            candidates.append((public[0], public[1]))
                        if peer_at is None:
                            peer_at = time.monotonic()
                            ended_at = min(ended_at, peer_at + args.hold)
            if udp in readable:
                data, sender = udp.recvfrom(2048)
                try:
                    message = json.loads(data)
                except ValueError:
                    continue
                if not isinstance(message, dict):
                    continue
                kind = message.get("t")
                if kind == "seen":
                    emit({"event": "seen", "addr": message.get("addr")})
                elif kind == "echo":
                    if echo:
                        emit({"event": "echo", "addr": message.get("addr")})
                        echo = None
                elif kind == "hi" and message.get("match") == match_id and message.get("role") != role:
                    if sender not in heard:
                        heard.add(sender)
                        emit({"event": "hi", "from": [sender[0], sender[1]], "msg": message})
    emit({"event": "done"})
    conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--echo-listen", help="run as the echo on this address")
    parser.add_argument("--server", help="the lobby server's IPv4 address")
    parser.add_argument("--port", type=int, help="its TLS port")
    parser.add_argument("--cafile", help="the server's certificate")
    parser.add_argument("--name", default="Player")
    parser.add_argument("--game-port", type=int, default=7000)
    parser.add_argument("--local-ip", default="127.0.0.1", help='this home\'s LAN address for "local"')
    parser.add_argument("--echo", help="IP:PORT of an echo to ask where this socket comes from")
    parser.add_argument("--hold", type=float, default=3.0, help="seconds of hellos after \"peer\"")
    parser.add_argument("--deadline", type=float, default=30.0, help="seconds before giving up")
    args = parser.parse_args()
    if args.echo_listen:
        echo_server(args.echo_listen)
    else:
        player(args)


if __name__ == "__main__":
    main()

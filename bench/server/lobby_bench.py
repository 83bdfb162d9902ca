# SPDX-License-Identifier: MIT
"""Lobbies on the reference lobby server: 2,000 guests each hold an open public lobby while
browsers ask for the list again and again; then pairs of players create, join and ready up.
Prints the list latency (p50/p99, with the list's size) and the create -> join -> start time.

Usage: lobby_bench.py [--lobbies 2000] [--lists 400] [--duels 50] [--timeout 180]
Needs KQ_BUILD_DIR (or --build DIR). Talks to 127.0.0.1 only over plain TCP; it starts and stops
its own server, and stops by itself after --timeout seconds whatever happened.
"""
import argparse
import asyncio
import json
import os
import resource
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(p / 100.0 * len(ordered) + 0.5)) - 1))
    return ordered[index]


def line(message):
    return (json.dumps(message) + "\n").encode()


async def read_message(reader, kind):
    while True:
        raw = await reader.readline()
        if not raw:
            raise ConnectionError("closed")
        message = json.loads(raw)
        if message.get("t") == kind:
            return message


async def guest(port, gate, name):
    async with gate:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, limit=64 * 1024 * 1024)
    writer.write(line({"t": "hello", "proto": 2, "machine": name, "client_id": name, "version": "3.4.0"}))
    await read_message(reader, "welcome")
    writer.write(line({"t": "guest", "name": name}))
    await read_message(reader, "account")
    writer.write(line({"t": "profile", "char": 3, "costume": 0, "custom": "", "side": 0, "region": "EU",
                       "region_lock": False, "strict": False, "wifi": False, "no_wifi": False, "voice": False}))
    await writer.drain()
    return reader, writer


async def create(reader, writer, public=True):
    writer.write(line({"t": "create", "public": public, "ranked": False, "mode": "versus", "team_size": 0}))
    await writer.drain()
    return (await read_message(reader, "lobby"))["lobby"]


async def browse(reader, writer, count, latencies, sizes):
    for _ in range(count):
        began = time.perf_counter()
        writer.write(line({"t": "list", "private": False}))
        await writer.drain()
        message = await read_message(reader, "lobbies")
        latencies.append((time.perf_counter() - began) * 1000.0)
        sizes.append(len(message.get("lobbies", [])))


async def duel(port, gate, index, times):
    host = await guest(port, gate, "Dh%d" % index)
    guest_side = await guest(port, gate, "Dg%d" % index)
    began = time.perf_counter()
    lobby = await create(*host, public=False)
    guest_side[1].write(line({"t": "join", "code": lobby["code"]}))
    await read_message(guest_side[0], "lobby")
    for reader, writer in (host, guest_side):
        writer.write(line({"t": "ready", "local_ip": "127.0.0.1", "local_port": 7000, "state": "",
                           "random_stage": False, "rematch": False}))
    for reader, writer in (host, guest_side):
        await read_message(reader, "start")
    times.append((time.perf_counter() - began) * 1000.0)
    for _, writer in (host, guest_side):
        writer.close()


async def bench(args, port):
    gate = asyncio.Semaphore(200)
    holders = await asyncio.gather(*(guest(port, gate, "L%d" % i) for i in range(args.lobbies)))
    await asyncio.gather(*(create(r, w) for r, w in holders))
    browsers = await asyncio.gather(*(guest(port, gate, "B%d" % i) for i in range(args.browsers)))
    latencies, sizes = [], []
    per_browser = max(1, args.lists // max(1, args.browsers))
    await asyncio.gather(*(browse(r, w, per_browser, latencies, sizes) for r, w in browsers))
    times = []
    for start in range(0, args.duels, 10):
        await asyncio.gather(*(duel(port, gate, i, times) for i in range(start, min(args.duels, start + 10))))
    for _, writer in holders + browsers:
        writer.close()
    return latencies, sizes, times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lobbies", type=int, default=2000)
    parser.add_argument("--browsers", type=int, default=20)
    parser.add_argument("--lists", type=int, default=400)
    parser.add_argument("--duels", type=int, default=50)
    parser.add_argument("--timeout", type=float, default=180)
    parser.add_argument("--build", default=os.environ.get("KQ_BUILD_DIR", ""))
    args = parser.parse_args()
    if not args.build:
        sys.exit("set KQ_BUILD_DIR or pass --build")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = min(hard, args.lobbies + args.browsers + 2 * args.duels + 256)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

    ws = kq.Workspace("lobby_bench")
    server = kq.Server(ws, plain=True, transcript=False, control=False, build=args.build,
                       max_clients=args.lobbies + args.browsers + 2 * args.duels + 100, allow_same_machine=True,
                       start=False)
    try:
        server.start()
        cpu_before = kq.cpu_seconds(server.pid)
        latencies, sizes, times = asyncio.run(asyncio.wait_for(bench(args, server.port), args.timeout))
        server_cpu = kq.cpu_seconds(server.pid) - cpu_before
    except asyncio.TimeoutError:
        print("stopped after %.0f s without finishing" % args.timeout)
        return 1
    finally:
        ws.close()
    print("lobby server lobbies (%d open public lobbies, plain TCP on loopback)" % args.lobbies)
    print("  list             %d requests from %d browsers, %d lobbies per answer" %
          (len(latencies), args.browsers, max(sizes) if sizes else 0))
    print("  list latency     p50 %.1f ms   p99 %.1f ms   max %.1f ms" %
          (percentile(latencies, 50), percentile(latencies, 99), max(latencies) if latencies else float("nan")))
    print("  create->join->start  p50 %.1f ms   p99 %.1f ms  (%d private duels, 10 at a time)" %
          (percentile(times, 50), percentile(times, 99), len(times)))
    print("  server CPU       %.2f s for everything above" % server_cpu)
    print("  (the load client runs on the same machine and shares its cores)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

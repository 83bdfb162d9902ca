# SPDX-License-Identifier: MIT
"""Matchmaking load on the reference lobby server: many launchers log in as guests, then all
search a casual match at once. Prints the time until every player has its match ("start") and
the latency from "quick" to "start".

Usage: matchmaking_bench.py [--clients 1000] [--regions 8] [--timeout 120]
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

REGIONS = ["EU", "USA", "SA", "ME", "SEA", "ASIA", "OCE", "AF"]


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


async def open_client(port, gate):
    async with gate:
        return await asyncio.open_connection("127.0.0.1", port)


async def log_in(index, reader, writer, regions):
    writer.write(line({"t": "hello", "proto": 2, "machine": "mm-%d" % index, "client_id": "mm-%d" % index,
                       "version": "3.4.0"}))
    await writer.drain()
    await read_message(reader, "welcome")
    writer.write(line({"t": "guest", "name": "Mm%d" % index}))
    await writer.drain()
    await read_message(reader, "account")
    writer.write(line({"t": "profile", "char": index % 43, "costume": 0, "custom": "", "side": index % 3,
                       "region": REGIONS[index % regions], "region_lock": False, "strict": False,
                       "wifi": False, "no_wifi": False, "voice": index % 2 == 0}))
    await writer.drain()


async def search(reader, writer, start, latencies):
    await start.wait()
    began = time.perf_counter()
    writer.write(line({"t": "quick", "wifi": False, "voice": False}))
    await writer.drain()
    message = await read_message(reader, "start")
    done = time.perf_counter()
    latencies.append((done - began) * 1000.0)
    return done, message["match_id"]


async def bench(args, port):
    gate = asyncio.Semaphore(200)
    opened = await asyncio.gather(*(open_client(port, gate) for _ in range(args.clients)),
                                  return_exceptions=True)
    streams = [s for s in opened if not isinstance(s, BaseException)]
    await asyncio.gather(*(log_in(i, r, w, args.regions) for i, (r, w) in enumerate(streams)))
    await asyncio.sleep(0.3)
    start = asyncio.Event()
    latencies = []
    tasks = [asyncio.ensure_future(search(r, w, start, latencies)) for r, w in streams]
    await asyncio.sleep(0.2)
    t0 = time.perf_counter()
    start.set()
    results = await asyncio.gather(*tasks, return_exceptions=True)
    paired = [r for r in results if not isinstance(r, BaseException)]
    matches = {match_id for _, match_id in paired}
    seconds = (max(done for done, _ in paired) - t0) if paired else float("nan")
    for _, writer in streams:
        writer.close()
    return {"connected": len(streams), "paired": len(paired), "matches": len(matches), "seconds": seconds,
            "latencies": latencies}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clients", type=int, default=1000)
    parser.add_argument("--regions", type=int, default=8, help="players spread over this many regions")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--build", default=os.environ.get("KQ_BUILD_DIR", ""))
    args = parser.parse_args()
    args.clients = max(2, min(args.clients, 20000)) // 2 * 2
    args.regions = max(1, min(args.regions, len(REGIONS)))
    if not args.build:
        sys.exit("set KQ_BUILD_DIR or pass --build")

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = min(hard, args.clients * 2 + 256)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

    ws = kq.Workspace("matchmaking_bench")
    server = kq.Server(ws, plain=True, transcript=False, control=False, build=args.build,
                       max_clients=args.clients + 100, allow_same_machine=True, no_ping_gate=True,
                       start=False)
    server_cpu = float("nan")
    try:
        server.start()
        cpu_before = kq.cpu_seconds(server.pid)
        result = asyncio.run(asyncio.wait_for(bench(args, server.port), args.timeout))
        server_cpu = kq.cpu_seconds(server.pid) - cpu_before
    except asyncio.TimeoutError:
        print("stopped after %.0f s without finishing" % args.timeout)
        return 1
    finally:
        ws.close()
    lat = result["latencies"]
    print("lobby server matchmaking (%d guests searching casual at once, %d regions, plain TCP on loopback)" %
          (args.clients, args.regions))
    print("  connected        %d" % result["connected"])
    print("  paired           %d players in %d matches" % (result["paired"], result["matches"]))
    print("  all paired in    %.3f s" % result["seconds"])
    print("  quick->start     p50 %.1f ms   p99 %.1f ms   max %.1f ms" %
          (percentile(lat, 50), percentile(lat, 99), max(lat) if lat else float("nan")))
    print("  paired within 1 s %d (a player left alone in a region waits ~15 s for another region)" %
          sum(1 for ms in lat if ms <= 1000.0))
    print("  server CPU       %.2f s for logging in and pairing all clients" % server_cpu)
    print("  (the load client runs on the same machine and shares its cores)")
    return 0 if result["paired"] == args.clients else 1


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: MIT
"""Load on the reference lobby server: many launchers connect at once, then each greets and logs
in as a guest. Prints the login rate and the latency from "hello" to "account".

Usage: login_bench.py [--clients 2000] [--plain] [--transcript] [--timeout 120]
Needs KQ_BUILD_DIR (or --build DIR). Talks to 127.0.0.1 only; it starts and stops its own
server, and stops by itself after --timeout seconds whatever happened.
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


async def read_message(reader, kind):
    while True:
        line = await reader.readline()
        if not line:
            raise ConnectionError("closed")
        message = json.loads(line)
        if message.get("t") == kind:
            return message


async def open_client(port, context, gate):
    async with gate:
        return await asyncio.open_connection("127.0.0.1", port, ssl=context,
                                             server_hostname="localhost" if context else None)


async def login(index, reader, writer, start, latencies):
    hello = {"t": "hello", "proto": 2, "machine": "bench-%d" % index, "client_id": "bench-%d" % index,
             "version": "3.4.0"}
    await start.wait()
    began = time.perf_counter()
    writer.write((json.dumps(hello) + "\n").encode())
    await writer.drain()
    await read_message(reader, "welcome")
    writer.write((json.dumps({"t": "guest", "name": "Bench%d" % index}) + "\n").encode())
    await writer.drain()
    await read_message(reader, "account")
    done = time.perf_counter()
    latencies.append((done - began) * 1000.0)
    return done


async def bench(args, port):
    context = None if args.plain else kq.tls_context(args.build)
    gate = asyncio.Semaphore(200)
    t0 = time.perf_counter()
    opened = await asyncio.gather(*(open_client(port, context, gate) for _ in range(args.clients)),
                                  return_exceptions=True)
    connect_seconds = time.perf_counter() - t0
    streams = [s for s in opened if not isinstance(s, BaseException)]
    start = asyncio.Event()
    latencies = []
    tasks = [asyncio.ensure_future(login(i, r, w, start, latencies)) for i, (r, w) in enumerate(streams)]
    await asyncio.sleep(0.2)
    t1 = time.perf_counter()
    start.set()
    results = await asyncio.gather(*tasks, return_exceptions=True)
    finished = [r for r in results if not isinstance(r, BaseException)]
    login_seconds = (max(finished) - t1) if finished else float("nan")
    for _, writer in streams:
        writer.close()
    return {
        "clients": args.clients,
        "connected": len(streams),
        "logged_in": len(finished),
        "failed": args.clients - len(finished),
        "connect_s": connect_seconds,
        "login_s": login_seconds,
        "latencies": latencies,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clients", type=int, default=2000)
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--transcript", action="store_true", help="let the server write its transcript")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--build", default=os.environ.get("KQ_BUILD_DIR", ""))
    args = parser.parse_args()
    args.clients = max(1, min(args.clients, 20000))
    if not args.build:
        sys.exit("set KQ_BUILD_DIR or pass --build")

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = min(hard, args.clients * 2 + 256)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

    ws = kq.Workspace("login_bench")
    server = kq.Server(ws, plain=args.plain, transcript=args.transcript, control=False, fast_hash=False,
                       build=args.build, max_clients=args.clients + 100, start=False)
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
    rate = result["logged_in"] / result["login_s"] if result["login_s"] > 0 else float("nan")
    print("lobby server logins (%s, %d concurrent clients on loopback)" %
          ("plain TCP" if args.plain else "TLS", result["clients"]))
    print("  connected        %d in %.2f s" % (result["connected"], result["connect_s"]))
    print("  logged in        %d (failed %d)" % (result["logged_in"], result["failed"]))
    print("  logins/s         %.0f" % rate)
    print("  hello->account   p50 %.1f ms   p99 %.1f ms   max %.1f ms" %
          (percentile(lat, 50), percentile(lat, 99), max(lat) if lat else float("nan")))
    print("  server CPU       %.2f s for connecting and logging in all clients (%.0f us per client)" %
          (server_cpu, server_cpu * 1e6 / max(1, result["logged_in"])))
    print("  (the load client runs on the same machine and shares its cores)")
    return 0 if result["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

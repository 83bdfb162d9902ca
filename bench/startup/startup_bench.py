"""Prints the launcher's time from process start to its window shown, and its resident memory
and CPU use while idle for ten seconds. Figures only; nothing passes or fails.

Run: cmake --build build --target bench_startup   (or python3 bench/startup/startup_bench.py)
Runs the launcher offscreen in a temporary installation inside its own network namespace when
possible (the launcher tries its lobby server on loopback only).
"""
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402

RUNS = int(os.environ.get("KQ_BENCH_RUNS", "7"))
SHOWN = "launcher: window shown"


def main():
    if os.environ.get("KQ_BENCH_IN_NS") != "1" and os.geteuid() == 0:
        # Loopback only, like the tests.
        env = dict(os.environ, KQ_BENCH_IN_NS="1")
        sys.exit(subprocess.call(["unshare", "-n", "bash", "-c", 'ip link set lo up && exec "$0" "$@"',
                                  sys.executable, __file__], env=env))
    times = []
    for _ in range(RUNS):
        inst = kq.Installation()
        try:
            began = time.monotonic()
            launcher = inst.start("--no-game", "--ui-chosen")
            try:
                kq.wait_for(lambda: SHOWN in launcher.trace(), 30, "the window", step=0.002)
                times.append((time.monotonic() - began) * 1000)
            except kq.TimedOut:
                pass
            launcher.terminate()
            launcher.wait(timeout=10)
        finally:
            inst.cleanup()
    if times:
        print(f"start to window shown: median {statistics.median(times):.0f} ms, "
              f"min {min(times):.0f} ms, max {max(times):.0f} ms over {len(times)} runs")

    inst = kq.Installation()
    try:
        launcher = inst.start("--no-game", "--ui-chosen")
        kq.wait_for(lambda: SHOWN in launcher.trace(), 30, "the window")
        cpu_before = kq.cpu_seconds(launcher.pid)
        time.sleep(10)
        cpu_idle = kq.cpu_seconds(launcher.pid) - cpu_before
        print(f"idle after 10 s: RSS {kq.rss_kib(launcher.pid) / 1024:.1f} MiB, "
              f"CPU {cpu_idle * 1000:.0f} ms over 10 s ({cpu_idle * 10:.2f} % of one core)")
        launcher.terminate()
        launcher.wait(timeout=10)
    finally:
        inst.cleanup()


if __name__ == "__main__":
    main()

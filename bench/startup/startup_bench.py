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
from launcher_fixture import Installation, wait_for  # noqa: E402

RUNS = int(os.environ.get("KQ_BENCH_RUNS", "7"))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rfind(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def main():
    if os.environ.get("KQ_BENCH_IN_NS") != "1" and os.geteuid() == 0:
        # Loopback only, like the tests.
        env = dict(os.environ, KQ_BENCH_IN_NS="1")
        sys.exit(subprocess.call(["unshare", "-n", "bash", "-c", 'ip link set lo up && exec "$0" "$@"',
                                  sys.executable, __file__], env=env))
    times = []
    for _ in range(RUNS):
        inst = Installation()
        try:
            began = time.monotonic()
            proc = inst.start("--no-game", "--ui-chosen")
            shown = wait_for(lambda: "launcher: window shown" in inst.trace(), 30, 0.002)
            if shown:
                times.append((time.monotonic() - began) * 1000)
            proc.terminate()
            proc.wait(timeout=10)
        finally:
            inst.cleanup()
    if times:
        print(f"start to window shown: median {statistics.median(times):.0f} ms, "
              f"min {min(times):.0f} ms, max {max(times):.0f} ms over {len(times)} runs")

    inst = Installation()
    try:
        proc = inst.start("--no-game", "--ui-chosen")
        wait_for(lambda: "launcher: window shown" in inst.trace(), 30)
        cpu_before = cpu_seconds(proc.pid)
        time.sleep(10)
        cpu_idle = cpu_seconds(proc.pid) - cpu_before
        print(f"idle after 10 s: RSS {rss_kib(proc.pid) / 1024:.1f} MiB, "
              f"CPU {cpu_idle * 1000:.0f} ms over 10 s ({cpu_idle * 10:.2f} % of one core)")
        proc.terminate()
        proc.wait(timeout=10)
    finally:
        inst.cleanup()


if __name__ == "__main__":
    main()

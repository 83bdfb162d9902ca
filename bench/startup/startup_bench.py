"""The launcher beside a bare Qt window of the same size, measured in one run so that the
ratios hold on a busy machine: start to window shown (a player's usual start, of an
installation that has started before; its first start, which writes the settings, is printed
beside it), CPU to the first turn of the event loop,
idle CPU and wake-ups (from /proc, the joystick helper counted with the launcher), resident
memory, and page switches (the launcher's own timing lines, driven by the scripted input).
Figures only; nothing passes or fails.

Run: cmake --build build --target bench_startup   (or python3 bench/startup/startup_bench.py)
Addresses come from the environment: KQ_LOBBY_SERVER and KQ_UPDATE_API (loopback only, as in
the tests). Without KQ_LOBBY_SERVER a lobby server from the build runs on loopback, so the idle
launcher is an online guest; without that server the launcher idles offline. Runs inside its own
network namespace when possible.
"""
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture.base import BUILD, without_kq  # noqa: E402

RUNS = int(os.environ.get("KQ_BENCH_RUNS", "7"))
IDLE_SECONDS = float(os.environ.get("KQ_BENCH_IDLE_SECONDS", "5"))
SWITCHES = int(os.environ.get("KQ_BENCH_SWITCHES", "60"))
SHOWN = "launcher: window shown"
FIRST_TURN = re.compile(r"first event-loop turn, CPU ([0-9.]+) ms")
PAGE_TIMING = re.compile(r"timing: page \d+ shown in (\d+) ms")
START_STEPS = re.compile(r"timing: start (.*)")


def bare_exe():
    return Path(os.environ.get("KQ_BARE_WINDOW") or BUILD / "bin" / "kq-bare-window")


def addresses(server):
    env = {"KQ_LOBBY_SERVER": os.environ.get("KQ_LOBBY_SERVER") or (server.address if server else kq.NO_SERVER),
           "KQ_UPDATE_API": os.environ.get("KQ_UPDATE_API") or kq.NO_UPDATE_API}
    return env


# ---- /proc readings -----------------------------------------------------------------------
def children_of(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path("/proc", entry, "stat").read_text()
        except OSError:
            continue
        if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
            kids.append(int(entry))
    return kids


def helper_of(pid):
    for kid in children_of(pid):
        try:
            if b"--joy-helper" in Path("/proc", str(kid), "cmdline").read_bytes():
                return kid
        except OSError:
            pass
    return None


def switches(pid):
    """Context switches of every thread of a process: one per wake-up, near enough."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            for line in Path("/proc/%d/task/%s/status" % (pid, task)).read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def idle_figures(pids, seconds):
    cpu0 = sum(kq.cpu_seconds(p) for p in pids)
    sw0 = sum(switches(p) for p in pids)
    time.sleep(seconds)
    cpu = sum(kq.cpu_seconds(p) for p in pids) - cpu0
    wakeups = sum(switches(p) for p in pids) - sw0
    rss = sum(kq.rss_kib(p) for p in pids) / 1024
    return cpu / seconds * 100, wakeups / seconds, rss


# ---- the bare window ------------------------------------------------------------------------
class Bare:
    def __init__(self, ws, *args):
        self.out = ws.path("bare_%d.out" % time.monotonic_ns())
        env = dict(without_kq(os.environ), QT_QPA_PLATFORM="offscreen")
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([str(bare_exe()), *args], stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.DEVNULL, env=env)
        ws.adopt(self.process)

    def text(self):
        return kq.read_text(self.out)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def median(values):
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b and b == b and a == a else float("nan")


def line(name, launcher, bare, unit, digits=1):
    print(f"{name:<34} launcher {launcher:8.{digits}f} {unit:<5} bare {bare:8.{digits}f} {unit:<5} "
          f"ratio {ratio(launcher, bare):5.2f}x")


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))] if ordered else float("nan")


def timed_start(inst, env, nth):
    """Starts a launcher of inst, the nth of its instance's trace, and stops it once its first
    turn is traced: (ms to its window, its start steps, CPU to its first turn)."""
    began = time.monotonic()
    launcher = inst.start("--no-game", "--ui-chosen", env=dict(env, KQ_LAUNCHER_TIMING="1"))
    kq.wait_for(lambda: launcher.trace().count(SHOWN) >= nth, 30, "the window", step=0.002)
    shown = (time.monotonic() - began) * 1000
    steps, cpu = None, None
    try:
        kq.wait_for(lambda: len(START_STEPS.findall(launcher.trace())) >= nth, 5, "the start's steps", step=0.002)
        steps = START_STEPS.findall(launcher.trace())[nth - 1].split()
    except kq.TimedOut:
        pass
    try:
        kq.wait_for(lambda: len(FIRST_TURN.findall(launcher.trace())) >= nth, 5, "the first turn", step=0.002)
        cpu = float(FIRST_TURN.findall(launcher.trace())[nth - 1])
    except kq.TimedOut:
        pass  # a launcher without that trace line (an older build)
    launcher.stop()
    return shown, steps, cpu


def main():
    if os.environ.get("KQ_BENCH_IN_NS") != "1" and os.geteuid() == 0:
        # Loopback only, like the tests.
        env = dict(os.environ, KQ_BENCH_IN_NS="1")
        sys.exit(subprocess.call(["unshare", "-n", "bash", "-c", 'ip link set lo up && exec "$0" "$@"',
                                  sys.executable, __file__], env=env))
    with kq.Workspace("kq_bench_startup") as ws:
        server = None
        if not os.environ.get("KQ_LOBBY_SERVER") and (BUILD / "bin" / "torvak-lobby-server").exists():
            server = kq.Server(ws)
        env = addresses(server)
        print(f"server {env['KQ_LOBBY_SERVER']}, update {env['KQ_UPDATE_API']}")

        shown_l, shown_b, cpu_l, cpu_b, steps, shown_first = [], [], [], [], [], []
        for run in range(RUNS):
            # Alternating, so that both see the same machine.
            bare = Bare(ws)
            began = time.monotonic()
            kq.wait_for(lambda: "window shown" in bare.text(), 30, "the bare window", step=0.002)
            shown_b.append((time.monotonic() - began) * 1000)
            kq.wait_for(lambda: FIRST_TURN.search(bare.text()), 30, "the bare first turn", step=0.002)
            cpu_b.append(float(FIRST_TURN.search(bare.text()).group(1)))
            bare.stop()

            # A new installation's first start writes the settings file; the player's every
            # other start finds it. Both are timed; the second is the figure.
            inst = kq.Installation(ws, "start%d" % run)
            first = timed_start(inst, env, 1)
            if first:
                shown_first.append(first[0])
            again = timed_start(inst, env, 2)
            if again:
                shown_l.append(again[0])
                if again[1]:
                    steps.append(again[1])
                if again[2] is not None:
                    cpu_l.append(again[2])
        print(f"over {RUNS} starts each (medians):")
        line("start -> window shown", median(shown_l), median(shown_b), "ms")
        line("  the installation's first start", median(shown_first), median(shown_b), "ms")
        line("CPU to the first event-loop turn", median(cpu_l), median(cpu_b), "ms")
        if steps:
            # The launcher's own marks, in ms from the entry to main (medians): where the start goes.
            names = steps[0][0::2]
            marks = {n: median([float(s[i * 2 + 1]) for s in steps if len(s) == len(steps[0])])
                     for i, n in enumerate(names)}
            print("start steps from main (medians, ms): " + "  ".join("%s %.1f" % (n, marks[n]) for n in names))

        # Idle: the launcher settled (an online guest when a server answers) beside the bare window.
        inst = kq.Installation(ws, "idle")
        launcher = inst.start("--no-game", "--ui-chosen", env=dict(env, KQ_TEST_GUEST="1"))
        kq.wait_for(lambda: SHOWN in launcher.trace(), 30, "the window")
        time.sleep(3)
        online = "link: up" in launcher.trace()
        helper = helper_of(launcher.pid)
        pids = [launcher.pid] + ([helper] if helper else [])
        cpu_idle, wake_idle, rss_idle = idle_figures(pids, IDLE_SECONDS)
        helper_cpu, helper_wake, helper_rss = idle_figures([helper], IDLE_SECONDS) if helper else (0, 0, 0)
        launcher.stop()
        bare = Bare(ws)
        kq.wait_for(lambda: "window shown" in bare.text(), 30, "the bare window")
        time.sleep(3)
        bare_cpu, bare_wake, bare_rss = idle_figures([bare.process.pid], IDLE_SECONDS)
        bare.stop()
        print(f"idle over {IDLE_SECONDS:.0f} s ({'online guest' if online else 'no server'}; launcher figures "
              f"include the joystick helper: {helper_cpu:.2f} %, {helper_wake:.1f}/s, {helper_rss:.1f} MiB):")
        print(f"{'idle CPU (% of one core)':<34} launcher {cpu_idle:8.2f} %     bare {bare_cpu:8.2f} %")
        print(f"{'idle wake-ups per second':<34} launcher {wake_idle:8.1f} /s    bare {bare_wake:8.1f} /s")
        line("idle RSS", rss_idle, bare_rss, "MiB")

        # Page switches: offline mode opens every section without a login; "rb" walks them.
        inst = kq.Installation(ws, "pages", settings={"offline_mode": "true"})
        launcher = inst.start("--no-game", "--ui-chosen", env=dict(env, KQ_LAUNCHER_TIMING="1"), nav=True)
        kq.wait_for(lambda: SHOWN in launcher.trace(), 30, "the window")
        # The first page's own showing at start is no switch; a player switches after the start.
        time.sleep(1.5)
        before = len(PAGE_TIMING.findall(launcher.trace()))
        launcher.send(*(["rb"] * SWITCHES))
        launcher.dump(timeout=120)
        timings = [int(t) for t in PAGE_TIMING.findall(launcher.trace())[before:]]
        launcher.stop()
        bare = Bare(ws, "--switches", str(SWITCHES))
        kq.wait_for(lambda: "page switch" in bare.text(), 30, "the bare page switches")
        bare_switch = re.search(r"p50 ([0-9.]+) ms p99 ([0-9.]+) ms", bare.text())
        bare.stop()
        if timings:
            print(f"page switch over {len(timings)} (launcher's own timing, whole ms):")
            line("page switch p50", percentile(timings, 0.5), float(bare_switch.group(1)), "ms", 2)
            line("page switch p99", percentile(timings, 0.99), float(bare_switch.group(2)), "ms", 2)
        else:
            print("page switch: no timing lines (the scripted input did not switch pages)")
        if server:
            server.stop()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Figures for the updater: a launcher with "--update-test" downloads a 50 MB patch from the
local release feed (testbed/feed), checks it, unpacks it and swaps it in. Reported:

  * launcher start -> "update_result.txt" written (the whole test run, start-up included),
    and the same with a 1 KB patch, so the difference is the patch's share;
  * the launcher's peak resident memory (ru_maxrss of the finished process) for both, and the
    difference against the patch size: about 1x means the archive is held once, never twice.

Run inside a network namespace (the bench_update target does): the feed is on 127.0.0.1.
Prints figures; never fails on a time. KQ_BENCH_RUNS (default 3) and KQ_BENCH_PATCH_MB
(default 50) change the work."""

import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

BUILD = os.environ.get("KQ_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SOURCE = os.environ.get("KQ_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
LAUNCHER = os.path.join(BUILD, "bin", "torvak-launcher")
FEED = os.path.join(SOURCE, "testbed", "feed", "feed_server.py")
RUNS = int(os.environ.get("KQ_BENCH_RUNS", "3"))
PATCH_MB = int(os.environ.get("KQ_BENCH_PATCH_MB", "50"))


def patch(size):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        info = zipfile.ZipInfo("tools/big.bin", date_time=(2025, 6, 20, 12, 0, 0))
        info.external_attr = 0o100644 << 16
        # Random data: a real patch of prebuilt code hardly compresses either.
        z.writestr(info, os.urandom(size))
        z.writestr("tools/menu_vs.bin", b"menu 2")
    return buffer.getvalue()


def start_feed(base, data):
    path = os.path.join(base, "patch.zip")
    with open(path, "wb") as f:
        f.write(data)
    port_file = os.path.join(base, "port")
    proc = subprocess.Popen([sys.executable, FEED, "--patch", path, "--port-file", port_file],
                            stdout=subprocess.DEVNULL)
    end = time.monotonic() + 10
    while not os.path.exists(port_file):
        if time.monotonic() > end:
            raise SystemExit("the feed did not start")
        time.sleep(0.02)
    with open(port_file) as f:
        port = int(f.read())
    return proc, "http://127.0.0.1:%d/repos/kq/torvak-online/releases/latest" % port


def one_run(base, feed_url):
    root = tempfile.mkdtemp(prefix="kq-bench-update-", dir=base)
    shutil.copy2(LAUNCHER, os.path.join(root, "torvak-launcher"))
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "KQ_UPDATE_API": feed_url,
        "KQ_LOBBY_SERVER": "127.0.0.1:1",
        "KQ_NO_UPNP": "1",
        "XDG_RUNTIME_DIR": root,
        "XDG_CONFIG_HOME": os.path.join(root, ".config"),
        "HOME": root,
    })
    began = time.monotonic()
    proc = subprocess.Popen([os.path.join(root, "torvak-launcher"), "--update-test", "--no-game", "--instance", "9"],
                            cwd=root, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - began
    proc.returncode = status
    with open(os.path.join(root, "update_result.txt")) as f:
        result = f.read()
    if result != "ok 3.4.1":
        raise SystemExit("update failed: " + result)
    shutil.rmtree(root, ignore_errors=True)
    return elapsed, usage.ru_maxrss / 1024.0  # MiB


def measure(base, size):
    feed_dir = tempfile.mkdtemp(prefix="feed-", dir=base)
    feed, url = start_feed(feed_dir, patch(size))
    try:
        runs = [one_run(base, url) for _ in range(RUNS)]
    finally:
        feed.kill()
        feed.wait()
    times = [t for t, _ in runs]
    peaks = [m for _, m in runs]
    return statistics.median(times), statistics.median(peaks)


def main():
    if not os.path.exists(LAUNCHER):
        raise SystemExit("build torvak-launcher first")
    base = tempfile.mkdtemp(prefix="kq-bench-update-")
    try:
        size = PATCH_MB * 1024 * 1024
        small_time, small_peak = measure(base, 1024)
        big_time, big_peak = measure(base, size)
        print("update bench, median of %d runs each (launcher start to update_result.txt):" % RUNS)
        print("  1 KB patch:        %6.2f s   peak RSS %7.1f MiB" % (small_time, small_peak))
        print("  %d MB patch:       %6.2f s   peak RSS %7.1f MiB" % (PATCH_MB, big_time, big_peak))
        extra = big_peak - small_peak
        print("  patch's share:     %6.2f s   %7.1f MiB more memory = %.2f x the archive (%d MiB)"
              % (big_time - small_time, extra, extra / (size / 1048576.0), PATCH_MB))
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()

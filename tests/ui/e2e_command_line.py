#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The launcher's own command-line answers: "--help" and "-h" print the usage, "--version" and
"-v" the version, each on standard output with exit code 0 and without starting anything (no
window, no trace, no settings file); an unknown option is named on standard error and the
launcher runs on without it."""
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import fail  # noqa: E402


def run(inst, *args):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KQ_")}
    env.update({"QT_QPA_PLATFORM": "offscreen", "HOME": str(inst.home), "KQ_LAUNCHER_LOG": inst.trace_prefix,
                "KQ_LOBBY_SERVER": kq.NO_SERVER, "KQ_UPDATE_API": kq.NO_UPDATE_API, "KQ_NO_UPNP": "1",
                "XDG_RUNTIME_DIR": str(inst.runtime)})
    kq.check_local(env)
    return subprocess.run([str(inst.launcher_exe), *args], cwd=inst.root, env=env, capture_output=True,
                          text=True, timeout=30)


def main(ws):
    kq.require(kq.LAUNCHER_EXE)
    inst = kq.Installation(ws)
    for flag in ("--help", "-h"):
        done = run(inst, "--no-game", flag)
        if done.returncode != 0 or not done.stdout.startswith("Usage: torvak-launcher [OPTION]..."):
            fail("%s: exit %s, output %r" % (flag, done.returncode, done.stdout[:200]))
        for option in ("--instance N", "--page NAME", "--build-from PATH", "--no-game", "-h, --help",
                       "-v, --version"):
            if option not in done.stdout:
                fail("%s does not list %s:\n%s" % (flag, option, done.stdout))
        if done.stderr.strip():
            fail("%s wrote to standard error: %r" % (flag, done.stderr))
    for flag in ("--version", "-v"):
        done = run(inst, flag)
        if done.returncode != 0 or done.stdout != "Torvak Online 3.4.0\n":
            fail("%s: exit %s, output %r" % (flag, done.returncode, done.stdout))
    if inst.trace(1) or inst.settings_path().exists():
        fail("--help or --version started the launcher")

    app = inst.start("--no-game", "--frobnicate", "--page", "profile", nav=True)
    try:
        app.dump_until(lambda s: s.get("page") == kq.Page.ACCOUNT, "the launcher running on")
        errors = app.stderr_text()
        if "unknown option '--frobnicate'" not in errors:
            fail("the unknown option is not named: %r" % errors)
        if "'profile'" in errors or "'--page'" in errors or "'--no-game'" in errors:
            fail("known options were called unknown: %r" % errors)
    finally:
        app.stop()


if __name__ == "__main__":
    kq.run_scenario(main)

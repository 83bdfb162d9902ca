# SPDX-License-Identifier: MIT
"""Reconnecting: a killed server is tried again every 5 s until it returns; a dropped link that
had been welcomed is tried again after 2 s; a ban stops the attempts for good."""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import fail, wait_for  # noqa: E402


def count(lines, text):
    return sum(1 for line in lines if line.startswith(text))


def main(ws):
    server = kq.Server(ws)
    tr = server.transcript
    launcher = kq.Installation(ws).start("--no-game", "--ui-chosen", "--auto", instance=8, server=server)
    wait_for(lambda: tr.count("out", "account") == 1, 60, "the first login")

    # The server dies: the welcomed link is tried again soon, then every 5 s.
    start = len(launcher.trace_lines())
    server.kill()
    wait_for(lambda: count(launcher.trace_lines()[start:], "link: reconnect in 5000 ms") >= 2, 60,
             "two attempts at the 5 s pace")
    lines = launcher.trace_lines()[start:]
    if not any(line.startswith("link: lost after welcome") for line in lines):
        fail("the loss of a welcomed link was not traced")
    if lines and not any(line == "link: reconnect in 2000 ms" for line in lines):
        fail("the first attempt after a welcomed link was not after 2000 ms")
    # One timer per loss: every attempt followed exactly one scheduled reconnect.
    scheduled = count(lines, "link: reconnect in")
    attempts = count(lines, "link: connecting to")
    if attempts not in (scheduled, scheduled - 1):
        fail("%d reconnects scheduled but %d attempts made" % (scheduled, attempts))

    server.restart()
    wait_for(lambda: tr.count("out", "account") == 2, 30, "the login on the returned server")

    # Dropped by the server after the welcome: back after 2 s.
    start = len(launcher.trace_lines())
    if server.drop_all().get("dropped") != 1:
        fail("the control channel dropped nobody")
    wait_for(lambda: tr.count("out", "account") == 3, 30, "the login after the drop")
    lines = launcher.trace_lines()[start:]
    if "link: reconnect in 2000 ms" not in lines or count(lines, "link: reconnect in") != 1:
        fail("a dropped welcomed link must retry once after 2000 ms: %r" % lines)

    # Banned: the launcher is told and never comes back.
    machine = server.clients()[0]["machine"]
    start = len(launcher.trace_lines())
    if server.ban(machine=machine).get("kicked") != 1:
        fail("the ban kicked nobody")
    wait_for(lambda: "server: error banned" in launcher.trace_lines()[start:], 30, "the ban in the trace")
    opened = len(tr.events("open"))
    time.sleep(7)
    lines = launcher.trace_lines()[start:]
    if count(lines, "link: reconnect in") or count(lines, "link: connecting to"):
        fail("the launcher tried again after the ban: %r" % lines)
    if len(tr.events("open")) != opened:
        fail("the server saw a new connection after the ban")
    if not launcher.alive():
        fail("the launcher ended")
    launcher.stop()


if __name__ == "__main__":
    kq.run_scenario(main)
    sys.exit(0)

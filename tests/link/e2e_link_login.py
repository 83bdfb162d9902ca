# SPDX-License-Identifier: MIT
"""A launcher connects over TLS with the pinned certificate, greets and logs in as a guest in an
unattended run; started again with a session token, it logs into the account and takes the
account's stored settings."""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import fail  # noqa: E402

REGIONS = {"SA", "ME", "SEA", "EU", "USA", "ASIA", "OCE", "AF"}
ARGS = ("--no-game", "--ui-chosen")


def main(ws):
    server = kq.Server(ws)
    tr = server.transcript
    inst = kq.Installation(ws)

    launcher = inst.start(*ARGS, "--auto", instance=7, server=server)
    tr.wait("out", "account", timeout=60, what="the guest login")
    hello = tr.messages("in", "hello")
    if len(hello) != 1:
        fail("expected one greeting, got %d" % len(hello))
    h = hello[0]["msg"]
    expected = {"proto": 2, "version": "3.4.0", "relay": 2, "edition": "kq", "private_lobbies": True}
    for key, value in expected.items():
        if h.get(key) != value:
            fail("hello %s is %r, expected %r" % (key, h.get(key), value))
    client_id = launcher.setting("client_id")
    if not client_id or h.get("client_id") != client_id:
        fail("hello client_id %r is not the stored %r" % (h.get("client_id"), client_id))
    if not re.fullmatch(r"[0-9a-f]{32}", h.get("machine", "")):
        fail("hello machine %r is not a machine identity" % h.get("machine"))
    if h.get("tz_region") not in REGIONS:
        fail("hello tz_region %r is not a region" % h.get("tz_region"))
    for key in ("char", "costume", "custom", "side", "region", "region_lock", "strict", "wifi", "no_wifi",
                "voice", "build"):
        if key not in h:
            fail("hello lacks %s" % key)
    guest = tr.messages("in", "guest")
    if len(guest) != 1:
        fail("expected one guest login")
    account = tr.messages("out", "account")[0]["msg"]
    if not account.get("guest"):
        fail("the login was not a guest login")
    launcher.wait_until(lambda: "server: account " in launcher.trace_lines(), "the account in the trace")
    # A guest's profile follows the login.
    tr.wait("in", "profile", what="the profile after login")
    launcher.stop()

    # An account with stored settings on the server, created by hand.
    with server.client() as client:
        if client.hello("someone-else").get("t") != "welcome":
            fail("no welcome for the hand-made client")
        client.send({"t": "register", "name": "Tester_7", "password": "secret1"})
        record = client.receive()
        token = record.get("session")
        if record.get("t") != "account" or not token:
            fail("registration failed: %r" % record)
        client.send({"t": "settings", "data": {"max_ping": 321, "delay": 3, "region": "OCE", "side": 2}})
        client.send({"t": "ping"})
        if client.receive().get("t") != "pong":
            fail("no pong")

    # The launcher handed that session signs in by itself and takes the stored settings.
    before = tr.count("in", "auth")
    launcher = inst.start(*ARGS, instance=7, server=server, env={"KQ_HANDOFF_SESSION": token})
    tr.wait("in", "auth", count=before + 1, timeout=60, what="the session login")
    launcher.wait_until(lambda: launcher.setting("max_ping") == "321", "the server's settings in the file")
    if launcher.setting("delay") != "3" or launcher.setting("region") != "OCE":
        fail("the server's settings were not all taken")
    if launcher.setting("session") != token:
        fail("the handed-over session was not kept")
    auth = tr.messages("in", "auth")[-1]["msg"]
    if auth.get("session") != "***":
        fail("the transcript shows a session token")
    if tr.messages("in", "guest")[1:]:
        fail("a launcher with a session logged in as a guest")
    launcher.stop()


if __name__ == "__main__":
    kq.run_scenario(main)
    sys.exit(0)

# SPDX-License-Identifier: MIT
"""A launcher connects over TLS with the pinned certificate, greets and logs in as a guest in an
unattended run; started again with a session token, it logs into the account and takes the
account's stored settings."""
import re
import sys

from e2e_support import Launcher, Server, fail, free_port, messages, run, tls_client, wait_for

REGIONS = {"SA", "ME", "SEA", "EU", "USA", "ASIA", "OCE", "AF"}


def main(ws):
    port = free_port()
    server = Server(ws, port)
    address = "tls://127.0.0.1:%d" % port

    launcher = Launcher(ws, address, instance=7, args=["--auto"])
    wait_for(lambda: messages(server.transcript_path, "out", "account"), 60, "the guest login")
    hello = messages(server.transcript_path, "in", "hello")
    if len(hello) != 1:
        fail("expected one greeting, got %d" % len(hello))
    h = hello[0]["msg"]
    expected = {"proto": 2, "version": "3.4.0", "relay": 2, "edition": "kq", "private_lobbies": True}
    for key, value in expected.items():
        if h.get(key) != value:
            fail("hello %s is %r, expected %r" % (key, h.get(key), value))
    client_id = launcher.settings_value("client_id")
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
    guest = messages(server.transcript_path, "in", "guest")
    if len(guest) != 1:
        fail("expected one guest login")
    account = messages(server.transcript_path, "out", "account")[0]["msg"]
    if not account.get("guest"):
        fail("the login was not a guest login")
    wait_for(lambda: "server: account " in launcher.trace_lines(), 30, "the account in the trace")
    # A guest's profile follows the login.
    wait_for(lambda: messages(server.transcript_path, "in", "profile"), 30, "the profile after login")
    launcher.stop()

    # An account with stored settings on the server, created by hand.
    conn, send, receive = tls_client(port)
    send({"t": "hello", "proto": 2, "machine": "someone-else"})
    if receive().get("t") != "welcome":
        fail("no welcome for the hand-made client")
    send({"t": "register", "name": "Tester_7", "password": "secret1"})
    record = receive()
    token = record.get("session")
    if record.get("t") != "account" or not token:
        fail("registration failed: %r" % record)
    send({"t": "settings", "data": {"max_ping": 321, "delay": 3, "region": "OCE", "side": 2}})
    send({"t": "ping"})
    if receive().get("t") != "pong":
        fail("no pong")
    conn.close()

    # The launcher handed that session signs in by itself and takes the stored settings.
    before = len(messages(server.transcript_path, "in", "auth"))
    launcher = Launcher(ws, address, instance=7, env={"KQ_HANDOFF_SESSION": token})
    wait_for(lambda: len(messages(server.transcript_path, "in", "auth")) > before, 60, "the session login")
    wait_for(lambda: launcher.settings_value("max_ping") == "321", 30, "the server's settings in the file")
    if launcher.settings_value("delay") != "3" or launcher.settings_value("region") != "OCE":
        fail("the server's settings were not all taken")
    if launcher.settings_value("session") != token:
        fail("the handed-over session was not kept")
    auth = messages(server.transcript_path, "in", "auth")[-1]["msg"]
    if auth.get("session") != "***":
        fail("the transcript shows a session token")
    if messages(server.transcript_path, "in", "guest")[1:]:
        fail("a launcher with a session logged in as a guest")
    launcher.stop()


if __name__ == "__main__":
    run(main)
    sys.exit(0)

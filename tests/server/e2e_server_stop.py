# SPDX-License-Identifier: MIT
"""The reference server stops at once on SIGTERM although its mail relay never answers and
mails are waiting for it: the unsent mails are logged without their codes. The relay is a
listener on 127.0.0.1 that takes connections and never says a word."""
import re
import socket
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import fail, read_text, wait_for  # noqa: E402


class DeadRelay:
    """Accepts SMTP connections and keeps them open in silence."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(conn)

    def close(self):
        self.listener.close()
        for conn in self.held:
            conn.close()


def main(ws):
    relay = DeadRelay()
    server = kq.Server(ws, smtp_url="smtp://127.0.0.1:%d" % relay.port)
    client = server.client()
    client.hello("stop-pc")
    # Six confirmation mails: two hang at the relay, four wait in the queue.
    for i in range(6):
        client.send({"t": "email_code", "email": "player%d@example.org" % i, "purpose": "register"})
    wait_for(lambda: len(relay.held) >= 2, 30, "the relay to be reached")
    wait_for(lambda: server.transcript.count("in", "email_code") == 6, 30, "the six requests")

    began = time.monotonic()
    server.process.terminate()
    try:
        server.process.wait(timeout=15)
    except Exception:
        fail("the server did not stop within 15 s of SIGTERM (a dead relay holds each mail 30 s)")
    took = time.monotonic() - began
    client.close()
    relay.close()

    log = read_text(server.log_path)
    unsent = [line for line in log.splitlines() if "not sent" in line]
    if len(unsent) != 6:
        fail("expected the six unsent mails in the log, got %d:\n%s" % (len(unsent), log))
    if re.search(r"\b\d{6}\b", "\n".join(unsent)) or "Enter the code" in log:
        fail("an unsent mail's code is in the log:\n%s" % log)
    print("stopped in %.1f s" % took)


if __name__ == "__main__":
    kq.run_scenario(main)

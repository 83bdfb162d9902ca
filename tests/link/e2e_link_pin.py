# SPDX-License-Identifier: MIT
"""A server whose certificate is not the launcher's pinned one never gets a greeting; the
launcher keeps trying every 5 s and greets the right server once it answers on that port."""
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import fail, wait_for  # noqa: E402


def main(ws):
    other = ws.path("other_tls")
    os.makedirs(other)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", os.path.join(other, "kq_key.pem"), "-out", os.path.join(other, "kq_cert.pem"),
                    "-days", "2", "-subj", "/CN=impostor", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    impostor = kq.Server(ws, cert_dir=other)
    launcher = kq.Installation(ws).start("--no-game", "--ui-chosen", "--auto", instance=9, server=impostor)
    wait_for(lambda: sum(1 for l in launcher.trace_lines() if l == "link: reconnect in 5000 ms") >= 2, 60,
             "two refused attempts")
    lines = launcher.trace_lines()
    if "link: the server's certificate is not the pinned one" not in lines:
        fail("the certificate mismatch was not traced")
    if "link: up" in lines:
        fail("the link came up with the wrong certificate")
    entries = impostor.transcript.entries()
    if not any(e.get("event") == "open" for e in entries):
        fail("the launcher never reached the impostor")
    received = [e for e in entries if e.get("dir") == "in"]
    if received:
        fail("the impostor received messages: %r" % received)
    impostor.stop()

    # The real server on the same port is greeted at the next attempt.
    os.remove(impostor.transcript_path)
    server = kq.Server(ws, impostor.port)
    server.transcript.wait("in", "hello", what="the greeting")
    wait_for(lambda: "link: up" in launcher.trace_lines(), 10, "the link up")
    launcher.stop()


if __name__ == "__main__":
    kq.run_scenario(main)
    sys.exit(0)

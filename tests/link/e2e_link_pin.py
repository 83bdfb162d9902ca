# SPDX-License-Identifier: MIT
"""A server whose certificate is not the launcher's pinned one never gets a greeting; the
launcher keeps trying every 5 s and greets the right server once it answers on that port."""
import os
import subprocess
import sys
import time

from e2e_support import Launcher, Server, fail, free_port, run, transcript, wait_for


def main(ws):
    other = ws.path("other_tls")
    os.makedirs(other)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", os.path.join(other, "kq_key.pem"), "-out", os.path.join(other, "kq_cert.pem"),
                    "-days", "2", "-subj", "/CN=impostor", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    port = free_port()
    impostor = Server(ws, port, cert_dir=other)
    launcher = Launcher(ws, "tls://127.0.0.1:%d" % port, instance=9, args=["--auto"])
    wait_for(lambda: sum(1 for l in launcher.trace_lines() if l == "link: reconnect in 5000 ms") >= 2, 60,
             "two refused attempts")
    lines = launcher.trace_lines()
    if "link: the server's certificate is not the pinned one" not in lines:
        fail("the certificate mismatch was not traced")
    if "link: up" in lines:
        fail("the link came up with the wrong certificate")
    entries = transcript(impostor.transcript_path)
    if not any(e.get("event") == "open" for e in entries):
        fail("the launcher never reached the impostor")
    received = [e for e in entries if e.get("dir") == "in"]
    if received:
        fail("the impostor received messages: %r" % received)
    impostor.stop()

    # The real server on the same port is greeted at the next attempt.
    os.remove(impostor.transcript_path)
    server = Server(ws, port)
    wait_for(lambda: [e for e in transcript(server.transcript_path)
                      if e.get("dir") == "in" and e["msg"].get("t") == "hello"], 30, "the greeting")
    wait_for(lambda: "link: up" in launcher.trace_lines(), 10, "the link up")
    launcher.stop()


if __name__ == "__main__":
    run(main)
    sys.exit(0)

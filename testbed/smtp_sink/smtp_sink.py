#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A tiny SMTP sink for tests: accepts every mail on 127.0.0.1 and writes each one into a folder.

Usage: smtp_sink.py FOLDER [--port N]
Prints one JSON line {"ready": true, "port": N} once it listens (port 0, the default, picks a
free one). Each message lands in FOLDER as <counter>.eml: the envelope as "X-Sink-From:" and
"X-Sink-To:" lines, then the data as received (dot-stuffing undone). Speaks EHLO/HELO, MAIL FROM,
RCPT TO, DATA, RSET, NOOP and QUIT; nothing else (no TLS, no login)."""
import json
import os
import socketserver
import sys
import threading

MAX_MESSAGE = 1 << 20


class Sink(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, folder, port):
        self.folder = folder
        self.counter = 0
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)

    def store(self, sender, recipients, data):
        with self.lock:
            self.counter += 1
            name = "%06d.eml" % self.counter
        head = "X-Sink-From: %s\r\n" % sender + "".join("X-Sink-To: %s\r\n" % r for r in recipients)
        temporary = os.path.join(self.folder, "." + name)
        with open(temporary, "wb") as f:
            f.write(head.encode() + data)
        # Readers see the whole message or nothing.
        os.replace(temporary, os.path.join(self.folder, name))


def address(argument):
    text = argument.split(":", 1)[1].strip() if ":" in argument else ""
    text = text.split(" ", 1)[0]
    return text[1:-1] if text.startswith("<") and text.endswith(">") else text


class Handler(socketserver.StreamRequestHandler):
    def reply(self, line):
        self.wfile.write((line + "\r\n").encode())
        self.wfile.flush()

    def reset(self):
        self.sender = None
        self.recipients = []

    def handle(self):
        self.reset()
        self.reply("220 sink ready")
        while True:
            raw = self.rfile.readline(4096)
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            verb = line.split(" ", 1)[0].upper()
            if verb == "EHLO":
                self.reply("250-sink")
                self.reply("250-8BITMIME")
                self.reply("250 SIZE %d" % MAX_MESSAGE)
            elif verb == "HELO":
                self.reply("250 sink")
            elif verb == "MAIL" and line.upper().startswith("MAIL FROM:"):
                self.reset()
                self.sender = address(line)
                self.reply("250 ok")
            elif verb == "RCPT" and line.upper().startswith("RCPT TO:"):
                if self.sender is None:
                    self.reply("503 MAIL first")
                else:
                    self.recipients.append(address(line))
                    self.reply("250 ok")
            elif verb == "DATA":
                if not self.recipients:
                    self.reply("503 RCPT first")
                    continue
                self.reply("354 end with <CRLF>.<CRLF>")
                data = self.read_data()
                if data is None:
                    return
                if len(data) > MAX_MESSAGE:
                    self.reply("552 too big")
                else:
                    self.server.store(self.sender, self.recipients, data)
                    self.reply("250 stored")
                self.reset()
            elif verb == "RSET":
                self.reset()
                self.reply("250 ok")
            elif verb == "NOOP":
                self.reply("250 ok")
            elif verb == "QUIT":
                self.reply("221 bye")
                return
            else:
                self.reply("502 not here")

    def read_data(self):
        chunks = []
        size = 0
        while True:
            raw = self.rfile.readline(65536)
            if not raw:
                return None
            if raw in (b".\r\n", b".\n"):
                return b"".join(chunks)
            if raw.startswith(b"."):
                raw = raw[1:]
            size += len(raw)
            if size <= MAX_MESSAGE + 1:
                chunks.append(raw)


def main(argv):
    if not argv or argv[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[0]
    port = 0
    if len(argv) >= 3 and argv[1] == "--port":
        port = int(argv[2])
    os.makedirs(folder, exist_ok=True)
    with Sink(folder, port) as sink:
        print(json.dumps({"ready": True, "port": sink.server_address[1]}), flush=True)
        try:
            sink.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

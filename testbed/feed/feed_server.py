#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A local release feed for the launcher's updater (loopback only, standard library only).

It answers like the project's release API:

  /repos/kq/torvak-online/releases/latest       the newest release object
  /repos/kq/torvak-online/releases?per_page=N   the release list (newest first)
  /download/TAG/torvak_native_online_patch.zip  the patch archive
  /download/TAG/torvak_native_online_patch.zip.sig   its signature (when one is given)

Switches (--mode) for the ways a feed or a download goes wrong:

  normal        everything as it should be
  wrong-digest  the feed names a digest that does not match the archive
  no-digest     the feed names no digest for the archive
  truncated     the download announces its full length but stops half way
  slow          the download arrives in small pieces over a few seconds
  redirect      the download answers with a redirect to the real file (as the real feed does)
  http-error    the download answers 500
  feed-error    the feed itself answers 500

Try the launcher against it by hand:

  python3 testbed/feed/feed_server.py --patch patch.zip --tag 3.4.1 --port 8765 &
  KQ_UPDATE_API=http://127.0.0.1:8765/repos/kq/torvak-online/releases/latest build/bin/torvak-launcher

The chosen port is printed on the first line of standard output ("port N") and written to
--port-file when given. Every request is appended to --log as "METHOD PATH | user agent | accept".
"""
import argparse
import hashlib
import http.server
import json
import os
import sys
import threading
import time
from urllib.parse import urlsplit

REPO = "/repos/kq/torvak-online/releases"
PATCH = "torvak_native_online_patch.zip"

OLDER_RELEASES = [
    {
        "tag_name": "3.4.0",
        "published_at": "2025-05-02T18:00:00Z",
        "body": "### Online\n\n- **Ranked** search keeps its place in the queue after a reconnect.\n"
                "- Lobby codes are *case-insensitive*.\n\n### Fixes\n\n1. The replay list no longer "
                "jumps to the top.\n2. Voice chat mutes when the match ends.\n\n"
                "| Fighter | Change |\n|---|---|\n| Rook | faster throw |\n| Vessa | new costume |\n\n"
                "See the [full list](https://example.invalid/notes/3.4.0) and `launcher_native.ini`.\n\n"
                "<b>raw html stays text</b> <img src=\"file:///etc/hostname\">",
    },
    {
        "tag_name": "3.4.0-test2",
        "published_at": "2025-04-28T10:00:00Z",
        "body": "Test build for the new lobby codes.",
    },
    {
        "tag_name": "3.3.2",
        "published_at": "2025-03-14T12:30:00Z",
        "body": "- The tournament bracket scrolls to your duel.\n- Smaller download.",
    },
    {
        "tag_name": "3.3.1",
        "published_at": "2025-02-01T09:00:00Z",
        "draft": True,
        "body": "A draft that never shows.",
    },
]


class Feed:
    def __init__(self, args):
        self.args = args
        self.tag = args.tag
        self.patch = b""
        if args.patch:
            with open(args.patch, "rb") as f:
                self.patch = f.read()
        self.signature = None
        if args.signature:
            with open(args.signature, "rb") as f:
                self.signature = f.read()
        self.lock = threading.Lock()

    def base(self, handler):
        host = handler.headers.get("Host") or "127.0.0.1"
        return "http://" + host

    def release(self, handler):
        download = "%s/download/%s/%s" % (self.base(handler), self.tag, PATCH)
        if self.args.mode == "redirect":
            download = "%s/redirect/%s/%s" % (self.base(handler), self.tag, PATCH)
        digest = "sha256:" + hashlib.sha256(self.patch).hexdigest()
        if self.args.mode == "wrong-digest":
            digest = "sha256:" + hashlib.sha256(self.patch + b"x").hexdigest()
        patch_asset = {"name": PATCH, "browser_download_url": download, "size": len(self.patch)}
        if self.args.mode != "no-digest":
            patch_asset["digest"] = digest
        assets = [patch_asset]
        if self.signature is not None:
            assets.append({"name": PATCH + ".sig",
                           "browser_download_url": "%s/download/%s/%s.sig" % (self.base(handler), self.tag, PATCH),
                           "digest": "sha256:" + hashlib.sha256(self.signature).hexdigest()})
        return {
            "tag_name": self.tag,
            "draft": False,
            "published_at": "2025-06-20T16:45:00Z",
            "body": self.args.body,
            "assets": assets,
        }

    def releases(self, handler):
        older = [dict(r, assets=[]) for r in OLDER_RELEASES]
        for release in older:
            release.setdefault("draft", False)
        return [self.release(handler)] + older


def make_handler(feed):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def note(self):
            if feed.args.log:
                with feed.lock, open(feed.args.log, "a") as f:
                    f.write("%s %s | %s | %s\n" % (self.command, self.path, self.headers.get("User-Agent", ""),
                                                  self.headers.get("Accept", "")))

        def send(self, status, body, content_type="application/json", extra=()):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            for key, value in extra:
                self.send_header(key, value)
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self.note()
            parts = urlsplit(self.path)
            path = parts.path
            if path.startswith(REPO):
                if feed.args.mode == "feed-error":
                    return self.send(500, b'{"message":"Server Error"}')
                if path == REPO + "/latest":
                    return self.send(200, json.dumps(feed.release(self)).encode())
                if path == REPO:
                    return self.send(200, json.dumps(feed.releases(self)).encode())
                return self.send(404, b'{"message":"Not Found"}')
            if path.startswith("/redirect/"):
                target = path.replace("/redirect/", "/download/", 1)
                return self.send(302, b"", "text/plain", [("Location", feed.base(self) + target)])
            if path.startswith("/download/") and path.endswith(PATCH + ".sig"):
                if feed.signature is None:
                    return self.send(404, b"Not Found", "text/plain")
                return self.send(200, feed.signature, "application/octet-stream")
            if path.startswith("/download/") and path.endswith(PATCH):
                return self.download()
            return self.send(404, b"Not Found", "text/plain")

        def download(self):
            body = feed.patch
            mode = feed.args.mode
            if mode == "http-error":
                return self.send(500, b"Internal Server Error", "text/plain")
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            if mode == "truncated":
                self.send_header("Connection", "close")
            self.end_headers()
            if mode == "truncated":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            if mode == "slow":
                pieces = 10
                step = max(1, (len(body) + pieces - 1) // pieces)
                for start in range(0, len(body), step):
                    self.wfile.write(body[start:start + step])
                    self.wfile.flush()
                    time.sleep(feed.args.slow_pause)
                return
            self.wfile.write(body)

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--patch", help="the patch archive to serve")
    parser.add_argument("--signature", help="the signature file to publish beside it")
    parser.add_argument("--tag", default="3.4.1")
    parser.add_argument("--body", default="### What changed\n\n- **Faster** start of the parked game.\n"
                                          "- The update button shows the download.")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "wrong-digest", "no-digest", "truncated", "slow", "redirect",
                                 "http-error", "feed-error"])
    parser.add_argument("--slow-pause", type=float, default=0.3, help="seconds between pieces (slow)")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(Feed(args)))
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.replace(tmp, args.port_file)
    print("port %d" % port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

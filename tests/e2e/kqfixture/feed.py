# SPDX-License-Identifier: MIT
"""The local release feed of the testbed (testbed/feed/feed_server.py) and patch archives for it."""
import io
import stat
import sys
import tempfile
import zipfile
from pathlib import Path

from .base import FEED_SERVER, end_processes, read_text, require, tail, wait_for

# The feed's latest-release path, as the launcher's built-in address ends.
RELEASE_PATH = "/repos/kq/torvak-online/releases/latest"
PATCH_ASSET = "torvak_native_online_patch.zip"


def patch_archive(entries):
    """A zip archive as bytes. entries: (name, data, mode) in order; names are written exactly as
    given (so "../x" or an absolute path can be tried), with Unix permissions and a fixed date."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2025, 6, 20, 12, 0, 0))
            info.create_system = 3
            info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buffer.getvalue()


class ReleaseFeed:
    """The release feed on 127.0.0.1, offering one release with its patch archive.

    patch: the archive (bytes, or the path of a file).
    mode: how the feed or the download goes wrong ("normal", "wrong-digest", "no-digest",
        "truncated", "slow", "redirect", "http-error", "feed-error"; see the feed's help).
    signature: bytes published as the patch's ".sig" asset, or None for an unsigned release.
    tag, body: the release's tag and patch notes (the feed's defaults when None).
    slow_pause: seconds between the pieces of a "slow" download.

    `url` is the "KQ_UPDATE_API" value for a launcher; `requests()` lists what the feed was asked
    ("METHOD PATH | user agent | accept"). The workspace ends the feed with its other processes.
    """

    def __init__(self, ws, patch=b"", *, mode="normal", signature=None, tag=None, body=None, slow_pause=0.2,
                 name="feed"):
        require(FEED_SERVER)
        self.ws = ws
        self.dir = Path(tempfile.mkdtemp(prefix=name + "_", dir=ws.root))
        if isinstance(patch, (bytes, bytearray)):
            self.patch_path = self.dir / PATCH_ASSET
            self.patch_path.write_bytes(patch)
        else:
            self.patch_path = Path(patch)
        self.log = self.dir / "requests.log"
        port_file = self.dir / "port"
        args = [sys.executable, FEED_SERVER, "--patch", self.patch_path, "--mode", mode,
                "--port-file", port_file, "--log", self.log, "--slow-pause", slow_pause]
        if signature is not None:
            signature_path = self.dir / (PATCH_ASSET + ".sig")
            signature_path.write_bytes(signature)
            args += ["--signature", signature_path]
        if tag is not None:
            args += ["--tag", tag]
        if body is not None:
            args += ["--body", body]
        self.process = ws.spawn(args, name)
        wait_for(port_file.exists, 15, "the release feed to listen",
                 abort=lambda: self.process.poll() is not None and "the release feed ended",
                 detail=lambda: tail(self.process.log_path))
        self.port = int(read_text(port_file))

    @property
    def url(self):
        """The latest-release address ("KQ_UPDATE_API")."""
        return "http://127.0.0.1:%d%s" % (self.port, RELEASE_PATH)

    def requests(self):
        return read_text(self.log).splitlines()

    def stop(self):
        end_processes([self.process])

# SPDX-License-Identifier: MIT
"""Replay files for scenarios: reading the ones a launcher saved, writing hand-made (and
hostile) ones, and the replay tool.

    kq.replay_files(inst)               the "*.kqr" files of "replays", oldest first
    kq.read_replay(path)                ReplayFile(version, header, frames, hashes)
    kq.write_replay(path, version, header, frames, hashes, claimed_frames=None)
    kq.replay_tool(*paths)              (exit status, output) of torvak-replay
    kq.frame_records(count)             count frame records and an end record
"""
import json
import struct
import subprocess
import zlib
from collections import namedtuple

from .base import BIN

REPLAY_TOOL = BIN / "torvak-replay"
FRAME = 28
END_RECORD = b"\xff\xff\xff\xff" + bytes(24)

ReplayFile = namedtuple("ReplayFile", "version header frames hashes")


def replay_files(inst, kept=False):
    folder = inst.root / "replays" / ("kept" if kept else "")
    return sorted(folder.glob("*.kqr")) if folder.is_dir() else []


def _blob(data, claimed=None):
    size = len(data) if claimed is None else claimed
    return struct.pack(">I", size) + (zlib.compress(data, 9) if data else b"")


def _array(data):
    return struct.pack(">I", len(data)) + data


def write_replay(path, version, header, frames, hashes=b"", claimed_frames=None):
    """A replay file as the launcher writes it; claimed_frames overrides the frames' stated size."""
    body = json.dumps(header, separators=(",", ":")).encode()
    data = (b"KQRP" + struct.pack(">I", version) + _array(body) + _array(_blob(frames, claimed_frames)) +
            _array(_blob(hashes)))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def _unblob(blob):
    if not blob:
        return b""
    size = struct.unpack(">I", blob[:4])[0]
    data = zlib.decompress(blob[4:]) if size else b""
    if len(data) != size:
        raise ValueError("blob size %d, claimed %d" % (len(data), size))
    return data


def read_replay(path):
    raw = path.read_bytes()
    if raw[:4] != b"KQRP":
        raise ValueError("not a replay: %s" % path)
    version, length = struct.unpack(">II", raw[4:12])
    at = 12
    header = json.loads(raw[at:at + length])
    at += length
    blobs = []
    for _ in range(2):
        size = struct.unpack(">I", raw[at:at + 4])[0]
        at += 4
        blobs.append(raw[at:at + size])
        at += size
    return ReplayFile(version, header, _unblob(blobs[0]), _unblob(blobs[1]))


def frame_records(count):
    return b"".join(struct.pack("<IIII", i, 1, 0, i) + bytes(12) for i in range(count)) + END_RECORD


def replay_tool(*paths):
    done = subprocess.run([str(REPLAY_TOOL), *map(str, paths)], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout

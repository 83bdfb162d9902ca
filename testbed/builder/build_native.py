#!/usr/bin/env python3
"""Stand-in for the game builder that ships beside the launcher.

It honours the builder's contract with the launcher: the command line, the progress and error
lines, the exit codes and the files a full build, a relink and an update leave in the
installation. It does not translate any game: the "built" program is the prebuilt stand-in game
found in builder/prebuilt/ (or named by KQ_BUILDER_GAME).

  build_native.py --check PATH   check a copy (an .iso file or a folder with default.xex)
  build_native.py PATH           build the game from that copy
  build_native.py --relink       link again against new prebuilt code (needs native/obj)
  build_native.py --update       update the game code after a new builder (needs native/game)

Lines: "STEP text", "PROGRESS n", "OK ..." or "DONE ...", "ERROR text". Exit 0 on success.

Switches for tests (environment):
  KQ_BUILDER_FAIL_AT=STEP     fail with an ERROR line when that step (check, extract, translate,
                              link, relink, update) is reached
  KQ_BUILDER_EXIT_CODE=N      exit code of a failure (default 1)
  KQ_BUILDER_SILENT_FAIL=1    fail without an ERROR line
  KQ_BUILDER_NO_NEWLINE=1     the last line has no line feed
  KQ_BUILDER_HANG=STEP        stop forever at that step
  KQ_BUILDER_CHILD=1          start a child process of its own that lives as long as the builder
  KQ_BUILDER_STEP_DELAY=SEC   pause after each step (default 0)
  KQ_BUILDER_STALE_UPDATE=1   an update exits 0 but leaves the versions as they were
  KQ_BUILDER_PID_FILE=PATH    write the builder's and its child's process ids there
"""
import hashlib
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NATIVE = ROOT / "native"
ENV = os.environ


def say(line, last=False):
    end = "" if last and ENV.get("KQ_BUILDER_NO_NEWLINE") else "\n"
    sys.stdout.write(line + end)
    sys.stdout.flush()


def fail(text):
    if not ENV.get("KQ_BUILDER_SILENT_FAIL"):
        say("ERROR " + text, last=True)
    sys.exit(int(ENV.get("KQ_BUILDER_EXIT_CODE", "1")))


def step(name, text, progress):
    if ENV.get("KQ_BUILDER_HANG") == name:
        say("STEP " + text)
        while True:
            time.sleep(1)
    if ENV.get("KQ_BUILDER_FAIL_AT") == name:
        fail(f"{name} failed (requested)")
    say("STEP " + text)
    say(f"PROGRESS {progress}")
    delay = float(ENV.get("KQ_BUILDER_STEP_DELAY", "0") or 0)
    if delay:
        time.sleep(delay)


def first_line(path):
    try:
        return path.read_text(encoding="utf-8").splitlines()[0].strip()
    except (OSError, IndexError):
        return ""


def prebuilt_game():
    named = ENV.get("KQ_BUILDER_GAME")
    if named:
        return Path(named)
    return ROOT / "builder" / "prebuilt" / "torvak-standin"


def find_xex(copy):
    for name in ("default.xex", "Default.xex"):
        if (copy / name).is_file():
            return copy / name
    return None


def check(copy):
    step("check", "Checking your copy…", 10)
    if copy.is_file():
        if copy.suffix.lower() != ".iso" or copy.stat().st_size == 0:
            fail(f"{copy.name} is not an Xbox 360 disc image")
    elif copy.is_dir():
        if not find_xex(copy):
            fail("the folder holds no default.xex – choose the folder of the extracted disc")
    else:
        fail(f"{copy} does not exist")
    say("OK copy looks good", last=True)


def write_versions():
    NATIVE.mkdir(exist_ok=True)
    (NATIVE / "build.version").write_text(first_line(ROOT / "builder" / "build.version") + "\n")
    (NATIVE / "prebuilt.sha").write_text(first_line(ROOT / "builder" / "prebuilt.sha") + "\n")


def link():
    game = prebuilt_game()
    if not game.is_file():
        fail(f"prebuilt code missing: {game.name}")
    target = NATIVE / "torvak.exe"
    tmp = NATIVE / "torvak.exe.tmp"
    shutil.copy2(game, tmp)
    os.replace(tmp, target)
    for dll in ("vrtruntime.dll", "vrtgpu-xenos.dll"):
        (NATIVE / dll).write_bytes(hashlib.sha1(dll.encode()).digest())


def build(copy):
    check_copy = copy
    step("extract", "Extracting the game files…", 20)
    data = NATIVE / "game"
    data.mkdir(parents=True, exist_ok=True)
    if check_copy.is_file():
        (data / "default.xex").write_bytes(hashlib.sha256(check_copy.read_bytes()).digest())
    else:
        xex = find_xex(check_copy)
        if not xex:
            fail("the folder holds no default.xex")
        shutil.copy2(xex, data / "default.xex")
    step("translate", "Translating the game code…", 55)
    (NATIVE / "obj").mkdir(exist_ok=True)
    (NATIVE / "obj" / "keys.json").write_text('{"keys": []}\n')
    (NATIVE / "objects.rsp").write_text("obj/main.o\n")
    step("link", "Linking…", 85)
    link()
    write_versions()
    say("PROGRESS 100")
    say("DONE game built", last=True)


def relink():
    if not ((NATIVE / "obj" / "keys.json").is_file() and (NATIVE / "objects.rsp").is_file()):
        fail("the kept objects are missing – build the game from your copy again")
    step("relink", "Linking against the new prebuilt code…", 50)
    link()
    (NATIVE / "prebuilt.sha").write_text(first_line(ROOT / "builder" / "prebuilt.sha") + "\n")
    say("PROGRESS 100")
    say("DONE relinked", last=True)


def update():
    if not find_xex(NATIVE / "game"):
        fail("the game data is missing – build the game from your copy again")
    step("update", "Updating the game code…", 50)
    link()
    if not ENV.get("KQ_BUILDER_STALE_UPDATE"):
        write_versions()
    say("PROGRESS 100")
    say("DONE updated", last=True)


def main(argv):
    child = None
    if ENV.get("KQ_BUILDER_CHILD"):
        child = subprocess.Popen([sys.executable, "-c", "import time\nwhile True: time.sleep(1)"])
    if ENV.get("KQ_BUILDER_PID_FILE"):
        Path(ENV["KQ_BUILDER_PID_FILE"]).write_text(f"{os.getpid()} {child.pid if child else 0}\n")
    try:
        if len(argv) == 2 and argv[0] == "--check":
            check(Path(argv[1]))
        elif argv == ["--relink"]:
            relink()
        elif argv == ["--update"]:
            update()
        elif len(argv) == 1 and not argv[0].startswith("--"):
            build(Path(argv[0]))
        else:
            fail("usage: build_native.py --check PATH | PATH | --relink | --update")
    finally:
        if child and child.poll() is None:
            child.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a test once more with the lobby server's store on PostgreSQL.

Usage: with_postgres.py PROGRAM [ARGS...]  (a .py program runs with python3)

Starts a throw-away PostgreSQL in a temporary folder (initdb and pg_ctl, listening on a Unix
socket in that folder only, no TCP at all), runs the program with KQ_TEST_STORE set to its
postgres:// address (tst_account_store opens it; the end-to-end fixture passes it to the server as
--store), and removes the folder. PostgreSQL refuses to run as root: as root the database runs as
an unprivileged user through runuser. Exits 77 (skipped) with the reason where no PostgreSQL can
be started here.
"""
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def skip(reason):
    print(f"SKIP: PostgreSQL cannot be started here: {reason}")
    sys.exit(SKIP)


def server_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                   key=lambda p: [int(x) for x in p.split("/")[4].split(".") if x.isdigit()])
    if not found:
        skip("no initdb in /usr/lib/postgresql/*/bin (Debian package: postgresql)")
    return os.path.dirname(found[-1])


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    command = sys.argv[1:]
    if not os.path.exists(command[0]):
        print(f"missing {command[0]}: build it first")
        return 1
    if command[0].endswith(".py"):
        command = [sys.executable] + command
    bindir = server_bin()

    prefix = []
    owner = None
    if os.geteuid() == 0:
        runuser = shutil.which("runuser")
        if not runuser:
            skip("running as root and there is no runuser to drop to another user")
        try:
            owner = pwd.getpwnam("nobody")
        except KeyError:
            skip("running as root and there is no user 'nobody' to run the database as")
        prefix = [runuser, "-u", owner.pw_name, "--"]

    folder = tempfile.mkdtemp(prefix="kq-pg-")
    data = os.path.join(folder, "data")
    log = os.path.join(folder, "server.log")
    started = False
    try:
        os.chmod(folder, 0o700)
        if owner:
            try:
                os.chown(folder, owner.pw_uid, owner.pw_gid)
            except OSError as error:
                # Root of a user namespace that maps no other user.
                skip(f"running as root and the folder cannot be handed to '{owner.pw_name}': {error}")

        def run(args, what):
            result = subprocess.run(prefix + args, cwd=folder, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True, timeout=120)
            if result.returncode != 0:
                tail = result.stdout.strip().splitlines()[-5:]
                if os.path.exists(log):
                    with open(log, errors="replace") as f:
                        tail += f.read().strip().splitlines()[-5:]
                skip(f"{what} failed: " + " | ".join(tail))

        run([os.path.join(bindir, "initdb"), "-D", data, "-U", "kq", "--auth=trust", "--no-locale",
             "-E", "UTF8", "--no-sync"], "initdb")
        options = (f"-c listen_addresses='' -c unix_socket_directories='{folder}' -c fsync=off "
                   "-c synchronous_commit=off -c full_page_writes=off -c max_connections=20")
        run([os.path.join(bindir, "pg_ctl"), "-D", data, "-l", log, "-o", options, "-w", "-t", "60",
             "start"], "pg_ctl start")
        started = True
        env = dict(os.environ)
        env["KQ_TEST_STORE"] = f"postgres:///postgres?host={folder}&user=kq"
        print(f"PostgreSQL on {folder}; running {os.path.basename(sys.argv[1])} against it", flush=True)
        return subprocess.run(command, env=env, timeout=280).returncode
    finally:
        if started:
            subprocess.run(prefix + [os.path.join(bindir, "pg_ctl"), "-D", data, "-m", "immediate", "-w",
                                     "stop"], cwd=folder, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: MIT
"""The NAT testbed (testbed/nat) for scenarios: namespaces with NAT routers, punching stand-ins
in the homes and a UDP echo on the internet segment."""
import json
import subprocess
import sys
import unittest

from .base import SOURCE, TLS_DIR, FixtureError, read_text, tail, wait_for

NAT_DIR = SOURCE / "testbed" / "nat"
PUNCH_STANDIN = NAT_DIR / "punch_standin.py"

if str(NAT_DIR) not in sys.path:
    sys.path.insert(0, str(NAT_DIR))
import nat_testbed as _testbed  # noqa: E402

NatTestbed = _testbed.NatTestbed
NatTestbedUnavailable = _testbed.NatTestbedUnavailable


def nat_testbed(ws, variant, **options):
    """A built NatTestbed of that variant ("cone", "same_router", "symmetric"; options go to
    NatTestbed) whose server address launchers of ws may use. Raises unittest.SkipTest with the
    reason when namespaces or nftables NAT cannot be made here. The caller tears it down (use it
    in a with statement)."""
    testbed = NatTestbed(variant, **options)
    try:
        testbed.build()
    except NatTestbedUnavailable as why:
        raise unittest.SkipTest(str(why))
    ws.allow_host(testbed.server_ip)
    return testbed


class UdpEcho:
    """A UDP echo on the internet segment: answers each datagram with the address it came from,
    as a second destination beside the lobby server."""

    def __init__(self, ws, testbed):
        self.log_path = ws.log_path("udp_echo")
        with open(self.log_path, "w") as out:
            self.process = testbed.popen(testbed.internet,
                                         [sys.executable, PUNCH_STANDIN, "--echo-listen", testbed.server_ip],
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        ws.adopt(self.process)
        first = wait_for(lambda: read_text(self.log_path).partition("\n")[0] if "\n" in read_text(self.log_path)
                         else None, 15, "the UDP echo to listen")
        self.port = json.loads(first)["port"]
        self.address = "%s:%d" % (testbed.server_ip, self.port)


class PunchStandIn:
    """A launcher stand-in in home `home` (0 or 1) of the testbed: logs in to the server as a
    guest, searches a casual match, punches from its game port, hellos the candidates of "peer"
    (testbed/nat/punch_standin.py). Its events are JSON lines: `events(kind)`, `wait(kind)`."""

    def __init__(self, ws, testbed, home, server, name, *, echo=None, hold=3.0, deadline=30.0):
        self.home = testbed.homes[home]
        self.name = name
        self.log_path = ws.log_path("standin_" + name)
        argv = [sys.executable, PUNCH_STANDIN, "--server", server.host, "--port", server.port,
                "--cafile", TLS_DIR / "kq_cert.pem", "--name", name, "--game-port", self.home.game_port,
                "--local-ip", self.home.ip, "--hold", hold, "--deadline", deadline]
        if echo:
            argv += ["--echo", echo.address]
        with open(self.log_path, "w") as out:
            self.process = testbed.popen(self.home.ns, argv, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT)
        ws.adopt(self.process)

    def events(self, kind=None):
        found = []
        for line in read_text(self.log_path).splitlines(keepends=True):
            if not line.endswith("\n") or not line.startswith("{"):
                continue
            record = json.loads(line)
            if kind is None or record.get("event") == kind:
                found.append(record)
        return found

    def first(self, kind):
        found = self.events(kind)
        return found[0] if found else None

    def wait(self, kind, timeout=40.0):
        """The first event of that kind; fails at once when the stand-in ended without it."""
        def ended():
            return "the stand-in %s ended" % self.name if self.process.poll() is not None else None
        return wait_for(lambda: self.first(kind), timeout, 'the event "%s" of %s' % (kind, self.name),
                        abort=ended, detail=lambda: tail(self.log_path))

    def finish(self, timeout=60.0):
        """Waits for the stand-in to end; fails unless it ended well."""
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise FixtureError("the stand-in %s did not end\n%s" % (self.name, tail(self.log_path)))
        if code != 0:
            raise FixtureError("the stand-in %s ended with %d\n%s" % (self.name, code, tail(self.log_path)))
        return self.events()

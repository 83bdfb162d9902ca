# SPDX-License-Identifier: MIT
"""A small internet in network namespaces: a lobby server segment and two homes behind NAT routers.

    from nat_testbed import NatTestbed, NatTestbedUnavailable
    with NatTestbed("cone") as tb:
        server = tb.popen(tb.internet, ["torvak-lobby-server", "--listen", tb.server_ip, ...])
        home = tb.popen(tb.homes[0].ns, ["python3", "stand_in.py", ...])

Variants:
  "cone"         two homes, each behind its own router that masquerades (Linux keeps the source
                 port when it is free: one mapping per local port whatever the destination, so
                 hole punching works).
  "same_router"  both homes on one LAN behind one router; the router hairpins its own public
                 address back into the LAN for the homes' game ports.
  "symmetric"    like "cone", but the routers masquerade with "fully-random": every destination
                 gets a new public port, so the port the server sees is not the port the peer
                 would have to answer, and punching fails.

Every router also behaves like a home router towards its WAN side: it drops what nobody inside
asked for (no conntrack entry is left behind by an unsolicited datagram).

The testbed never touches the machine's own network: no link reaches the namespace the tests run
in, and no namespace has a default route beyond the internet segment (the homes route through
their router, the routers and the internet namespace know only their own segments). Addresses
come from 203.0.113.0/24 (a documentation range) and 192.168.x.0/24 LANs that exist only here.

Namespaces are named "kqnat-<pid>-<n>-<role>"; teardown deletes every one this object made (also
on exceptions, as a context manager), and `NatTestbed.cleanup_stale()` deletes those of processes
that no longer run. Needs root, iproute2 ("ip netns") and nftables ("nft"); when any is missing
`NatTestbedUnavailable` says which, so a test can skip with that text.

Python 3 standard library only.
"""
import itertools
import os
import re
import shutil
import subprocess
from dataclasses import dataclass, field

PREFIX = "kqnat"
VARIANTS = ("cone", "same_router", "symmetric")

SERVER_IP = "203.0.113.1"
INTERNET_NET = "203.0.113.0/24"
DEFAULT_GAME_PORTS = (7000, 7002)

_counter = itertools.count(1)


class NatTestbedUnavailable(RuntimeError):
    """Namespaces or NAT cannot be made here; the text says why (for unittest.SkipTest)."""


class NatTestbedError(RuntimeError):
    """A step of building or using the testbed failed although the tools are there."""


@dataclass
class Router:
    ns: str            # its namespace
    public_ip: str     # WAN address on the internet segment
    lan_ip: str        # its address on the LAN (the homes' gateway)
    lan_net: str       # the LAN, "192.168.1.0/24"


@dataclass
class Home:
    ns: str            # its namespace
    ip: str            # its LAN address
    router: Router     # the router it sits behind
    game_port: int     # the UDP port its game uses (hairpinned on a shared router)

    @property
    def public_ip(self):
        return self.router.public_ip


@dataclass
class _Made:
    namespaces: list = field(default_factory=list)
    processes: list = field(default_factory=list)


def _command(argv, check=True, timeout=30, input_text=None):
    result = subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL if input_text is None else None,
                            input=input_text, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise NatTestbedError("%s failed (%d): %s" % (" ".join(str(a) for a in argv), result.returncode,
                                                      (result.stderr or result.stdout).strip()))
    return result


def check_available():
    """Raises NatTestbedUnavailable unless namespaces with nftables NAT can be made here."""
    if os.geteuid() != 0:
        raise NatTestbedUnavailable("the NAT testbed needs root (network namespaces and nftables)")
    for tool, package in (("ip", "iproute2"), ("nft", "nftables")):
        if not shutil.which(tool):
            raise NatTestbedUnavailable('the NAT testbed needs "%s" (Debian package %s)' % (tool, package))
    name = "%s-%d-check" % (PREFIX, os.getpid())
    made = _command(["ip", "netns", "add", name], check=False)
    if made.returncode != 0:
        raise NatTestbedUnavailable("cannot make a network namespace: %s" % made.stderr.strip())
    try:
        nat = _command(["ip", "netns", "exec", name, "nft", "add table ip kqcheck; "
                        "add chain ip kqcheck post { type nat hook postrouting priority srcnat; }; "
                        "add rule ip kqcheck post masquerade fully-random"], check=False)
        if nat.returncode != 0:
            raise NatTestbedUnavailable("nftables NAT does not work in a namespace here: %s" % nat.stderr.strip())
    finally:
        _command(["ip", "netns", "del", name], check=False)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def cleanup_stale(prefix=PREFIX):
    """Deletes the namespaces of earlier testbeds whose process is gone; returns their names."""
    listed = _command(["ip", "netns", "list"], check=False).stdout
    removed = []
    for line in listed.splitlines():
        name = line.split()[0] if line.split() else ""
        match = re.fullmatch(re.escape(prefix) + r"-(\d+)-.+", name)
        if match and not _pid_alive(int(match.group(1))):
            _command(["ip", "netns", "del", name], check=False)
            removed.append(name)
    return removed


class NatTestbed:
    """The namespaces of one variant; build() (or entering the context) makes them, teardown()
    (or leaving the context) deletes them.

    Attributes once built:
      variant      "cone", "same_router" or "symmetric"
      internet     namespace of the internet segment (the lobby server runs here)
      server_ip    the internet namespace's address, "203.0.113.1"
      routers      list of Router (one for "same_router", else two)
      homes        list of two Home, home 1 and home 2
      namespaces   every namespace made, in order of making
    """

    def __init__(self, variant="cone", game_ports=DEFAULT_GAME_PORTS, prefix=PREFIX):
        if variant not in VARIANTS:
            raise ValueError("unknown NAT testbed variant %r (one of %s)" % (variant, ", ".join(VARIANTS)))
        if len(game_ports) != 2:
            raise ValueError("game_ports: one UDP port per home")
        self.variant = variant
        self.game_ports = tuple(int(p) for p in game_ports)
        self.prefix = prefix
        self.tag = "%s-%d-%d" % (prefix, os.getpid(), next(_counter))
        self.server_ip = SERVER_IP
        self.internet = None
        self.routers = []
        self.homes = []
        self._made = _Made()

    @property
    def namespaces(self):
        return list(self._made.namespaces)

    # ---- building -----------------------------------------------------------------------------

    def __enter__(self):
        self.build()
        return self

    def __exit__(self, *exc):
        self.teardown()
        return False

    def build(self):
        """Makes the namespaces (once: a built testbed is returned as it is)."""
        if self._made.namespaces:
            return self
        check_available()
        cleanup_stale(self.prefix)
        try:
            self._build()
        except BaseException:
            self.teardown()
            raise
        return self

    def _ns(self, role):
        name = "%s-%s" % (self.tag, role)
        _command(["ip", "netns", "add", name])
        self._made.namespaces.append(name)
        self._ip(name, "link", "set", "lo", "up")
        return name

    def _ip(self, ns, *args):
        return _command(["ip", "-n", ns, *args])

    def _sysctl(self, ns, key, value):
        _command(["ip", "netns", "exec", ns, "sysctl", "-q", "-w", "%s=%s" % (key, value)])

    def _veth(self, ns_a, name_a, ns_b, name_b):
        """A veth pair made directly inside its two namespaces: it never exists anywhere else."""
        _command(["ip", "-n", ns_a, "link", "add", name_a, "type", "veth", "peer", "name", name_b, "netns", ns_b])
        self._ip(ns_a, "link", "set", name_a, "up")
        self._ip(ns_b, "link", "set", name_b, "up")

    def _build(self):
        self.internet = self._ns("inet")
        # The internet segment is a bridge in the internet namespace, the server's address on it.
        self._ip(self.internet, "link", "add", "seg", "type", "bridge")
        self._ip(self.internet, "link", "set", "seg", "up")
        self._ip(self.internet, "addr", "add", self.server_ip + "/24", "dev", "seg")

        router_count = 1 if self.variant == "same_router" else 2
        for i in range(1, router_count + 1):
            router = Router(ns=self._ns("r%d" % i), public_ip="203.0.113.%d" % (10 + i),
                            lan_ip="192.168.%d.1" % i, lan_net="192.168.%d.0/24" % i)
            self._veth(router.ns, "wan", self.internet, "r%d" % i)
            self._ip(self.internet, "link", "set", "r%d" % i, "master", "seg")
            self._ip(router.ns, "addr", "add", router.public_ip + "/24", "dev", "wan")
            self._sysctl(router.ns, "net.ipv4.ip_forward", 1)
            self._sysctl(router.ns, "net.ipv4.conf.all.send_redirects", 0)
            self.routers.append(router)

        for i in range(1, 3):
            router = self.routers[0 if self.variant == "same_router" else i - 1]
            home_ip = "192.168.1.%d" % (1 + i) if self.variant == "same_router" else "192.168.%d.2" % i
            home = Home(ns=self._ns("h%d" % i), ip=home_ip, router=router, game_port=self.game_ports[i - 1])
            self.homes.append(home)

        if self.variant == "same_router":
            router = self.routers[0]
            self._ip(router.ns, "link", "add", "lan", "type", "bridge")
            self._ip(router.ns, "link", "set", "lan", "up")
            for i, home in enumerate(self.homes, 1):
                self._veth(router.ns, "p%d" % i, home.ns, "eth0")
                self._ip(router.ns, "link", "set", "p%d" % i, "master", "lan")
        else:
            for home in self.homes:
                self._veth(home.router.ns, "lan", home.ns, "eth0")
        for router in self.routers:
            self._ip(router.ns, "addr", "add", router.lan_ip + "/24", "dev", "lan")
        for home in self.homes:
            self._ip(home.ns, "addr", "add", home.ip + "/24", "dev", "eth0")
            self._ip(home.ns, "route", "add", "default", "via", home.router.lan_ip)

        for router in self.routers:
            _command(["ip", "netns", "exec", router.ns, "nft", "-f", "-"], input_text=self._ruleset(router))

    def _ruleset(self, router):
        masquerade = "masquerade fully-random" if self.variant == "symmetric" else "masquerade"
        hairpin = ""
        if self.variant == "same_router":
            ports = [h.game_port for h in self.homes]
            for home in self.homes:
                if ports.count(home.game_port) == 1:
                    hairpin += ('        iifname "lan" ip daddr %s udp dport %d dnat to %s:%d\n'
                                % (router.public_ip, home.game_port, home.ip, home.game_port))
        return """table ip kqnat {
    chain prerouting {
        type nat hook prerouting priority dstnat; policy accept;
%(hairpin)s    }
    chain postrouting {
        type nat hook postrouting priority srcnat; policy accept;
        oifname "wan" %(masquerade)s
        ip saddr %(lan)s ip daddr %(lan)s ct status dnat masquerade
    }
    chain input {
        type filter hook input priority filter; policy accept;
        iifname "wan" ct state established,related accept
        iifname "wan" drop
    }
    chain forward {
        type filter hook forward priority filter; policy accept;
        iifname "wan" ct state established,related accept
        iifname "wan" drop
    }
}
""" % {"hairpin": hairpin, "masquerade": masquerade, "lan": router.lan_net}

    # ---- using --------------------------------------------------------------------------------

    def _exec(self, ns, argv):
        if ns not in self._made.namespaces:
            raise NatTestbedError("%r is not a namespace of this testbed" % (ns,))
        return ["ip", "netns", "exec", ns, *[str(a) for a in argv]]

    def popen(self, ns, argv, env=None, **kwargs):
        """Starts argv inside namespace ns (subprocess.Popen arguments pass through); the process
        is ended at teardown if it still runs."""
        process = subprocess.Popen(self._exec(ns, argv), env=env, **kwargs)
        self._made.processes.append(process)
        return process

    def run(self, ns, argv, check=True, timeout=30, **kwargs):
        """Runs argv inside ns to its end; returns the CompletedProcess (text output captured)."""
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        result = subprocess.run(self._exec(ns, argv), timeout=timeout, **kwargs)
        if check and result.returncode != 0:
            raise NatTestbedError("%s in %s failed (%d): %s" % (" ".join(map(str, argv)), ns, result.returncode,
                                                                 (result.stderr or "").strip()))
        return result

    def ruleset(self, router):
        """The router's nftables rules as they are loaded, for failure reports."""
        return _command(["ip", "netns", "exec", router.ns, "nft", "list", "ruleset"], check=False).stdout

    def describe(self):
        """Every namespace with its addresses and routes, for failure reports."""
        parts = []
        for ns in self._made.namespaces:
            addresses = _command(["ip", "-n", ns, "-br", "addr"], check=False).stdout
            routes = _command(["ip", "-n", ns, "route"], check=False).stdout
            parts.append("== %s\n%s%s" % (ns, addresses, routes))
        return "".join(parts)

    # ---- tearing down -------------------------------------------------------------------------

    def teardown(self):
        """Ends the processes started here and deletes every namespace made; safe to repeat."""
        processes, self._made.processes = self._made.processes, []
        for process in processes:
            if process.poll() is None:
                process.terminate()
        for process in processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=5)
        namespaces, self._made.namespaces = self._made.namespaces, []
        for ns in reversed(namespaces):
            _command(["ip", "netns", "del", ns], check=False)

    close = teardown


# The helpers are also reachable through the class.
NatTestbed.check_available = staticmethod(check_available)
NatTestbed.cleanup_stale = staticmethod(cleanup_stale)

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Online matches between two stand-in games, without a launcher: each game is started with its
hold in a run folder of its own and gets a start command with the same seed, its own side and
the other's port on 127.0.0.1. Both reach the same winner through the states in order, play a
rematch in the same process, free their port when parked, notice an opponent that drops out or
goes out of step, and fail their start as scripted. Run folders and the spectator output sit in
folders whose names hold blanks. Needs a network namespace of its own (loopback only)."""

import signal
import socket
import struct
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import fail  # noqa: E402

# Short rounds and screens, and a quick verdict on a silent opponent.
FAST = {"KQ_STANDIN_ROUND_MS": "250", "KQ_STANDIN_RESULT_MS": "300", "KQ_STANDIN_PEER_TIMEOUT_MS": "1500"}
MATCH_STATES = ["loading", "fight", "result", "menu"]


def decided(status):
    return status.get("state") == "menu" and "winner" in status


def both_decided(games):
    for game in games:
        game.wait_status(decided, "the result and the menu")
    winners = [g.status()["winner"] for g in games]
    if winners[0] != winners[1]:
        fail("the two games disagree on the winner: %r" % winners)
    rounds = [g.status().get("round") for g in games]
    if rounds[0] != rounds[1]:
        fail("the two games disagree on the rounds: %r" % rounds)
    return winners[0]


def check_stats(status):
    lag = status.get("lag", "").split()
    if len(lag) != 3 or not all(v.lstrip("-").isdigit() for v in lag):
        fail("bad lag line: %r" % status.get("lag"))
    if not status.get("slow", "").isdigit():
        fail("bad slow line: %r" % status.get("slow"))


def read_records(path, size):
    data = Path(path).read_bytes()
    if len(data) % size:
        fail("%s is not made of %d-byte records (%d bytes)" % (path, size, len(data)))
    return [data[i:i + size] for i in range(0, len(data), size)]


def check_stream(spec, games_played):
    frames = read_records(spec, 28)
    if len(frames) < 2 or frames[-1] != b"\xff\xff\xff\xff" + bytes(24):
        fail("the spectator stream does not end with its end record")
    indices = [struct.unpack_from("<I", r)[0] for r in frames[:-1]]
    if indices != list(range(len(indices))):
        fail("frame records are not numbered in order")
    kinds = [struct.unpack_from("<i", m)[0] for m in read_records(str(spec) + ".marks", 56)]
    if kinds != [1, 2] * games_played:
        fail("match marks %r, expected a start and an end per game" % kinds)
    hashes = read_records(str(spec) + ".hash", 16)
    if not hashes or any(struct.unpack_from("<I", h)[0] >= len(indices) for h in hashes):
        fail("the state hashes do not point into the recording")


def full_match(ws, quote_specout):
    """A match, a rematch in the same processes, a park that frees the port, a quit."""
    tag = "quoted" if quote_specout else "bare"
    dirs = [ws.path("%s run one" % tag), ws.path("%s run two" % tag)]
    game1, game2 = kq.match_pair(ws, *dirs, env=FAST)
    specs = [d / "spec out.bin" for d in dirs]
    seed = 4242
    port1, port2 = kq.free_udp_ports(2)
    game1.command(kq.start_command(1, port1, port2, seed, 2, specs[0], quote_specout=quote_specout))
    game2.command(kq.start_command(2, port2, port1, seed, 2, specs[1], quote_specout=quote_specout))

    # A goodbye from a stranger's port is not the opponent's.
    game1.wait_state("fight")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
        stranger.sendto(b"KQS1 bye g=1 s=%d" % seed, ("127.0.0.1", port1))
    first = both_decided([game1, game2])
    for game in (game1, game2):
        if game.states() != ["loading", "ready"] + MATCH_STATES:
            fail("states of a match: %r" % game.states())
        check_stats(game.status())
        if "disconnected" in game.status():
            fail("a stranger's datagram disconnected the match")

    pids = (game1.pid, game2.pid)
    for game in (game1, game2):
        game.command("rematch rank1=5 rank2=6")
    for game in (game1, game2):
        game.wait_log("rematch: game 2 of the match")
    second = both_decided([game1, game2])
    if (game1.pid, game2.pid) != pids or game1.ended() or game2.ended():
        fail("the rematch did not play in the same processes")
    if game1.states()[-len(MATCH_STATES) * 2:] != MATCH_STATES * 2:
        fail("states of a match and its rematch: %r" % game1.states())

    # Parked: back at the hold with the port free at once; the opponent learns it is gone.
    game1.command("park")
    game1.wait_state("ready")
    if not kq.udp_port_free(port1):
        fail("the parked game still holds its port")
    game2.wait_status(lambda s: "disconnected" in s, "the opponent gone after the park")
    if "the opponent is gone: the opponent said goodbye" not in game2.log():
        fail("the parked game did not say goodbye")
    if game2.status().get("winner") != second:
        fail("the result went with the opponent")
    check_stream(specs[0], 2)

    game2.command("quit")
    if game2.wait_end() != 0:
        fail("quit ended with code %s" % game2.process.returncode)
    if not kq.udp_port_free(port2):
        fail("the port is held after the game quit")
    check_stream(specs[1], 2)
    logged = game1.command_log()
    order = [logged.find("start player=1"), logged.find("rematch rank1=5"), logged.find("park")]
    if -1 in order or order != sorted(order):
        fail("the command log misses commands or their order:\n" + logged)
    game1.command("quit")
    game1.wait_end()
    print("ok: match (winner %s), rematch (winner %s), park and quit; spectator output %s" % (first, second, tag))


FORCED = [
    # (game with the switch, winner forced, seconds before player 2's game gets its start)
    (2, "1", 0),
    (1, "2", 1.5),
    (2, "0", 0),
]


def forced_winner(ws, which, winner, late):
    env = {"KQ_STANDIN_WINNER": winner}
    game1, game2 = kq.match_pair(ws, ws.path("forced %s %s a" % (which, winner)),
                                 ws.path("forced %s %s b" % (which, winner)),
                                 env1=env if which == 1 else None, env2=env if which == 2 else None, env=FAST)
    port1, port2 = kq.free_udp_ports(2)
    game1.command(kq.start_command(1, port1, port2, 7, 2))
    if late:
        time.sleep(late)  # the opponent's launcher may write its start a moment later
    game2.command(kq.start_command(2, port2, port1, 7, 2))
    got = both_decided([game1, game2])
    if got != winner:
        fail("winner %s forced on game %d, both show %s" % (winner, which, got))
    if winner == "0" and game1.status().get("round") != "2-2":
        fail("a draw of two rounds to win shows rounds %r" % game1.status().get("round"))
    for game in (game1, game2):
        game.command("quit")
        game.wait_end()
    print("ok: winner %s forced on game %d%s" % (winner, which, ", opponent started late" if late else ""))


def through_relay(ws, drop_every):
    """Each game's "remote=" is a local proxy port (as with a relayed match); datagrams get lost."""
    game1, game2 = kq.match_pair(ws, ws.path("relay %d a" % drop_every), ws.path("relay %d b" % drop_every),
                                 env=FAST)
    port1, port2 = kq.free_udp_ports(2)
    relay = kq.RelayProxy(port1, port2, drop_every=drop_every)
    try:
        game1.command(kq.start_command(1, port1, relay.port1, 21, 2))
        game2.command(kq.start_command(2, port2, relay.port2, 21, 2))
        both_decided([game1, game2])
        if relay.forwarded == 0 or (drop_every and relay.dropped == 0):
            fail("the match did not go through the proxy")
        if any("disconnected" in game.status() for game in (game1, game2)):
            fail("a lossy path disconnected the match")
        for game in (game1, game2):
            game.command("quit")
            game.wait_end()
    finally:
        relay.close()
    print("ok: a match through local proxy ports, %s" %
          ("every %dth datagram lost" % drop_every if drop_every else "nothing lost"))


DROPS = [
    # (switch, how the dropping game ends: exit code, a signal, or still running)
    ("exit", 0),
    ("crash", -signal.SIGSEGV),
    ("silent", None),
]


def opponent_drops(ws, drop, ends_with):
    game1, game2 = kq.match_pair(ws, ws.path("drop %s a" % drop), ws.path("drop %s b" % drop), env=FAST,
                                 env1={"KQ_STANDIN_DROP": drop, "KQ_STANDIN_DROP_AT_FRAME": "8"})
    kq.start_match(game1, game2, seed=11, rounds=3)
    game2.wait_status(lambda s: "disconnected" in s, "the opponent's drop to be noticed")
    status = game2.status()
    if status.get("state") != "menu" or "winner" in status:
        fail("after a drop mid-fight: %r" % status)
    if ends_with is None:
        if game1.ended() or game1.state() != "fight":
            fail("a silent game should hang on in the fight")
        game1.command("quit")
        game1.wait_end()
    elif game1.wait_end() != ends_with:
        fail("the dropping game ended with %s, expected %s" % (game1.process.returncode, ends_with))
    game2.command("park")
    game2.wait_state("ready")
    game2.command("quit")
    game2.wait_end()
    print("ok: an opponent that drops out (%s) leaves a disconnected game" % drop)


def desync(ws):
    game1, game2 = kq.match_pair(ws, ws.path("desync a"), ws.path("desync b"), env=FAST,
                                 env1={"KQ_STANDIN_DESYNC_AT_FRAME": "10"})
    kq.start_match(game1, game2, seed=13, rounds=3)
    for game in (game1, game2):
        game.wait_status(lambda s: s.get("state") == "desync" and "disconnected" in s, "the desync")
        if "winner" in game.status():
            fail("a desynced match has a winner")
        if "desync at frame" not in game.log():
            fail("the log does not name the desync")
    for game in (game1, game2):
        game.command("quit")
        game.wait_end()
    print("ok: a desync is noticed by both games")


FAILED_STARTS = [
    # (name, script, expected: a state, or an exit code)
    ("error", {"KQ_STANDIN_START_FAIL": "error"}, "error no connection to the opponent"),
    ("error text", {"KQ_STANDIN_START_FAIL": "error", "KQ_STANDIN_START_ERROR": "the stage did not load"},
     "error the stage did not load"),
    ("no opponent", {"KQ_STANDIN_CONNECT_MS": "500"}, "error no connection to the opponent"),
    ("exit", {"KQ_STANDIN_START_FAIL": "exit", "KQ_STANDIN_EXIT_CODE": "7"}, 7),
    ("loading", {"KQ_STANDIN_START_FAIL": "loading"}, "loading"),
    ("port taken", {}, "error the game port %d is in use"),
]


def failed_start(ws, name, script, expected):
    game = kq.StandinGame(ws, ws.path("failed %s" % name), dict(FAST, **script))
    game.wait_state("ready")
    port, remote = kq.free_udp_ports(2)
    blocker = None
    if name == "port taken":
        blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        blocker.bind(("0.0.0.0", port))
        expected = expected % port
    try:
        game.command(kq.start_command(1, port, remote, 5))
        if isinstance(expected, int):
            if game.wait_end() != expected:
                fail("a start scripted to exit ended with %s" % game.process.returncode)
            print("ok: failed start (%s)" % name)
            return
        game.wait_state(expected)
        if expected == "loading":
            game.wait_log("the start fails: the game stays loading")
    finally:
        if blocker:
            blocker.close()
    game.command("park")
    game.wait_state("ready")
    if not kq.udp_port_free(port):
        fail("the port is held after a failed start")
    game.command("quit")
    game.wait_end()
    print("ok: failed start (%s)" % name)


def main(ws):
    kq.require(kq.STANDIN_EXE)
    for quote in (True, False):
        full_match(ws, quote)
    for which, winner, late in FORCED:
        forced_winner(ws, which, winner, late)
    for drop_every in (0, 5):
        through_relay(ws, drop_every)
    for drop, ends_with in DROPS:
        opponent_drops(ws, drop, ends_with)
    desync(ws)
    for name, script, expected in FAILED_STARTS:
        failed_start(ws, name, script, expected)
    print("%d passed, 0 failed" % (2 + len(FORCED) + 2 + len(DROPS) + 1 + len(FAILED_STARTS)))


if __name__ == "__main__":
    kq.run_scenario(main)

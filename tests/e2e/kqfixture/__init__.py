# SPDX-License-Identifier: MIT
"""The fixture every end-to-end scenario and benchmark shares (Python standard library only).

    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
    import kqfixture as kq

What it gives:
  * `Workspace`: the scenario's temporary folder; owns every process started through it and ends
    them on close (kept for inspection when the scenario fails, see `run_scenario`).
  * `Installation`: a copy of the launcher in a folder of its own, with private runtime, home and
    config folders; optionally the stand-in game as the built game (`install_game`) or the
    stand-in builder with its prebuilt code (`install_builder`), and settings files.
  * `Launcher`: one running launcher of an installation, by instance number; offscreen, pointed
    only at loopback (enforced), optionally driven through the scripted-input file ("KQ_TEST_NAV":
    `send`, `dump`, `shot`) and the game host's automation file ("KQ_TEST_GAME_HOST":
    `host_command`); trace, settings and run-folder readers.
  * `Server`: the reference lobby server (TLS with the development certificate, transcript,
    control channel), started with switches, restartable on its port; `ServerClient` for
    hand-made clients; `Transcript` for queries by direction, message type and connection.
  * `ReleaseFeed`: the local release feed offering one release with its patch archive (made with
    `patch_archive`), in any of its failure modes; "KQ_UPDATE_API" for a launcher is its `url`.
  * `MailSink`, `stray_game`, `xvfb_display`: the other stand-ins.
  * `StandinGame`, `match_pair`, `start_match`, `start_command`, `RelayProxy`: stand-in games
    driven directly (no launcher) in run folders of their own, for online matches between two of
    them, directly or through local proxy ports that may lose datagrams.
  * `nat_testbed(ws, variant)`: a built `NatTestbed` (testbed/nat: namespaces with NAT routers,
    "cone", "same_router" or "symmetric"), or unittest.SkipTest saying why it cannot be made;
    `Server(..., netns=tb.internet, listen=tb.server_ip)` and `Launcher(..., netns=home.ns)` run
    inside it; `PunchStandIn` (a launcher stand-in that punches and hellos from a home) and
    `UdpEcho` (a second destination on the internet segment).
  * `replay_files`, `read_replay`, `write_replay`, `replay_tool`: saved replays, hand-made
    (or hostile) ones and the replay tool.
  * `pids_running(program)`, `pids_with_arguments(*words)`: the process table, for scenarios that
    check which programs run at a given moment.
  * `wait_for(predicate, timeout, what)`: polling with a deadline that raises `TimedOut` naming
    what it waited for.

Launchers only ever get loopback addresses (or addresses of namespaces the workspace declared
with `Workspace.allow_host`): "KQ_LOBBY_SERVER", "KQ_UPDATE_API" and "KQ_NO_UPNP" are set on
every start and checked before the process runs.
"""
from .base import (BIN, BUILD, FEED_SERVER, LAUNCHER_EXE, NO_SERVER, NO_UPDATE_API, SERVER_EXE, SHOTS, SMTP_SINK,
                   SOURCE, STANDIN_BUILDER, STANDIN_EXE, TLS_DIR, FixtureError, Page, TimedOut, alive, children_of,
                   cpu_seconds, fail, free_port, kill_quietly, pids_running, pids_with_arguments, read_ini,
                   read_text, require, rss_kib, wait_file, wait_for, write_ini)
from .feed import PATCH_ASSET, RELEASE_PATH, ReleaseFeed, patch_archive
from .launcher import Installation, Launcher, Screen, check_local
from .nat import NAT_DIR, PUNCH_STANDIN, NatTestbed, NatTestbedUnavailable, PunchStandIn, UdpEcho, nat_testbed
from .standin import (RelayProxy, StandinGame, command_value, free_udp_ports, match_pair, start_command, start_match,
                      udp_port_free)
from .replays import (END_RECORD, REPLAY_TOOL, ReplayFile, frame_records, read_replay, replay_files, replay_tool,
                      write_replay)
from .server import MailSink, Server, ServerClient, Transcript, tls_context
from .workspace import Workspace, run_scenario, stray_game, xvfb_display

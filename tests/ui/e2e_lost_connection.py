#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A lost server, as a logged-in player meets it, in both interface styles: the server is killed
and the window leaves the mode page for the account page, which says that the launcher is
connecting, why it is, and offers to play offline (asking first, and changing nothing on "No");
the footer says offline. The server comes back and the launcher logs in again by itself with its
stored session and returns to the mode page."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import Page, fail  # noqa: E402


def lost_and_back(ws, server, style):
    name = "Lost_" + style[:3]
    token = server.create_account(name, "secret-" + style)
    inst = kq.Installation(ws, "inst_" + style,
                           settings={"session": token, "account": name, "ui_asked_version": "3.4.0"})
    app = inst.start("--no-game", server=server, env={"KQ_LAUNCHER_UI": style}, nav=True)
    try:
        app.dump_until(lambda s: s.get("page") == Page.RANKED and s.get("topBar") == "shown",
                       "%s: logged in with the stored session" % style)
        auths = server.transcript.count("in", "auth")

        server.kill()
        lost = app.dump_until(lambda s: s.get("page") == Page.ACCOUNT and s.label("linkReason"),
                              "%s: the account page after the loss" % style)
        if lost.label("linkReason") != "The connection to the server was lost.":
            fail("%s: the reason reads %r" % (style, lost.label("linkReason")))
        if "Connecting to the server…" not in lost.texts("label", "page"):
            fail("%s: the page does not say it is connecting:\n%s" % (style, lost))
        if not any("logs you in by itself" in t for t in lost.texts("label", "page")):
            fail("%s: the page does not say it logs in by itself:\n%s" % (style, lost))
        if lost.get("topBar") != "hidden":
            fail("%s: the top bar of a logged-out player is shown" % style)
        if "● offline" not in lost.texts("label", "footer"):
            fail("%s: the footer does not say offline:\n%s" % (style, lost))
        offline = lost.button("playOffline")
        if not offline or offline[2] != "enabled":
            fail("%s: no way to play offline:\n%s" % (style, lost))

        # "Play offline" asks first; "No" keeps everything as it was.
        app.send("click playOffline")
        asked = app.dump_until(lambda s: s.get("root") == "sheet", "%s: the offline question" % style)
        if not any("starts again in offline mode" in t for t in asked.texts("label")):
            fail("%s: the offline question reads:\n%s" % (style, asked))
        app.send("click No")
        app.dump_until(lambda s: s.get("top") == "page" and s.get("page") == Page.ACCOUNT,
                       "%s: the question answered" % style)
        if app.setting("offline_mode") not in (None, "false"):
            fail("%s: No stored offline mode" % style)

        # The server returns: the stored session logs in again and the mode page comes back.
        server.restart()
        back = app.dump_until(lambda s: s.get("page") == Page.RANKED and s.get("topBar") == "shown",
                              "%s: logged in again after the server returned" % style, timeout=60)
        if server.transcript.count("in", "auth") <= auths:
            fail("%s: the launcher came back without signing in again" % style)
        if any(t.startswith("● offline") for t in back.texts("label", "footer")):
            fail("%s: the footer still says offline:\n%s" % (style, back))
    finally:
        app.stop()


def main(ws):
    kq.require(kq.LAUNCHER_EXE, kq.SERVER_EXE)
    server = kq.Server(ws)
    for style in ("classic", "console"):
        lost_and_back(ws, server, style)


if __name__ == "__main__":
    kq.run_scenario(main)

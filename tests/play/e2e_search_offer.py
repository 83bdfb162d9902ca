#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Search and match offer between real launchers and the reference server.

- Ranked pairing, unattended: two launchers (instances 1 and 2) run "--auto quick" with
  "KQ_AUTO_RANKED" and "KQ_AUTO_ACCEPT"; the transcript shows "quick", "queued", the queue
  "lobby", "start", "confirm", one "accept" each, "accepted" and "go", in that order, for one
  match. Both launchers announce the match (sound and flash in their traces).
- Call-offs, in both interface styles with screenshots of the search page idle, searching and
  with the offer: the other player declines with the controller ("KQ_TEST_PAD_CANCEL") and this
  player is searching again at once; an offer left to run out gives "timeout" to the one who did
  not accept while the one who did searches again; a guest asking for ranked sees the error text.
- A server killed during the offer leaves both launchers unlocked: after it returns they log in
  again on a usable search page."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import Page, fail  # noqa: E402

AUTO_RANKED = {"KQ_AUTO_RANKED": "1", "KQ_LAUNCHER_NOFOCUS": "1"}


def two_players(ws, server, prefix, settings_extra=None):
    """One installation with two signed-in instances; returns it."""
    inst = kq.Installation(ws, "inst_" + prefix)
    for instance in (1, 2):
        name = "%s%d" % (prefix, instance)
        token = server.create_account(name, "secret-" + name, machine="pc-" + name)
        values = {"session": token, "account": name, "ui_asked_version": "3.4.0"}
        values.update(settings_extra or {})
        inst.write_settings(values, instance=instance)
    return inst


def labels(screen):
    return screen.texts("label", "page")


def one_match_in_order(transcript):
    """The match id of the one pairing, after checking the order of its messages."""
    entries = transcript.entries()
    starts = [e for e in entries if e.get("dir") == "out" and e["msg"].get("t") == "start"]
    ids = {e["msg"].get("match_id") for e in starts}
    if len(ids) != 1 or len(starts) != 2:
        fail("expected one match started for two players, got %r" % [e["msg"] for e in starts])
    match_id = ids.pop()

    def first(direction, kind, **fields):
        for index, e in enumerate(entries):
            m = e.get("msg")
            if isinstance(m, dict) and e.get("dir") == direction and m.get("t") == kind and \
                    all(m.get(k) == v for k, v in fields.items()):
                return index
        fail("the transcript has no %s %r %r" % (direction, kind, fields))

    steps = [("in", "quick", {}), ("out", "queued", {}), ("out", "lobby", {}),
             ("out", "start", {"match_id": match_id}), ("out", "confirm", {"match_id": match_id}),
             ("in", "accept", {"match_id": match_id}), ("out", "accepted", {"match_id": match_id}),
             ("out", "go", {"match_id": match_id})]
    order = [first(d, k, **f) for d, k, f in steps]
    if order != sorted(order):
        fail("the pairing's messages are out of order: %r" % list(zip([s[1] for s in steps], order)))
    accepts = [e for e in entries if e.get("dir") == "in" and e["msg"].get("t") == "accept"]
    by_conn = {}
    for e in accepts:
        if e["msg"].get("match_id") != match_id or e["msg"].get("yes") is not True:
            fail("an unexpected accept: %r" % e["msg"])
        by_conn[e["conn"]] = by_conn.get(e["conn"], 0) + 1
    if sorted(by_conn.values()) != [1, 1]:
        fail("expected one accept from each player, got %r" % by_conn)
    return match_id


def ranked_pairing(ws):
    server = kq.Server(ws, name="pairing", allow_same_machine=True)
    inst = two_players(ws, server, "Pair")
    env = dict(AUTO_RANKED, KQ_AUTO_ACCEPT="1")
    a = inst.start("--no-game", "--auto", "quick", server=server, env=env, nav=True)
    b = inst.start("--no-game", "--auto", "quick", instance=2, server=server, env=env, nav=True)
    try:
        server.transcript.wait("out", "go", count=2, timeout=60, what="both players told to go")
        match_id = one_match_in_order(server.transcript)
        for app in (a, b):
            app.wait_trace("offer: go for match %s" % match_id, what="the launcher took the go")
            app.wait_trace("alert: sound built-in", what="the match sound")
            # The sound's player is a module beside the launcher, opened at this first sound.
            if "alert: no sound player" in app.trace():
                fail("the sound module did not open:\n%s" % app.trace())
            screen = app.dump_until(lambda s: s.get("page") == Page.LOBBY_ROOM,
                                    "the match card after go")
            # Without a game the start waits for the game's hold.
            if not {"Preparing the game…", "Match found – loading…"} & set(labels(screen)):
                fail("the card does not say the match starts:\n%s" % screen)
        for body in server.transcript.bodies("in", "quick"):
            if body.get("ranked") is not True or "wifi" not in body or "voice" not in body:
                fail("the search is not a ranked one with its facts: %r" % body)
    finally:
        a.stop()
        b.stop()
        server.stop()


def offer_screen(app, what):
    return app.dump_until(lambda s: s.get("page") == Page.LOBBY_ROOM and s.button("offerAccept"), what)


def call_offs_and_screens(ws, style):
    server = kq.Server(ws, name="calloff_" + style, allow_same_machine=True)
    inst = two_players(ws, server, "Off" + style[:3].capitalize())
    a = inst.start("--no-game", server=server, env={"KQ_LAUNCHER_UI": style, "KQ_LAUNCHER_NOFOCUS": "1"},
                   nav=True)
    b = None
    shots = kq.SHOTS / "search"
    try:
        idle = a.dump_until(lambda s: s.get("page") == Page.RANKED and s.get("topBar") == "shown",
                            "%s: the ranked page" % style)
        if not idle.button("searchButton") or idle.button("searchButton")[0] != "Find ranked match":
            fail("%s: the idle page has no search button:\n%s" % (style, idle))
        a.shot(shots / ("idle_%s.png" % style))

        a.send("click searchButton")
        searching = a.dump_until(lambda s: "Searching for an opponent…" in labels(s),
                                 "%s: searching" % style)
        if searching.button("searchButton")[0] != "Cancel search":
            fail("%s: the button does not cancel the search:\n%s" % (style, searching))
        a.shot(shots / ("searching_%s.png" % style))

        # The other player declines with the controller's cancel button.
        b = inst.start("--no-game", "--auto", "quick", instance=2, server=server,
                       env=dict(AUTO_RANKED, KQ_TEST_PAD_CANCEL="1"), nav=True)
        offer = offer_screen(a, "%s: the offer" % style)
        if "RANKED MATCH FOUND" not in labels(offer):
            fail("%s: the offer has no title:\n%s" % (style, offer))
        a.shot(shots / ("offer_%s.png" % style))

        again = a.dump_until(lambda s: "Searching for an opponent…" in " ".join(labels(s)) and
                             any("The opponent did not accept – searching again." in t for t in labels(s)),
                             "%s: searching again after the decline" % style)
        if again.button("searchButton")[0] != "Cancel search":
            fail("%s: the page shows the idle button while the search runs:\n%s" % (style, again))
        declined = b.dump_until(lambda s: "You declined the match." in labels(s),
                                "%s: the decliner's notice" % style)
        if declined.button("searchButton")[0] != "Find ranked match":
            fail("%s: the decliner is still searching:\n%s" % (style, declined))
        cancels = server.transcript.bodies("out", "cancel")
        reasons = sorted((c.get("reason"), c.get("you")) for c in cancels)
        if reasons != [("declined", False), ("declined", True)]:
            fail("%s: the call-off was told as %r" % (style, cancels))

        # The search toggles off: the server confirms with "left".
        a.send("click searchButton")
        a.dump_until(lambda s: s.button("searchButton") and s.button("searchButton")[0] == "Find ranked match",
                     "%s: the search stopped" % style)
        server.transcript.wait("in", "quick_cancel", what="the cancelled search")
    finally:
        a.stop()
        if b:
            b.stop()
        server.stop()


def offer_times_out(ws):
    server = kq.Server(ws, name="timeout", allow_same_machine=True, offer_seconds="2")
    inst = two_players(ws, server, "Slow")
    a = inst.start("--no-game", "--auto", "quick", server=server, env=AUTO_RANKED, nav=True)
    b = None
    try:
        a.dump_until(lambda s: "Searching for an opponent…" in labels(s), "the first player searching")
        b = inst.start("--no-game", "--auto", "quick", instance=2, server=server,
                       env=dict(AUTO_RANKED, KQ_AUTO_ACCEPT="1"), nav=True)
        late = a.dump_until(lambda s: "You did not accept the match in time." in labels(s),
                            "the late player's notice", timeout=60)
        if late.button("searchButton")[0] != "Find ranked match":
            fail("the late player is still searching:\n%s" % late)
        b.dump_until(lambda s: any("The opponent did not accept – searching again." in t for t in labels(s))
                     and "Searching for an opponent…" in " ".join(labels(s)),
                     "the accepting player searching again")
        reasons = sorted((c.get("reason"), c.get("you")) for c in server.transcript.bodies("out", "cancel"))
        if reasons != [("timeout", False), ("timeout", True)]:
            fail("the timeout was told as %r" % reasons)
    finally:
        a.stop()
        if b:
            b.stop()
        server.stop()


def guest_asks_for_ranked(ws):
    server = kq.Server(ws, name="guest")
    inst = kq.Installation(ws, "inst_guest", settings={"ui_asked_version": "3.4.0"})
    app = inst.start("--no-game", "--auto", "quick", server=server, env=AUTO_RANKED, nav=True)
    try:
        server.transcript.wait("in", "quick", what="the guest's ranked search")
        screen = app.dump_until(lambda s: any("Ranked needs an account." in t for t in s.texts("label")),
                                "the error text")
        if "Searching for an opponent…" in labels(screen):
            fail("the refused search shows as running:\n%s" % screen)
    finally:
        app.stop()
        server.stop()


def server_dies_during_offer(ws):
    server = kq.Server(ws, name="dies", allow_same_machine=True)
    inst = two_players(ws, server, "Gone")
    apps = [inst.start("--no-game", "--auto", "quick", instance=i, server=server, env=AUTO_RANKED, nav=True)
            for i in (1, 2)]
    try:
        for app in apps:
            offer_screen(app, "the offer before the server goes")
        server.kill()
        for app in apps:
            app.dump_until(lambda s: s.get("page") == Page.ACCOUNT and not s.button("offerAccept"),
                           "the offer gone with the server")
        server.restart()
        for app in apps:
            back = app.dump_until(lambda s: s.get("page") == Page.RANKED and s.get("topBar") == "shown",
                                  "back on the ranked page after the server returned", timeout=60)
            # The unattended run may search again after the new login; either way the page
            # answers and no offer is left on screen.
            button = back.button("searchButton")
            if not button or button[2] != "enabled" or back.button("offerAccept"):
                fail("the search page is not usable after the loss:\n%s" % back)
    finally:
        for app in apps:
            app.stop()
        server.stop()


def main(ws):
    kq.require(kq.LAUNCHER_EXE, kq.SERVER_EXE)
    ranked_pairing(ws)
    for style in ("classic", "console"):
        call_offs_and_screens(ws, style)
    offer_times_out(ws)
    guest_asks_for_ranked(ws)
    server_dies_during_offer(ws)


if __name__ == "__main__":
    kq.run_scenario(main)

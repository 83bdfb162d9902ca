# SPDX-License-Identifier: MIT
"""Accounts end to end: the real launcher against the reference server, driven through its
scripted input. An account is created on the account page, the next start logs in with the
stored token, logout brings the account page back, a server without mail is offered no password
reset, a login elsewhere ends the session and empties the password field, a password change on
one PC logs the other out, a rename shows the wait, and a banned account is told so and stays
disconnected."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import Page, fail, wait_for  # noqa: E402


def start(inst, server, instance):
    """A launcher driven through its scripted input."""
    return inst.start("--no-game", "--ui-chosen", instance=instance, server=server, nav=True)


def main(ws):
    server = kq.Server(ws)
    tr = server.transcript
    inst = kq.Installation(ws)

    # 1. A new account without an e-mail, made on the account page.
    a = start(inst, server, 11)
    a.wait_trace("server: welcome", timeout=60, what="the welcome")
    a.dump_until(lambda i: i.get("page") == Page.ACCOUNT and i.label("accountTitle") == "Account",
                 "the account page in mode 0")
    a.send("click accountCreate")
    a.dump_until(lambda i: i.label("accountTitle") == "Create account", "mode 4")
    a.send("type Alice_11", "key tab", "type secret11", "click accountSubmit")
    wait_for(lambda: tr.messages("in", "register"), 60, "the registration")
    register = tr.messages("in", "register")[0]["msg"]
    if register.get("name") != "Alice_11" or "email" in register:
        fail("unexpected registration %r" % register)
    wait_for(lambda: a.setting("session"), 60, "the stored session")
    a.dump_until(lambda i: i.get("page") != Page.ACCOUNT, "the main page after the login")
    a.stop()

    # 2. The next start logs in with the token alone.
    logins_before = len(tr.messages("in", "login")) + len(tr.messages("in", "register"))
    a = start(inst, server, 11)
    wait_for(lambda: tr.messages("in", "auth"), 60, "the login with the token")
    a.dump_until(lambda i: i.get("page") != Page.ACCOUNT and a.trace_lines().count("server: account ") >= 1,
                 "the main page after the token login")
    if len(tr.messages("in", "login")) + len(tr.messages("in", "register")) != logins_before:
        fail("the token login sent a password")

    # 3. Logout: the token goes, the next start shows the account page.
    a.send("click logoutButton")
    wait_for(lambda: tr.messages("out", "logged_out"), 60, "the logout")
    wait_for(lambda: a.setting("session") is None, 30, "the session deleted")
    a.dump_until(lambda i: i.get("page") == Page.ACCOUNT, "the account page after logout")
    a.stop()
    auths = len(tr.messages("in", "auth"))
    a = start(inst, server, 11)
    a.wait_trace("server: welcome", timeout=60, what="the welcome after logout")
    a.dump_until(lambda i: i.get("page") == Page.ACCOUNT and i.label("accountTitle") == "Account",
                 "the account page on the next start")
    if len(tr.messages("in", "auth")) != auths:
        fail("a logged-out launcher still signed in with a token")

    # 4. Without mail on the server no reset code can reach the player, so "Forgot password?"
    # is not offered (the reset by e-mail runs in e2e_account_mail). The account with an
    # address is made by hand and logged into on the account page.
    with server.client() as client:
        client.hello("other-pc")
        client.send({"t": "email_code", "email": "bob@example.org", "purpose": "register"})
        code = client.receive().get("code")
        client.send({"t": "register", "name": "Bob_12", "password": "newpass1", "email": "bob@example.org",
                     "code": code})
        if client.receive().get("t") != "account":
            fail("the hand-made account was not created")

    shown = a.dump_until(lambda i: i.label("accountTitle") == "Account", "the login form")
    if shown.widget("button", "accountForgot") is not None:
        fail("a server without mail is offered a password reset:\n%s" % shown)
    a.send("type Bob_12", "key tab", "type newpass1", "click accountSubmit")
    a.dump_until(lambda i: i.get("page") != Page.ACCOUNT, "logged in on the form")
    wait_for(lambda: a.setting("account") == "Bob_12", 30, "the account stored")

    # 5. A password change on one PC logs the other out. An account is online on one PC at a
    # time: the login on the second PC already sends the first one to its account page; after
    # the password change its stored token no longer opens the account either.
    b = start(inst, server, 12)
    b.wait_trace("server: welcome", timeout=60, what="the second launcher's welcome")
    b.dump_until(lambda i: i.get("page") == Page.ACCOUNT, "the second launcher's account page")
    b.send("type Bob_12", "key tab", "type newpass1", "click accountSubmit")
    b.dump_until(lambda i: i.get("page") != Page.ACCOUNT, "the second launcher logged in")
    sent_away = a.dump_until(lambda i: i.get("page") == Page.ACCOUNT
                             and i.label("accountMessage") == "The account was logged in somewhere else.",
                             "the first launcher sent to its account page")
    if (sent_away.widget("edit", "accountPassword") or [""] * 4)[3] != "":
        fail("the password is still in the field after the session ended:\n%s" % sent_away)
    stored_a = a.setting("session")
    if not stored_a:
        fail("logged in elsewhere deleted the stored token")
    a.stop()
    token_before = b.setting("session")
    b.send("click pill", "click openPasswordView", "type newpass1", "key tab", "type newpass2", "key tab",
           "type newpass2", "click changePasswordButton")
    wait_for(lambda: tr.messages("out", "password_changed"), 60, "the password change")
    wait_for(lambda: b.setting("session") not in (None, token_before), 30, "the new token stored")
    b.dump_until(lambda i: "Password changed." in i.label("accountNotice"), "the password notice")
    a = start(inst, server, 11)
    a.dump_until(lambda i: i.get("page") == Page.ACCOUNT
                 and i.label("accountMessage") == "The login has expired, log in again.",
                 "the first launcher's old token refused")
    wait_for(lambda: a.setting("session") is None, 30, "the expired token deleted")
    a.stop()

    # 6. A rename, then the hint shows the wait and the field is closed.
    b.send("type Carol_12", "click renameButton")
    b.dump_until(lambda i: "You can change it again in" in i.label("renameHint")
                 and (i.widget("button", "renameButton") or [""] * 6)[5] == "disabled"
                 and "Carol_12" in i.label("accountNotice"), "the rename wait")

    # 7. A banned account is told so and does not reconnect.
    answer = server.ban(account="Bob_12")
    if not answer.get("ok", True):
        fail("the ban failed: %r" % answer)
    b.dump_until(lambda i: i.get("page") == Page.ACCOUNT and i.label("accountMessage")
                 == "This account or PC is banned from the server.", "the ban on the account page")
    b.wait_trace("link: lost", timeout=60, what="the dropped link")
    lines = b.trace_lines()
    banned_at = max(n for n, line in enumerate(lines) if "error banned" in line)
    if any("reconnect in" in line for line in lines[banned_at:]):
        fail("a banned launcher schedules a reconnect")
    b.stop()


if __name__ == "__main__":
    kq.run_scenario(main)

# SPDX-License-Identifier: MIT
"""Accounts end to end: the real launcher against the reference server, driven through its
scripted input. An account is created on the account page, the next start logs in with the
stored token, logout brings the account page back, a password is reset with the code from the
server's outbox, a password change on one PC logs the other out, a rename shows the wait, and a
banned account is told so and stays disconnected."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.environ.get("KQ_SOURCE_DIR", ""), "tests", "link"))
from e2e_support import Launcher, Server, fail, free_port, messages, run, tls_client, wait_for  # noqa: E402

PAGE_ACCOUNT = "5"


class Driven:
    """A launcher with a command file for its scripted input."""

    def __init__(self, ws, address, instance):
        self.ws = ws
        self.script = ws.path("nav_%d_%d.txt" % (instance, len(ws.processes)))
        open(self.script, "w").close()
        self.launcher = Launcher(ws, address, instance, env={"KQ_TEST_NAV": self.script})
        self.dumps = 0

    def send(self, *commands):
        with open(self.script, "a") as f:
            for command in commands:
                f.write(command + "\n")

    def dump(self):
        self.dumps += 1
        path = self.ws.path("dump_%d_%d.txt" % (self.launcher.instance, self.dumps))
        self.send("dump " + path)
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 30, "a dump")
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        info = {"lines": lines}
        for line in lines:
            key, _, value = line.partition(" ")
            if "\t" not in line and key not in info:
                info[key] = value
        return info

    def widget(self, info, kind, name):
        for line in info["lines"]:
            parts = line.split("\t")
            if parts[0] == kind and len(parts) > 3 and parts[2] == name:
                return parts
        return None

    def wait_dump(self, predicate, what):
        state = {}

        def check():
            state["info"] = self.dump()
            return predicate(state["info"])

        try:
            wait_for(check, 60, what)
        except AssertionError:
            print("\n".join(state.get("info", {}).get("lines", [])))
            raise
        return state["info"]

    def wait_trace(self, text, what):
        wait_for(lambda: any(text in line for line in self.launcher.trace_lines()), 60, what)

    def stop(self):
        self.launcher.stop()


def label_text(driven, info, name):
    parts = driven.widget(info, "label", name)
    return parts[3] if parts else ""


def outbox_code(ws, address):
    folder = ws.path("server_data", "mail")
    if not os.path.isdir(folder):
        return None
    for name in sorted(os.listdir(folder), reverse=True):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        if text.startswith("To: %s\n" % address) and "password" in text:
            match = re.search(r"code (\d{6})", text)
            if match:
                return match.group(1)
    return None


def main(ws):
    port = free_port()
    server = Server(ws, port)
    address = "tls://127.0.0.1:%d" % port
    tr = server.transcript_path

    # 1. A new account without an e-mail, made on the account page.
    a = Driven(ws, address, 11)
    a.wait_trace("server: welcome", "the welcome")
    info = a.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT and label_text(a, i, "accountTitle") == "Account",
                       "the account page in mode 0")
    a.send("click accountCreate")
    a.wait_dump(lambda i: label_text(a, i, "accountTitle") == "Create account", "mode 4")
    a.send("type Alice_11", "key tab", "type secret11", "click accountSubmit")
    wait_for(lambda: messages(tr, "in", "register"), 60, "the registration")
    register = messages(tr, "in", "register")[0]["msg"]
    if register.get("name") != "Alice_11" or "email" in register:
        fail("unexpected registration %r" % register)
    wait_for(lambda: a.launcher.settings_value("session"), 60, "the stored session")
    a.wait_dump(lambda i: i.get("page") != PAGE_ACCOUNT, "the main page after the login")
    a.stop()

    # 2. The next start logs in with the token alone.
    logins_before = len(messages(tr, "in", "login")) + len(messages(tr, "in", "register"))
    a = Driven(ws, address, 11)
    wait_for(lambda: messages(tr, "in", "auth"), 60, "the login with the token")
    a.wait_dump(lambda i: i.get("page") != PAGE_ACCOUNT and a.launcher.trace_lines().count("server: account ") >= 1,
                "the main page after the token login")
    if len(messages(tr, "in", "login")) + len(messages(tr, "in", "register")) != logins_before:
        fail("the token login sent a password")

    # 3. Logout: the token goes, the next start shows the account page.
    a.send("click logoutButton")
    wait_for(lambda: messages(tr, "out", "logged_out"), 60, "the logout")
    wait_for(lambda: a.launcher.settings_value("session") is None, 30, "the session deleted")
    a.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT, "the account page after logout")
    a.stop()
    auths = len(messages(tr, "in", "auth"))
    a = Driven(ws, address, 11)
    a.wait_trace("server: welcome", "the welcome after logout")
    a.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT and label_text(a, i, "accountTitle") == "Account",
                "the account page on the next start")
    if len(messages(tr, "in", "auth")) != auths:
        fail("a logged-out launcher still signed in with a token")

    # 4. A password reset with the code from the server's outbox. The account with an address
    # is made by hand (the server has no mail relay, so the launcher offers no e-mail field).
    conn, send, receive = tls_client(port)
    send({"t": "hello", "proto": 2, "machine": "other-pc"})
    receive()
    send({"t": "email_code", "email": "bob@example.org", "purpose": "register"})
    code = receive().get("code")
    send({"t": "register", "name": "Bob_12", "password": "oldpass1", "email": "bob@example.org", "code": code})
    if receive().get("t") != "account":
        fail("the hand-made account was not created")
    conn.close()

    a.send("click accountForgot")
    a.wait_dump(lambda i: label_text(a, i, "accountTitle") == "Forgot password", "mode 2")
    a.send("type bob@example.org", "click accountSubmit")
    a.wait_dump(lambda i: a.widget(i, "edit", "accountCode") is not None, "mode 3 with its code field")
    reset_code = wait_for(lambda: outbox_code(ws, "bob@example.org"), 30, "the reset mail")
    a.send("type " + reset_code, "key tab", "type newpass1", "click accountSubmit")
    wait_for(lambda: messages(tr, "in", "reset"), 60, "the reset")
    a.wait_dump(lambda i: i.get("page") != PAGE_ACCOUNT, "logged in after the reset")
    wait_for(lambda: a.launcher.settings_value("account") == "Bob_12", 30, "the account stored")

    # 5. A password change on one PC logs the other out. An account is online on one PC at a
    # time: the login on the second PC already sends the first one to its account page; after
    # the password change its stored token no longer opens the account either.
    b = Driven(ws, address, 12)
    b.wait_trace("server: welcome", "the second launcher's welcome")
    b.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT, "the second launcher's account page")
    b.send("type Bob_12", "key tab", "type newpass1", "click accountSubmit")
    b.wait_dump(lambda i: i.get("page") != PAGE_ACCOUNT, "the second launcher logged in")
    a.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT
                and label_text(a, i, "accountMessage") == "The account was logged in somewhere else.",
                "the first launcher sent to its account page")
    stored_a = a.launcher.settings_value("session")
    if not stored_a:
        fail("logged in elsewhere deleted the stored token")
    a.stop()
    token_before = b.launcher.settings_value("session")
    b.send("click pill", "click openPasswordView", "type newpass1", "key tab", "type newpass2", "key tab",
           "type newpass2", "click changePasswordButton")
    wait_for(lambda: messages(tr, "out", "password_changed"), 60, "the password change")
    wait_for(lambda: b.launcher.settings_value("session") not in (None, token_before), 30, "the new token stored")
    b.wait_dump(lambda i: "Password changed." in label_text(b, i, "accountNotice"), "the password notice")
    a = Driven(ws, address, 11)
    a.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT
                and label_text(a, i, "accountMessage") == "The login has expired, log in again.",
                "the first launcher's old token refused")
    wait_for(lambda: a.launcher.settings_value("session") is None, 30, "the expired token deleted")
    a.stop()

    # 6. A rename, then the hint shows the wait and the field is closed.
    b.send("type Carol_12", "click renameButton")
    b.wait_dump(lambda i: "You can change it again in" in label_text(b, i, "renameHint")
                and (b.widget(i, "button", "renameButton") or [""] * 6)[5] == "disabled"
                and "Carol_12" in label_text(b, i, "accountNotice"), "the rename wait")

    # 7. A banned account is told so and does not reconnect.
    answer = server.control({"cmd": "ban", "account": "Bob_12"})
    if not answer.get("ok", True):
        fail("the ban failed: %r" % answer)
    b.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT and label_text(b, i, "accountMessage")
                == "This account or PC is banned from the server.", "the ban on the account page")
    b.wait_trace("link: lost", "the dropped link")
    lines = b.launcher.trace_lines()
    banned_at = max(n for n, line in enumerate(lines) if "error banned" in line)
    if any("reconnect in" in line for line in lines[banned_at:]):
        fail("a banned launcher schedules a reconnect")
    b.stop()


if __name__ == "__main__":
    run(main)

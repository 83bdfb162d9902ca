# SPDX-License-Identifier: MIT
"""Sign-up and password reset by e-mail end to end: the reference server sends its mails through
an SMTP relay (a local sink that keeps every message), the real launcher creates an account with
an e-mail on its account page, the code is read from the mail and typed into the confirm mode;
then a password reset with the code from the next mail. Finally the relay goes away and a code
request is answered with an error and logged."""
import json
import os
import re
import subprocess
import sys

SOURCE = os.environ.get("KQ_SOURCE_DIR", "")
sys.path.insert(0, os.path.join(SOURCE, "tests", "link"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "account"))
from e2e_support import Server, fail, free_port, messages, run, tls_client, transcript, wait_for  # noqa: E402
from e2e_account import PAGE_ACCOUNT, Driven, label_text  # noqa: E402

SINK = os.path.join(SOURCE, "testbed", "smtp_sink", "smtp_sink.py")


class MailSink:
    def __init__(self, ws):
        self.folder = ws.path("sink_mail")
        self.log = open(ws.path("sink.log"), "w")
        self.process = subprocess.Popen([sys.executable, SINK, self.folder], stdout=subprocess.PIPE,
                                        stderr=self.log, text=True)
        ws.processes.append(self.process)
        line = self.process.stdout.readline()
        if not line:
            fail("the mail sink did not start")
        self.port = json.loads(line)["port"]

    def mails(self):
        if not os.path.isdir(self.folder):
            return []
        result = []
        for name in sorted(n for n in os.listdir(self.folder) if n.endswith(".eml")):
            with open(os.path.join(self.folder, name), encoding="utf-8", newline="") as f:
                result.append(f.read())
        return result

    def code(self, address, subject, skip=0):
        """The code of the first mail to address with that subject after the first skip ones."""
        found = [m for m in self.mails()
                 if "X-Sink-To: %s\r\n" % address in m and "\nSubject: %s\r\n" % subject in m]
        if len(found) <= skip:
            return None
        match = re.search(r"code (\d{6})", found[skip])
        return match.group(1) if match else None

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def main(ws):
    sink = MailSink(ws)
    port = free_port()
    server = Server(ws, port, extra=["--smtp-url", "smtp://127.0.0.1:%d" % sink.port,
                                     "--mail-from", "lobby@torvak.test"])
    address = "tls://127.0.0.1:%d" % port
    tr = server.transcript_path

    # 1. With a relay the launcher offers the e-mail field; the account is made with an address.
    a = Driven(ws, address, 21)
    a.wait_trace("server: welcome", "the welcome")
    welcome = messages(tr, "out", "welcome")[0]["msg"]
    if welcome.get("mail") is not True:
        fail("the welcome does not offer mail: %r" % welcome)
    a.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT and label_text(a, i, "accountTitle") == "Account",
                "the account page in mode 0")
    a.send("click accountCreate")
    a.wait_dump(lambda i: label_text(a, i, "accountTitle") == "Create account"
                and a.widget(i, "edit", "accountEmail") is not None, "mode 4 with the e-mail field")
    a.send("type Dana_21", "key tab", "type secret21", "key tab", "type dana@example.org",
           "click accountSubmit")
    wait_for(lambda: messages(tr, "out", "code_sent"), 60, "the code sent")
    sent = messages(tr, "out", "code_sent")[0]["msg"]
    if sent.get("purpose") != "register" or "code" in sent:
        fail("with a relay the code must come only by mail: %r" % sent)
    if messages(tr, "in", "register"):
        fail("the account was registered before the code was entered")
    code = wait_for(lambda: sink.code("dana@example.org", "Your confirmation code"), 30, "the mail")
    mail = sink.mails()[0]
    if "X-Sink-From: lobby@torvak.test\r\n" not in mail or "\nFrom: lobby@torvak.test\r\n" not in mail:
        fail("the mail does not come from the configured sender:\n" + mail)
    if os.path.isdir(ws.path("server_data", "mail")) and os.listdir(ws.path("server_data", "mail")):
        fail("with a relay the mail also went to the outbox folder")

    a.wait_dump(lambda i: "We sent a code to dana@example.org." in " ".join(i["lines"])
                and a.widget(i, "edit", "accountCode") is not None, "mode 1 with the code field")
    a.send("type " + code, "click accountSubmit")
    wait_for(lambda: messages(tr, "in", "register"), 60, "the registration")
    register = messages(tr, "in", "register")[0]["msg"]
    if register.get("name") != "Dana_21" or register.get("email") != "dana@example.org":
        fail("unexpected registration %r" % register)
    wait_for(lambda: [m for m in messages(tr, "out", "account") if m["msg"].get("email") == "dana@example.org"],
             60, "the account with its e-mail")
    a.wait_dump(lambda i: i.get("page") != PAGE_ACCOUNT, "the main page after the sign-up")
    wait_for(lambda: a.launcher.settings_value("account") == "Dana_21", 30, "the account stored")

    # 2. Log out, then a password reset with the code from the next mail.
    a.send("click logoutButton")
    wait_for(lambda: messages(tr, "out", "logged_out"), 60, "the logout")
    a.wait_dump(lambda i: i.get("page") == PAGE_ACCOUNT and label_text(a, i, "accountTitle") == "Account",
                "the account page after logout")
    a.send("click accountForgot")
    a.wait_dump(lambda i: label_text(a, i, "accountTitle") == "Forgot password", "mode 2")
    a.send("type dana@example.org", "click accountSubmit")
    a.wait_dump(lambda i: a.widget(i, "edit", "accountCode") is not None, "mode 3 with its code field")
    reset_code = wait_for(lambda: sink.code("dana@example.org", "Your password reset code"), 30, "the reset mail")
    a.send("type " + reset_code, "key tab", "type newpass21", "click accountSubmit")
    wait_for(lambda: messages(tr, "in", "reset"), 60, "the reset")
    a.wait_dump(lambda i: i.get("page") != PAGE_ACCOUNT, "logged in after the reset")
    a.stop()

    conn, send, receive = tls_client(port)
    send({"t": "hello", "proto": 2, "machine": "check-pc"})
    receive()
    send({"t": "login", "name": "Dana_21", "password": "newpass21"})
    answer = receive()
    if answer.get("t") != "account":
        fail("the new password does not open the account: %r" % answer)
    conn.close()

    # 3. Without the relay a code request fails openly and the failure is logged.
    sink.stop()
    conn, send, receive = tls_client(port)
    send({"t": "hello", "proto": 2, "machine": "third-pc"})
    receive()
    send({"t": "email_code", "email": "erin@example.org", "purpose": "register"})
    answer = receive()
    if answer.get("t") != "error" or answer.get("msg") != "email_invalid":
        fail("a failed send was not reported: %r" % answer)
    conn.close()
    failures = [e for e in transcript(tr) if e.get("dir") == "event" and e.get("event") == "mail_failed"]
    if not failures or failures[-1].get("purpose") != "register" or not failures[-1].get("error"):
        fail("the failed send is not in the transcript: %r" % failures)


if __name__ == "__main__":
    run(main)

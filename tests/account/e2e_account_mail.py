# SPDX-License-Identifier: MIT
"""Sign-up and password reset by e-mail end to end: the reference server sends its mails through
an SMTP relay (a local sink that keeps every message), the real launcher creates an account with
an e-mail on its account page, the code is read from the mail and typed into the confirm mode;
then a password reset with the code from the next mail. Finally the relay goes away and a code
request is answered with an error and logged."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import kqfixture as kq  # noqa: E402
from kqfixture import Page, fail, wait_for  # noqa: E402


def main(ws):
    sink = kq.MailSink(ws)
    server = kq.Server(ws, smtp_url=sink.url, mail_from="lobby@torvak.test")
    tr = server.transcript
    inst = kq.Installation(ws)

    # 1. With a relay the launcher offers the e-mail field; the account is made with an address.
    a = inst.start("--no-game", "--ui-chosen", instance=21, server=server, nav=True)
    a.wait_trace("server: welcome", timeout=60, what="the welcome")
    welcome = tr.messages("out", "welcome")[0]["msg"]
    if welcome.get("mail") is not True:
        fail("the welcome does not offer mail: %r" % welcome)
    a.dump_until(lambda i: i.get("page") == Page.ACCOUNT and i.label("accountTitle") == "Account",
                 "the account page in mode 0")
    a.send("click accountCreate")
    a.dump_until(lambda i: i.label("accountTitle") == "Create account"
                 and i.widget("edit", "accountEmail") is not None, "mode 4 with the e-mail field")
    a.send("type Dana_21", "key tab", "type secret21", "key tab", "type dana@example.org",
           "click accountSubmit")
    wait_for(lambda: tr.messages("out", "code_sent"), 60, "the code sent")
    sent = tr.messages("out", "code_sent")[0]["msg"]
    if sent.get("purpose") != "register" or "code" in sent:
        fail("with a relay the code must come only by mail: %r" % sent)
    if tr.messages("in", "register"):
        fail("the account was registered before the code was entered")
    code = wait_for(lambda: sink.code("dana@example.org", "Your confirmation code"), 30, "the mail")
    mail = sink.mails()[0]
    if "X-Sink-From: lobby@torvak.test\r\n" not in mail or "\nFrom: lobby@torvak.test\r\n" not in mail:
        fail("the mail does not come from the configured sender:\n" + mail)
    if server.outbox():
        fail("with a relay the mail also went to the outbox folder")

    a.dump_until(lambda i: "We sent a code to dana@example.org." in " ".join(i.lines)
                 and i.widget("edit", "accountCode") is not None, "mode 1 with the code field")
    a.send("type " + code, "click accountSubmit")
    wait_for(lambda: tr.messages("in", "register"), 60, "the registration")
    register = tr.messages("in", "register")[0]["msg"]
    if register.get("name") != "Dana_21" or register.get("email") != "dana@example.org":
        fail("unexpected registration %r" % register)
    wait_for(lambda: [m for m in tr.messages("out", "account") if m["msg"].get("email") == "dana@example.org"],
             60, "the account with its e-mail")
    a.dump_until(lambda i: i.get("page") != Page.ACCOUNT, "the main page after the sign-up")
    wait_for(lambda: a.setting("account") == "Dana_21", 30, "the account stored")

    # 2. Log out, then a password reset with the code from the next mail.
    a.send("click logoutButton")
    wait_for(lambda: tr.messages("out", "logged_out"), 60, "the logout")
    a.dump_until(lambda i: i.get("page") == Page.ACCOUNT and i.label("accountTitle") == "Account",
                 "the account page after logout")
    a.send("click accountForgot")
    a.dump_until(lambda i: i.label("accountTitle") == "Forgot password", "mode 2")
    a.send("type dana@example.org", "click accountSubmit")
    a.dump_until(lambda i: i.widget("edit", "accountCode") is not None, "mode 3 with its code field")
    reset_code = wait_for(lambda: sink.code("dana@example.org", "Your password reset code"), 30, "the reset mail")
    a.send("type " + reset_code, "key tab", "type newpass21", "click accountSubmit")
    wait_for(lambda: tr.messages("in", "reset"), 60, "the reset")
    a.dump_until(lambda i: i.get("page") != Page.ACCOUNT, "logged in after the reset")
    a.stop()

    with server.client() as client:
        client.hello("check-pc")
        client.send({"t": "login", "name": "Dana_21", "password": "newpass21"})
        answer = client.receive()
        if answer.get("t") != "account":
            fail("the new password does not open the account: %r" % answer)

    # 3. Without the relay a code request fails openly and the failure is logged.
    sink.stop()
    with server.client() as client:
        client.hello("third-pc")
        client.send({"t": "email_code", "email": "erin@example.org", "purpose": "register"})
        answer = client.receive()
        if answer.get("t") != "error" or answer.get("msg") != "email_invalid":
            fail("a failed send was not reported: %r" % answer)
    failures = tr.events("mail_failed")
    if not failures or failures[-1].get("purpose") != "register" or not failures[-1].get("error"):
        fail("the failed send is not in the transcript: %r" % failures)


if __name__ == "__main__":
    kq.run_scenario(main)

#!/usr/bin/python3
"""A real SMTP server for the mail tests, with AUTH LOGIN on a plain connection.

Prints "listening on 127.0.0.1:PORT" when ready. Every accepted message goes to
DIR/N/ (N = 1, 2, ...): raw.eml as received, subject.txt and body.txt decoded
to UTF-8 by Python's own MIME parser, body_charset.txt, attachments/<name> as
bytes, envelope.json. Every login attempt is a line of DIR/auth.log:
"<mechanism> <login> success|failure".
"""
import argparse
import asyncio
import email
import json
import os
import socket
from email import policy

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    auth_log = os.path.join(args.dir, "auth.log")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        login = auth_data.login.decode("utf-8", "replace") if isinstance(auth_data, LoginPassword) else "?"
        with open(auth_log, "a", encoding="utf-8") as f:
            f.write(f"{mechanism} {login} {'success' if ok else 'failure'}\n")
        # handled=False: the server itself answers 535 to a refused login.
        return AuthResult(success=ok, handled=False)

    class Handler:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            Handler.count += 1
            out = os.path.join(args.dir, str(Handler.count))
            os.makedirs(os.path.join(out, "attachments"))
            raw = envelope.original_content or envelope.content
            with open(os.path.join(out, "raw.eml"), "wb") as f:
                f.write(raw)
            msg = email.message_from_bytes(raw, policy=policy.default)
            body, charset = "", ""
            for part in msg.walk():
                if part.is_multipart():
                    continue
                if part.get_content_disposition() == "attachment":
                    name = os.path.basename(part.get_filename() or "unnamed")
                    with open(os.path.join(out, "attachments", name), "wb") as f:
                        f.write(part.get_payload(decode=True))
                elif part.get_content_type() == "text/plain" and not charset:
                    charset = part.get_content_charset() or "us-ascii"
                    body = part.get_payload(decode=True).decode(charset)
            with open(os.path.join(out, "subject.txt"), "w", encoding="utf-8", newline="") as f:
                f.write(str(msg["subject"] or ""))
            with open(os.path.join(out, "body.txt"), "w", encoding="utf-8", newline="") as f:
                f.write(body)
            with open(os.path.join(out, "body_charset.txt"), "w", encoding="utf-8") as f:
                f.write(charset)
            with open(os.path.join(out, "envelope.json"), "w", encoding="utf-8") as f:
                json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                           "from": str(msg["from"] or ""), "to": str(msg["to"] or "")}, f, ensure_ascii=False)
            return "250 OK"

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", args.port))
    sock.listen(8)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler()
    loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, hostname="zelvo-test", authenticator=authenticator,
                     auth_require_tls=False, auth_required=True),
        sock=sock))
    print(f"listening on 127.0.0.1:{sock.getsockname()[1]}", flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()

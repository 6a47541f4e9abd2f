#!/usr/bin/env python3
"""Small HTTP(S) server for the network tests, bound to 127.0.0.1 only.

Usage: test_server.py PORT_FILE [CERT KEY]
Writes the chosen port into PORT_FILE once it listens.
"""
import http.server
import json
import os
import socketserver
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # every answer closes the connection

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", ctype="text/plain", length=True, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        p = url.path
        if p.startswith("/redirect/"):
            n = int(p.rsplit("/", 1)[1])
            target = "/text" if n == 0 else "/redirect/%d" % (n - 1)
            self.send(302, b"moved", headers=[("Location", target)])
        elif p == "/redirect-to":
            self.send(302, b"", headers=[("Location", q["url"])])
        elif p == "/text":
            self.send(200, "<p>你好</p>".encode(), "text/html; charset=utf-8")
        elif p == "/latin1":
            self.send(200, b"caf\xe9", "text/plain; charset=iso-8859-1")
        elif p == "/missing":
            self.send(404, b"<h1>Not here</h1>", "text/html")
        elif p == "/empty":
            self.send(200, b"", "text/plain")
        elif p == "/binary":
            self.send(200, bytes(range(256)) * 4, "application/octet-stream")
        elif p == "/sized":
            n = int(q["n"])
            self.send(200, b"a" * n, "text/plain", length=q.get("announce", "1") == "1")
        elif p == "/chunked":
            # A chunked reply of n bytes: no length is announced.
            n = int(q["n"])
            self.protocol_version = "HTTP/1.1"
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            piece = b"c" * 65536
            try:
                sent = 0
                while sent < n:
                    part = piece[: min(len(piece), n - sent)]
                    self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                    sent += len(part)
                self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
        elif p == "/announce":
            # Announces a length and sends nothing of it.
            self.send_response(200)
            self.send_header("Content-Length", q["n"])
            self.end_headers()
        elif p == "/file":
            with open(q["path"], "rb") as f:
                data = f.read()
            chunk = int(q.get("chunk", "0"))
            announce = q.get("announce", "1") == "1"
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if announce:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if chunk:
                for i in range(0, len(data), chunk):
                    self.wfile.write(data[i:i + chunk])
                    self.wfile.flush()
                    time.sleep(0.002)
            else:
                self.wfile.write(data)
        else:
            self.send(404, b"unknown")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n).decode("utf-8", "replace")
        answer = {"path": self.path, "body": body,
                  "contentType": self.headers.get("Content-Type", ""),
                  "accept": self.headers.get("Accept", ""),
                  "agent": self.headers.get("User-Agent", "")}
        self.send(200, json.dumps(answer).encode(), "application/json")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) > 3:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()

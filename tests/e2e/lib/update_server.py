#!/usr/bin/env python3
"""The maker's update service and installer download for the real-studio lane,
over HTTPS on 127.0.0.1 with a test CA's certificate.

Usage: update_server.py PORT_FILE CERT KEY REPLY_JSON INSTALLER
POST /api answers REPLY_JSON (with "@PORT@" replaced by the port) and records
the form body in PORT_FILE + ".posts"; GET /setup.exe sends INSTALLER with its
length announced, in 32 slices 120 ms apart, so progress can be watched.
"""
import http.server
import socketserver
import ssl
import sys
import time

port_file, cert, key, reply_file, installer = sys.argv[1:6]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        form = self.rfile.read(length).decode("utf-8", "replace")
        with open(port_file + ".posts", "a") as out:
            out.write(form + "\n")
        port = str(self.server.server_address[1])
        body = open(reply_file, encoding="utf-8").read().replace("@PORT@", port).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path != "/setup.exe":
            self.send_response(404)
            self.end_headers()
            return
        data = open(installer, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        step = max(1, len(data) // 32 + 1)
        for at in range(0, len(data), step):
            self.wfile.write(data[at:at + step])
            self.wfile.flush()
            time.sleep(0.12)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
import os  # noqa: E402
os.replace(port_file + ".tmp", port_file)
server.serve_forever()

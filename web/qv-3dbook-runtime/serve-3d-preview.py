#!/usr/bin/env python3
# Local preview server of an exported 3D flip-book: serves this folder on the
# loopback address so that the browser accepts the page images as textures.
# Each connection has its own thread and a short read time-out, so an idle
# connection a browser opens ahead of time never holds up the others.
import argparse
import os
import socket
import socketserver
import subprocess
import sys
import urllib.parse

ROOT = os.path.realpath(os.path.dirname(os.path.abspath(__file__)))
READ_TIMEOUT_S = 10

TYPES = {
    '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8',
    '.js': 'application/javascript; charset=utf-8', '.mjs': 'application/javascript; charset=utf-8',
    '.json': 'application/json; charset=utf-8', '.pdf': 'application/pdf', '.svg': 'image/svg+xml',
    '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.gif': 'image/gif',
    '.mp4': 'video/mp4', '.m4v': 'video/mp4', '.webm': 'video/webm', '.mov': 'video/quicktime', '.ogv': 'video/ogg',
    '.woff': 'font/woff', '.woff2': 'font/woff2', '.ttf': 'font/ttf', '.mp3': 'audio/mpeg',
}


def send_response(conn, code, text, content_type, body):
    head = (f'HTTP/1.1 {code} {text}\r\nContent-Type: {content_type}\r\nContent-Length: {len(body)}\r\n'
            'Cache-Control: no-store\r\nConnection: close\r\n\r\n')
    conn.sendall(head.encode('ascii') + body)


def resolve(target):
    """The file a request target names, or None when it leaves the folder."""
    full = os.path.realpath(os.path.join(ROOT, target))
    # Links are resolved first, so a link never leads out of the folder; names
    # are compared exactly, as this system's file names are case-sensitive.
    if full == ROOT or full.startswith(ROOT + os.sep):
        return full
    return None


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(READ_TIMEOUT_S)
        try:
            reader = conn.makefile('rb')
            request_line = reader.readline(65536).decode('ascii', 'replace').rstrip('\r\n')
            if not request_line.strip():
                return
            while True:
                line = reader.readline(65536)
                if not line or line in (b'\r\n', b'\n'):
                    break
            parts = request_line.split(' ')
            target = parts[1] if len(parts) >= 2 else '/'
            target = target.split('?', 1)[0]
            target = urllib.parse.unquote(target.lstrip('/'))
            if target == '':
                target = 'index.html'
            full = resolve(target)
            if full is None:
                send_response(conn, 500, 'Internal Server Error', 'text/plain; charset=utf-8', b'invalid path')
                return
            if os.path.isdir(full):
                full = os.path.join(full, 'index.html')
            if not os.path.isfile(full):
                send_response(conn, 404, 'Not Found', 'text/plain; charset=utf-8', b'Not Found')
                return
            ext = os.path.splitext(full)[1].lower()
            with open(full, 'rb') as f:
                body = f.read()
            send_response(conn, 200, 'OK', TYPES.get(ext, 'application/octet-stream'), body)
        except socket.timeout:
            pass
        except Exception as e:  # the failure's text goes back as the answer
            try:
                send_response(conn, 500, 'Internal Server Error', 'text/plain; charset=utf-8', str(e).encode('utf-8'))
            except OSError:
                pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def open_browser(url):
    try:
        subprocess.Popen(['xdg-open', url], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    except OSError:
        import webbrowser
        webbrowser.open(url)


def main():
    parser = argparse.ArgumentParser(description='Serve this exported 3D flip-book on 127.0.0.1.')
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--no-browser', action='store_true')
    args = parser.parse_args()
    port = args.port if args.port > 0 else free_port()
    with Server(('127.0.0.1', port), Handler) as server:
        prefix = f'http://127.0.0.1:{port}/'
        print(f'3D preview server started: {prefix}', flush=True)
        print('Opening browser. Close this window to stop the local server.', flush=True)
        if not args.no_browser:
            open_browser(prefix)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())

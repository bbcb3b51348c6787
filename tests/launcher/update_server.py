#!/usr/bin/env python3
"""The update check's test server: HTTPS on the loopback addresses only, one
answer (the bytes of BODY_FILE, read at each request) for the release path,
with the status written in status.txt beside BODY_FILE (200 without it),
404 for anything else. Writes its port to PORT_FILE, appends a line to
MARKER after each answer, and stops by itself after LIFETIME seconds.
Usage: update_server.py CERT KEY BODY_FILE PORT_FILE MARKER LIFETIME"""
import http.server
import os
import socket
import ssl
import sys
import threading

cert, key, body_file, port_file, marker, lifetime = sys.argv[1:7]
PATH = "/repos/Corvenal/Hallowmere-3-Vantor/releases/latest"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path != PATH:
            self.send_error(404)
            return
        body = open(body_file, "rb").read()
        status_file = os.path.join(os.path.dirname(body_file), "status.txt")
        status = int(open(status_file).read()) if os.path.exists(status_file) else 200
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        with open(marker, "a") as f:
            f.write(self.headers.get("User-Agent", "") + "\n")

    def finish(self):
        super().finish()
        try:  # a clean TLS close (close_notify) before the socket goes
            self.request.unwrap()
        except (OSError, ValueError):
            pass

    def log_message(self, *args):
        pass


class Server6(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)]
port = servers[0].server_address[1]
try:  # "localhost" may resolve to ::1 first
    servers.append(Server6(("::1", port), Handler))
except OSError:
    pass
for s in servers:
    s.socket = context.wrap_socket(s.socket, server_side=True)
    threading.Thread(target=s.serve_forever, daemon=True).start()
with open(port_file, "w") as f:
    f.write(str(port))
threading.Event().wait(float(lifetime))

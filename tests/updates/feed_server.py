#!/usr/bin/env python3
"""A stand-in update feed for the tests: https on 127.0.0.1 with a throwaway certificate.

Serves the files under --root. The first path segment picks how:
  /plain/<file>            200 with Content-Length
  /chunked/<file>          200 with chunked transfer encoding (no announced length)
  /status/<code>/<file>    that status, with a short body unless the status forbids one
  /redirect/<file>         302 to /plain/<file>
  /gzip/<file>             200 with Content-Length, gzip-compressed when the request accepts gzip, as a
                           server that compresses on the fly answers
Prints the bound port on the first line of standard output, then serves until it is terminated.
"""
import argparse
import gzip
import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        if self.server.request_log:
            with open(self.server.request_log, "a") as log:
                log.write(self.path + "\n")

    def do_GET(self):
        self.log_message("")
        parts = self.path.lstrip("/").split("/")
        try:
            mode = parts[0]
            if mode == "status":
                self.answer_status(int(parts[1]))
            elif mode == "redirect":
                self.send_response(302)
                self.send_header("Location", "/plain/" + "/".join(parts[1:]))
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
            elif mode in ("plain", "chunked", "gzip"):
                self.answer_file(mode, "/".join(parts[1:]))
            else:
                self.answer_status(400)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client hung up once it had read enough
        self.close_connection = True

    def accepts_gzip(self):
        for coding in self.headers.get("Accept-Encoding", "").split(","):
            name, _, parameters = coding.strip().partition(";")
            if name.strip().lower() in ("gzip", "*") and parameters.replace(" ", "") not in ("q=0", "q=0.0"):
                return True
        return False

    def answer_status(self, code):
        body = b"" if code in (204, 304) or code < 200 else b"not here\n"
        self.send_response(code)
        if body:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def answer_file(self, mode, name):
        path = os.path.join(self.server.root, name)
        if not os.path.isfile(path):
            return self.answer_status(404)
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        if mode == "gzip" and self.accepts_gzip():
            body = gzip.compress(body)
            self.send_header("Content-Encoding", "gzip")
            mode = "plain"
        if mode in ("plain", "gzip"):
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(body), 4096):
                chunk = body[at:at + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--request-log")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.request_log = args.request_log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

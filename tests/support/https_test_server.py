#!/usr/bin/env python3
"""A small HTTPS server for tests, on loopback only, answering from a table of routes.

    https_test_server.py --cert C --key K --routes ROUTES.json --port-file F [--port P] [--log LOG]
    https_test_server.py --plain --routes ROUTES.json --port-file F [--port P] [--log LOG]

--plain serves plain HTTP, for tests that show that nothing is asked over it.

The port it listens on (P, or one chosen by the system when P is 0 or not given) is written to F once it
accepts connections. ROUTES maps a path
(without the query) to an answer:
    {"status": 200, "reason": "OK", "reason_hex": "e280ae", "headers": {"Content-Length": "12"}, "body": "text",
     "body_file": "/path", "body_hex": "efbbbf7b7d", "stall_s": 30, "chunk": 65536, "drip_s": 0.5,
     "no_length": true}
"reason_hex" gives the reason phrase as raw bytes (any, UTF-8 or not) in place of "reason";
"body", "body_file" and "body_hex" give the body; "stall_s" waits that long before answering; "drip_s" waits
that long before each chunk after the first, and stops quietly when the client has gone; "no_length"
sends no Content-Length (the body ends with the connection). A path not in the table gets 404. ROUTES is read
anew for every request, so a test may change it while the server runs. Every request is appended to LOG as
one JSON line: {"path": ..., "query": ..., "headers": {...}}.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--routes", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if args.log:
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write(json.dumps({"path": url.path, "query": url.query,
                                          "headers": dict(self.headers.items())}) + "\n")
            with open(args.routes, encoding="utf-8") as routes_file:
                routes = json.load(routes_file)
            route = routes.get(url.path, {"status": 404, "body": "not found"})
            if route.get("stall_s"):
                time.sleep(route["stall_s"])
            if "body_file" in route:
                with open(route["body_file"], "rb") as body_file:
                    body = body_file.read()
            elif "body_hex" in route:
                body = bytes.fromhex(route["body_hex"])
            else:
                body = route.get("body", "").encode("utf-8")
            status = route.get("status", 200)
            reason = route.get("reason")
            if "reason_hex" in route:
                # The status line goes out as Latin-1: these characters are the bytes themselves.
                reason = bytes.fromhex(route["reason_hex"]).decode("latin-1")
            self.send_response(status, reason)
            headers = route.get("headers", {})
            for name, value in headers.items():
                self.send_header(name, value)
            if route.get("no_length"):
                self.send_header("Connection", "close")
                self.close_connection = True
            elif not any(name.lower() == "content-length" for name in headers):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            chunk = route.get("chunk", 65536)
            for start in range(0, len(body), chunk):
                if start > 0 and route.get("drip_s"):
                    time.sleep(route["drip_s"])
                try:
                    self.wfile.write(body[start:start + chunk])
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    return

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w", encoding="utf-8") as port_file:
        port_file.write(str(server.server_address[1]))
    os.replace(temporary, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

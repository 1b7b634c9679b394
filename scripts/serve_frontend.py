#!/usr/bin/env python3
"""Serves the example front end as its development server would: every page path that is not a
file ("/halvane/workspace", "/desktop?skill=x") gets index.html.

Usage: serve_frontend.py [--port 3000] [--root examples/frontend] [--ready-file PATH]
"""
import argparse
import functools
import io
import http.server
import socket
import sys
import threading
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


class FrontendHandler(http.server.SimpleHTTPRequestHandler):
    """Static files with the single-page fallback. `inject_first` goes right after index.html's
    <head>, `inject` right before its </head>."""

    inject_first = ""
    inject = ""
    on_request = None

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def send_head(self):
        path = self.translate_path(self.path)
        if self.on_request:
            self.on_request(self.path)
        if not Path(path).is_file() or self.path.split("?")[0] in ("/", "/index.html"):
            return self.send_index()
        return super().send_head()

    def send_index(self):
        body = (Path(self.directory) / "index.html").read_text(encoding="utf-8")
        body = body.replace("<head>", "<head>" + self.inject_first, 1)
        body = body.replace("</head>", self.inject + "</head>", 1)
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        return io.BytesIO(data)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A page that goes away mid-answer (the window closed) is not an error of the server.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class Server6(Server):
    address_family = socket.AF_INET6


def serve(port, root, handler=FrontendHandler):
    """Starts serving on 127.0.0.1 and, where the system has it, [::1]. Returns the servers."""
    bound = functools.partial(handler, directory=str(root))
    servers = [Server(("127.0.0.1", port), bound)]
    try:
        servers.append(Server6(("::1", port), bound))
    except OSError:
        pass
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    return servers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=3000)
    parser.add_argument("--root", default=str(ROOT / "examples" / "frontend"))
    parser.add_argument("--ready-file", help="written once the main page's script was served")
    args = parser.parse_args()

    class Handler(FrontendHandler):
        pass

    if args.ready_file:
        def on_request(path, ready=Path(args.ready_file)):
            if path.startswith("/app.js"):
                ready.write_text("served\n")
        Handler.on_request = staticmethod(on_request)
    try:
        serve(args.port, args.root, Handler)
    except OSError as error:
        print(f"serve_frontend: cannot listen on port {args.port}: {error}", file=sys.stderr)
        return 1
    print(f"serving {args.root} on http://localhost:{args.port}/", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())

"""How the small loopback doubles run: announce the port, serve until asked
to stop or until the test program that started them has gone."""

import argparse
import os
import threading
import time
from http.server import ThreadingHTTPServer


def watch_parent(srv):
    """Stops the server when the process that started it has ended."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(1)
        srv.shutdown()
    threading.Thread(target=watch, daemon=True).start()


def serve(srv):
    """Prints the listening line the fixtures wait for, then serves."""
    print("sim: listening on 127.0.0.1:%d" % srv.server_address[1], flush=True)
    watch_parent(srv)
    try:
        srv.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    return 0


def run_http_double(prog, argv, make_handler, state):
    """The usual start of an HTTP double: `--port` (0 for any free one),
    then serve the handler made for `state` on loopback."""
    ap = argparse.ArgumentParser(prog=prog)
    ap.add_argument("--port", type=int, default=0)
    a = ap.parse_args(argv)
    srv = ThreadingHTTPServer(("127.0.0.1", a.port), make_handler(state))
    srv.daemon_threads = True
    return serve(srv)

"""scripts/install-node-programs.py against a loopback stand-in of the
publishers' release servers. The stand-in speaks HTTPS with a test CA that
the installer is told to trust through SSL_CERT_FILE (as OpenSSL reads it),
so the installer keeps its https-only rule in the tests too. The archives
hold small shell scripts in place of ravend and ipfs that print a version.
"""

import contextlib
import gzip
import hashlib
import importlib.util
import io
import os
import socket
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
import unittest.mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "install-node-programs.py")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from simnode.tls import TlsHandler, TlsServer, make_certificates  # noqa: E402

_spec = importlib.util.spec_from_file_location("install_node_programs", SCRIPT)
installer = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(installer)

RAVEN_TOP = "raven-4.6.1-7864c39c2"
KUBO_NAME = "kubo_v0.43.1_linux-amd64.tar.gz"


def program_text(version_arg, line):
    return ('#!/bin/sh\n[ "$1" = "%s" ] || exit 2\necho "%s"\n' % (version_arg, line)).encode()


RAVEND_OK = program_text("-version", "Raven Core Daemon version v4.6.1.0-7864c39c2")
IPFS_OK = program_text("version", "ipfs version 0.43.1")


def tar_gz(members):
    """members: (name, bytes) for files, (name, None, target) for symlinks."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as tar:
        for m in members:
            info = tarfile.TarInfo(m[0])
            if m[1] is None:
                info.type, info.linkname = tarfile.SYMTYPE, m[2]
                tar.addfile(info)
            else:
                info.size, info.mode = len(m[1]), 0o755
                tar.addfile(info, io.BytesIO(m[1]))
    # No time in the gzip header: the same members give the same bytes
    # whatever second it is, so a hash taken of one copy fits another.
    return gzip.compress(buf.getvalue(), mtime=0)


def raven_archive(ravend=RAVEND_OK):
    members = [(RAVEN_TOP + "/bin/raven-cli", b"#!/bin/sh\n"), (RAVEN_TOP + "/README.md", b"raven\n")]
    if ravend is not None:
        members.append((RAVEN_TOP + "/bin/ravend", ravend))
    return tar_gz(members)


def kubo_archive(ipfs=IPFS_OK):
    return tar_gz([("kubo/install.sh", b"#!/bin/sh\n"), ("kubo/ipfs", ipfs)])


def sha512_line(data, name=KUBO_NAME):
    return ("%s  %s\n" % (hashlib.sha512(data).hexdigest(), name)).encode()


class ReleaseServer:
    """Serves set paths: bytes, or ("redirect", location); logs each path."""

    def __init__(self, folder):
        ca, cert, key = make_certificates(folder, ["localhost"], "release stand-in")
        self.ca = ca
        self.paths = {}
        self.requests = []
        server = self

        class Handler(TlsHandler):
            def do_GET(self):
                server.requests.append(self.path)
                entry = server.paths.get(self.path)
                if isinstance(entry, tuple):
                    self.send_response(302)
                    self.send_header("Location", entry[1])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = entry if entry is not None else b"not here\n"
                self.send_response(200 if entry is not None else 404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd = TlsServer(("127.0.0.1", 0), Handler)
        self.httpd.context = context
        self.base = "https://localhost:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class NodeProgramsInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.TemporaryDirectory()
        cls.server = ReleaseServer(cls.certs.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.certs.cleanup()

    def setUp(self):
        self.fresh()

    def tearDown(self):
        self.tmp.cleanup()

    def fresh(self):
        """A new home and release state (also between the cases of a table)."""
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "home")
        self.path_dir = os.path.join(self.tmp.name, "bin")
        os.makedirs(self.home)
        os.makedirs(self.path_dir)
        self.folder = os.path.join(self.home, ".local", "Dorod", "daemon")
        self.server.requests.clear()
        self.server.paths = {}
        # GitHub answers a release download with a redirect to its store.
        self.publish_raven(raven_archive())
        self.publish_kubo(kubo_archive())
        self.settings = {}
        self.skip_if_installed_elsewhere()

    def publish_raven(self, data):
        self.server.paths["/download/v4.6.1/raven.tar.gz"] = ("redirect", "/objects/raven")
        self.server.paths["/objects/raven"] = data

    def publish_kubo(self, data, sums=None):
        self.server.paths["/kubo/v0.43.1/" + KUBO_NAME] = data
        self.server.paths["/kubo/v0.43.1/" + KUBO_NAME + ".sha512"] = sums if sums is not None else sha512_line(data)

    def env(self):
        e = {
            "HOME": self.home,
            "PATH": self.path_dir + ":/usr/bin:/bin",
            "SSL_CERT_FILE": self.server.ca,
            "QS_RAVEND_URL": self.server.base + "/download/v4.6.1/raven.tar.gz",
            "QS_IPFS_URL": self.server.base + "/kubo/v0.43.1/" + KUBO_NAME,
            "QS_FETCH_CONNECT_LIMIT": "2",
        }
        e.update(self.settings)
        return e

    def run_installer(self):
        """The script as make run starts it: its own process and exit status."""
        return subprocess.run([sys.executable, SCRIPT], env=self.env(), capture_output=True, text=True, timeout=120)

    def run_in_process(self):
        """The same run inside this process (a Python start is slow on a busy
        machine): main() under this test's environment."""
        out, err = io.StringIO(), io.StringIO()
        with unittest.mock.patch.dict(os.environ, self.env(), clear=True), \
                contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = installer.main()
        return subprocess.CompletedProcess([SCRIPT], code, out.getvalue(), err.getvalue())

    def skip_if_installed_elsewhere(self):
        with unittest.mock.patch.dict(os.environ, self.env(), clear=True):
            for name in ("ravend", "ipfs"):
                found = installer.already_there(name)
                if found and not found.startswith(self.tmp.name):
                    self.skipTest("%s is installed on this computer (%s)" % (name, found))

    def installed(self):
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    def test_good_archives_install_both_checked_and_a_second_run_fetches_nothing(self):
        r = self.run_installer()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(self.installed(), ["ipfs", "ravend"])
        for name, arg, says in (("ravend", "-version", "v4.6.1.0"), ("ipfs", "version", "0.43.1")):
            p = os.path.join(self.folder, name)
            self.assertTrue(os.access(p, os.X_OK), name)
            self.assertIn(says, subprocess.run([p, arg], capture_output=True, text=True).stdout)
        # Progress shown, the checksum read beside kubo's archive.
        self.assertIn("ravend 4.6.1: ", r.stderr)
        self.assertIn("(100%)", r.stderr)
        self.assertIn("/kubo/v0.43.1/%s.sha512" % KUBO_NAME, self.server.requests)

        self.server.requests.clear()
        again = self.run_in_process()
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertEqual(self.server.requests, [])

    def test_a_program_already_on_the_path_is_not_fetched(self):
        for name in ("ravend", "ipfs"):
            p = os.path.join(self.path_dir, name)
            with open(p, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(p, 0o755)
        r = self.run_in_process()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(self.server.requests, [])
        self.assertEqual(self.installed(), [])

    def test_an_archive_failing_a_check_installs_nothing(self):
        good_kubo = kubo_archive()
        cases = [
            # (what, change, the program left out, a word of the reason)
            ("wrong published checksum", lambda: self.publish_kubo(good_kubo, sha512_line(b"other bytes")),
             "ipfs", "SHA512"),
            ("no checksum published", lambda: self.publish_kubo(good_kubo, b""), "ipfs", "checksum"),
            ("archive without the program",
             lambda: self.publish_kubo(tar_gz([("kubo/install.sh", b"#!/bin/sh\n")])), "ipfs", "no ipfs"),
            ("ravend missing from the archive", lambda: self.publish_raven(raven_archive(ravend=None)),
             "ravend", "no ravend"),
            ("ravend as a link", lambda: self.publish_raven(
                tar_gz([(RAVEN_TOP + "/bin/ravend", None, "/bin/sh")])), "ravend", "no ravend"),
            ("another ravend version", lambda: self.publish_raven(
                raven_archive(program_text("-version", "Raven Core Daemon version v4.8.0.0-9a43e3e71"))),
             "ravend", "not version 4.6.1"),
            ("a version that only starts alike", lambda: self.publish_raven(
                raven_archive(program_text("-version", "Raven Core Daemon version v4.6.10.0"))),
             "ravend", "not version 4.6.1"),
            ("not a gzip archive", lambda: self.publish_raven(b"<html>rate limited</html>"),
             "ravend", "cannot be read"),
            ("pinned SHA-256 differs", lambda: self.settings.update(QS_RAVEND_SHA256="00" * 32),
             "ravend", "SHA256"),
            ("an address that is not https", lambda: self.settings.update(
                QS_RAVEND_URL=self.server.base.replace("https:", "http:") + "/objects/raven"),
             "ravend", "not an https address"),
            ("a redirect away from https",
             lambda: self.server.paths.update({"/download/v4.6.1/raven.tar.gz": ("redirect", "http://127.0.0.1:9/x")}),
             "ravend", "redirected away from https"),
        ]
        for what, change, left_out, reason in cases:
            with self.subTest(what):
                self.tmp.cleanup()
                self.fresh()
                change()
                r = self.run_in_process()
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                other = "ipfs" if left_out == "ravend" else "ravend"
                self.assertEqual(self.installed(), [other], r.stdout + r.stderr)
                lines = r.stdout.strip().splitlines()
                self.assertTrue(lines[-1].startswith(left_out + " not installed ("), r.stdout)
                self.assertIn(reason, lines[-1])
                self.assertIn('"Getting the node and IPFS"', lines[-1])

    def test_an_archive_chosen_by_hand_is_checked_and_put_in_place(self):
        def from_file(data, name="chosen.tar.gz"):
            path = os.path.join(self.tmp.name, name)
            with open(path, "wb") as f:
                f.write(data)
            out = io.StringIO()
            with unittest.mock.patch.dict(os.environ, self.env(), clear=True), contextlib.redirect_stdout(out):
                code = installer.install_from_file(path)
            return code, out.getvalue()

        refused = [
            ("not an archive", b"<html>not found</html>", "cannot be read"),
            ("neither program", tar_gz([("notes/readme.txt", b"hi\n")]), "neither ravend nor ipfs"),
            ("another version", raven_archive(program_text("-version", "Raven Core Daemon version v4.8.0.0")),
             "not version 4.6.1"),
        ]
        for what, data, reason in refused:
            with self.subTest(what):
                code, said = from_file(data)
                self.assertEqual(code, 1, said)
                self.assertIn(reason, said)
                self.assertEqual(self.installed(), [])
        code, said = from_file(kubo_archive())
        self.assertEqual(code, 0, said)
        code, said = from_file(raven_archive())
        self.assertEqual((code, said.strip()), (0, "installed ravend 4.6.1: " + os.path.join(self.folder, "ravend")))
        self.assertEqual(self.installed(), ["ipfs", "ravend"])
        self.assertEqual(self.server.requests, [])

    def test_pinned_sha256_that_matches_installs(self):
        self.settings["QS_RAVEND_SHA256"] = hashlib.sha256(raven_archive()).hexdigest().upper()
        r = self.run_in_process()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(self.installed(), ["ipfs", "ravend"])

    def test_no_connection_gives_up_quickly_in_one_line(self):
        # One address refuses the connection; the other takes it but never
        # answers (a listener that does not accept).
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        closed_port = closed.getsockname()[1]
        closed.close()
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        self.settings.update(QS_RAVEND_URL="https://localhost:%d/raven.tar.gz" % closed_port,
                             QS_IPFS_URL="https://localhost:%d/%s" % (silent.getsockname()[1], KUBO_NAME),
                             QS_FETCH_CONNECT_LIMIT="1")
        started = time.monotonic()
        r = self.run_installer()
        self.assertLess(time.monotonic() - started, 30)
        # Only downloads that could not be made: the connection is to blame.
        self.assertEqual(r.returncode, 2)
        self.assertEqual(len(r.stdout.strip().splitlines()), 1, r.stdout)
        self.assertTrue(r.stdout.startswith("ravend and ipfs not installed (ravend: no connection to localhost"),
                        r.stdout)
        self.assertEqual(self.installed(), [])


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Gets the Ravencoin node (`ravend`) and the IPFS daemon (`ipfs`, kubo) when
this computer has neither, from their publishers' release addresses over
HTTPS, into the program's own install folder ~/.local/Dorod/daemon (one of
the places the program looks for them).

Nothing is unpacked until the archive passes its checks: the checksum its
publisher gives (kubo's `.sha512` beside the archive; Ravencoin's release
page lists its hashes only in its notes, so a SHA-256 is checked when one is
set), and the program itself in the archive. The program is then unpacked
beside its place and must name the expected version before it is moved in.
An archive that fails a check installs nothing.

Settings (environment variables):
  QS_RAVEND_URL           the ravend release archive (https only)
  QS_RAVEND_SHA256        the archive's SHA-256 when known; empty: not checked
  QS_IPFS_URL             the kubo release archive (https only); its checksum
                          is read from the same address with ".sha512" added
  QS_PROGRAMS_DIR         the install folder (default ~/.local/Dorod/daemon)
  QS_FETCH_CONNECT_LIMIT  seconds a connection or a stalled read may take (5)
Certificates are checked against the system's store (SSL_CERT_FILE names
another, as OpenSSL reads it).

With `--from-file ARCHIVE` it installs from an archive the owner downloaded
by hand instead: the program the archive holds (ravend or ipfs) goes through
the same checks (the pinned SHA-256 for ravend when one is set, the program
in the archive, unpacked beside its place, its version) and is moved in;
nothing is fetched. Exit status 0 when it was installed, 1 when the file is
not one of the two archives or a check failed.

Exit status 0 when both programs are there afterwards, else, after one line
that says what is missing and where the README tells how to install it, 2
when every failure was a download that could not be made (no connection, an
error status, a stalled read) and 1 when a check failed or the folder could
not be written.
"""

import hashlib
import os
import re
import shutil
import ssl
import subprocess
import sys
import tarfile
import tempfile
import urllib.error
import urllib.parse
import urllib.request

RAVEND_VERSION = "4.6.1"
KUBO_VERSION = "0.43.1"
RAVEND_URL = ("https://github.com/RavenProject/Ravencoin/releases/download/v4.6.1/"
              "raven-4.6.1-7864c39c2-x86_64-linux-gnu.tar.gz")
KUBO_URL = "https://dist.ipfs.tech/kubo/v%s/kubo_v%s_linux-amd64.tar.gz" % (KUBO_VERSION, KUBO_VERSION)

# The same install folders, in the same order, as the program's own search.
SEARCH_FOLDERS = ("Dorod", "DorodCore", "Dorod Core", "Ravencoin", "Ravencoin Core", "DorodCoin")

MAX_ARCHIVE = 1 << 30
MAX_PROGRAM = 512 << 20
README_POINTER = 'see the README, "Getting the node and IPFS"'


class Refused(Exception):
    """A check failed or the download could not be made: nothing installed."""


class NotFetched(Refused):
    """The download could not be made: the connection, not the file."""


PROGRAMS = [
    {
        "name": "ravend",
        "url_setting": "QS_RAVEND_URL",
        "default_url": RAVEND_URL,
        # raven-<version>-<commit>/bin/ravend
        "member": re.compile(r"^[^/]+/bin/ravend$"),
        "version_args": ["-version"],
        "version": RAVEND_VERSION,
    },
    {
        "name": "ipfs",
        "url_setting": "QS_IPFS_URL",
        "default_url": KUBO_URL,
        "member": re.compile(r"^kubo/ipfs$"),
        "version_args": ["version"],
        "version": KUBO_VERSION,
    },
]


def programs_dir():
    d = os.environ.get("QS_PROGRAMS_DIR", "").strip()
    return d or os.path.join(os.path.expanduser("~"), ".local", "Dorod", "daemon")


def connect_limit():
    try:
        return max(0.5, float(os.environ.get("QS_FETCH_CONNECT_LIMIT", "5")))
    except ValueError:
        return 5.0


def already_there(name):
    """The program where the program's search would find it, or None."""
    for base in ("/usr/local", "/usr", "/opt", os.path.join(os.path.expanduser("~"), ".local")):
        for folder in SEARCH_FOLDERS:
            for sub in ("daemon", "", "bin"):
                p = os.path.join(base, folder, sub, name)
                if os.path.isfile(p):
                    return p
    return shutil.which(name)


class HttpsOnlyRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        if urllib.parse.urlsplit(newurl).scheme != "https":
            raise Refused("redirected away from https (%s)" % newurl)
        return super().redirect_request(req, fp, code, msg, headers, newurl)


def opener():
    context = ssl.create_default_context()
    return urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), HttpsOnlyRedirects())


def fetch(url, out, label=None, limit=MAX_ARCHIVE):
    """Writes the body at `url` to the file object `out`; shows progress when
    a label is given."""
    if urllib.parse.urlsplit(url).scheme != "https":
        raise Refused("not an https address: %s" % url)
    try:
        with opener().open(url, timeout=connect_limit()) as answer:
            total = int(answer.headers.get("Content-Length") or 0)
            if total > limit:
                raise Refused("%s is larger than %d bytes" % (url, limit))
            got, shown = 0, -1
            while True:
                chunk = answer.read(1 << 16)
                if not chunk:
                    break
                got += len(chunk)
                if got > limit:
                    raise Refused("%s is larger than %d bytes" % (url, limit))
                out.write(chunk)
                if label:
                    shown = progress(label, got, total, shown)
            if label:
                progress(label, got, total, shown, done=True)
    except urllib.error.HTTPError as e:
        raise NotFetched("%s answered %d" % (url, e.code)) from None
    except urllib.error.URLError as e:
        raise NotFetched("no connection to %s (%s)" % (urllib.parse.urlsplit(url).hostname, e.reason)) from None
    except (OSError, ssl.SSLError) as e:
        raise NotFetched("download of %s failed (%s)" % (url, e)) from None


def progress(label, got, total, shown, done=False):
    """A rewritten line on a terminal; on a log, a line each tenth (or 10 MB)."""
    if total:
        tenth = got * 10 // total
        text = "%s: %.1f of %.1f MB (%d%%)" % (label, got / 1e6, total / 1e6, got * 100 // total)
    else:
        tenth = got // 10_000_000
        text = "%s: %.1f MB" % (label, got / 1e6)
    if sys.stderr.isatty():
        sys.stderr.write("\r" + text + ("\n" if done else ""))
    elif tenth != shown or (done and not total):
        sys.stderr.write(text + "\n")
    sys.stderr.flush()
    return tenth


def published_sha512(url):
    """The digest in kubo's "<hex>  <file name>" line beside the archive."""
    with tempfile.TemporaryFile() as f:
        fetch(url + ".sha512", f, limit=4096)
        f.seek(0)
        text = f.read().decode("ascii", "replace")
    name = os.path.basename(urllib.parse.urlsplit(url).path)
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 1 and re.fullmatch(r"[0-9a-fA-F]{128}", parts[0]):
            if len(parts) == 1 or parts[1].lstrip("*") == name:
                return parts[0].lower()
    raise Refused("the published checksum of %s could not be read" % name)


def check_digest(path, algorithm, expected, what):
    h = hashlib.new(algorithm)
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    if h.hexdigest() != expected.lower():
        raise Refused("%s of %s does not match: got %s" % (algorithm.upper(), what, h.hexdigest()))


def program_member(archive, pattern, name):
    """The regular file of the program in the archive (checked, not unpacked)."""
    try:
        with tarfile.open(archive, "r:gz") as tar:
            found = [m for m in tar.getmembers() if pattern.match(m.name)]
    except (tarfile.TarError, OSError, EOFError) as e:
        raise Refused("the archive of %s cannot be read (%s)" % (name, e)) from None
    if len(found) != 1 or not found[0].isreg():
        raise Refused("the archive holds no %s program" % name)
    if found[0].size > MAX_PROGRAM:
        raise Refused("the %s program in the archive is too large" % name)
    return found[0].name


def unpack_member(archive, member, dest):
    if os.path.lexists(dest):
        os.unlink(dest)
    with tarfile.open(archive, "r:gz") as tar:
        src = tar.extractfile(member)
        fd = os.open(dest, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o700)
        with os.fdopen(fd, "wb") as out:
            shutil.copyfileobj(src, out)
            out.flush()
            os.fsync(out.fileno())
    os.chmod(dest, 0o755)


def names_version(text, version):
    return re.search(r"(?<![0-9.])v?%s(?![0-9])" % re.escape(version), text) is not None


def check_version(path, program):
    try:
        r = subprocess.run([path] + program["version_args"], stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Refused("the unpacked %s did not run (%s)" % (program["name"], e)) from None
    said = r.stdout.decode("utf-8", "replace")
    if not names_version(said, program["version"]):
        first = said.strip().splitlines()[0] if said.strip() else "nothing"
        raise Refused("the unpacked %s is not version %s (it says: %s)" % (program["name"], program["version"], first))


def install(program, folder):
    name = program["name"]
    url = os.environ.get(program["url_setting"], "").strip() or program["default_url"]
    with tempfile.TemporaryDirectory(prefix="%s-download-" % name) as work:
        archive = os.path.join(work, "archive.tar.gz")
        with open(archive, "wb") as f:
            fetch(url, f, label="%s %s" % (name, program["version"]))
        if name == "ipfs":
            check_digest(archive, "sha512", published_sha512(url), os.path.basename(url))
        elif os.environ.get("QS_RAVEND_SHA256", "").strip():
            check_digest(archive, "sha256", os.environ["QS_RAVEND_SHA256"].strip(), os.path.basename(url))
        return put_in_place(archive, program, folder)


def put_in_place(archive, program, folder):
    """The program of a checked archive unpacked beside its place (the same
    file system, and not a temporary folder that may forbid running
    programs), moved in once it names its version."""
    name = program["name"]
    member = program_member(archive, program["member"], name)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    staged = os.path.join(folder, ".%s-%d.new" % (name, os.getpid()))
    try:
        unpack_member(archive, member, staged)
        check_version(staged, program)
        target = os.path.join(folder, name)
        os.replace(staged, target)
    finally:
        if os.path.lexists(staged):
            os.unlink(staged)
    return target


def program_of_archive(archive):
    """The program whose member the archive holds, or Refused."""
    try:
        with tarfile.open(archive, "r:gz") as tar:
            names = tar.getnames()
    except (tarfile.TarError, OSError, EOFError) as e:
        raise Refused("%s cannot be read as a .tar.gz archive (%s)" % (archive, e)) from None
    for program in PROGRAMS:
        if any(program["member"].match(n) for n in names):
            return program
    raise Refused("%s holds neither ravend nor ipfs" % archive)


def install_from_file(archive):
    """The archive the owner downloaded, put in place after the checks."""
    try:
        program = program_of_archive(archive)
        if program["name"] == "ravend" and os.environ.get("QS_RAVEND_SHA256", "").strip():
            check_digest(archive, "sha256", os.environ["QS_RAVEND_SHA256"].strip(), os.path.basename(archive))
        target = put_in_place(archive, program, programs_dir())
    except Refused as e:
        print("not installed from %s: %s" % (archive, e), flush=True)
        return 1
    except OSError as e:
        print("not installed from %s: could not write %s (%s)" % (archive, programs_dir(), e.strerror or e), flush=True)
        return 1
    print("installed %s %s: %s" % (program["name"], program["version"], target), flush=True)
    return 0


def main():
    folder = programs_dir()
    missing = []
    for program in PROGRAMS:
        if already_there(program["name"]):
            continue
        try:
            target = install(program, folder)
            print("installed %s %s: %s" % (program["name"], program["version"], target), flush=True)
        except Refused as e:
            missing.append((program["name"], str(e), isinstance(e, NotFetched)))
        except OSError as e:
            missing.append((program["name"], "could not write %s (%s)" % (folder, e.strerror or e), False))
    if not missing:
        return 0
    names = " and ".join(n for n, _, _ in missing)
    reasons = "; ".join("%s: %s" % (n, why) for n, why, _ in missing)
    print("%s not installed (%s); the program starts without %s, %s." %
          (names, reasons, "them" if len(missing) > 1 else "it", README_POINTER), flush=True)
    return 2 if all(not_fetched for _, _, not_fetched in missing) else 1


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--from-file":
        sys.exit(install_from_file(sys.argv[2]))
    sys.exit(main())

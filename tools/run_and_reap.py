#!/usr/bin/env python3
"""Runs a command as the reaper of every process it leaves behind.

    tools/run_and_reap.py <command> [<argument>...]

The test run starts processes that outlive their starter on purpose (the
shared browser of the browser suites) or by mistake (a double a failed test
left running). Adopted here instead of by init, each is waited for, so its
CPU time counts in this process's children and in what `time` prints of the
run. Once the command has ended, what is left gets 30 s to end by itself
(the shared browser ends once the test run that started it is gone), then
SIGTERM, then SIGKILL. Exits with the command's status.
"""
import ctypes
import os
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
GRACE_S = 30
TERM_S = 5


def children():
    """The processes whose parent is this one."""
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The name in parentheses may hold spaces: the fields after its end.
        fields = stat[stat.rfind(b")") + 2:].split()
        if len(fields) > 1 and int(fields[1]) == me:
            found.append(int(entry))
    return found


def reap(until):
    """Waits for adopted processes until none is left or `until` passes."""
    while time.monotonic() < until:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return True
        if pid == 0:
            time.sleep(0.1)
    return not children()


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("run_and_reap: no subreaper here; running the command alone", file=sys.stderr)
        os.execvp(argv[0], argv)
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        except OSError as e:
            print(f"run_and_reap: {argv[0]}: {e.strerror}", file=sys.stderr)
            os._exit(127)
    # A terminal's interrupt reaches the command itself; a stop asked of this
    # process is passed on.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, lambda *_: os.kill(pid, signal.SIGTERM))
    status = None
    while status is None:
        try:
            done, code = os.waitpid(-1, 0)
        except InterruptedError:
            continue
        if done == pid:
            status = os.waitstatus_to_exitcode(code)
    if not reap(time.monotonic() + GRACE_S):
        for left in children():
            try:
                os.kill(left, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if not reap(time.monotonic() + TERM_S):
            for left in children():
                try:
                    os.kill(left, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            reap(time.monotonic() + TERM_S)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

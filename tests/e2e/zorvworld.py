"""What the end-to-end scripts and the load run share: failing a check, child processes, free ports
and files of the world they build for the executable."""

import os
import signal
import socket
import stat
import subprocess
import sys
import traceback


def fail(message):
    raise AssertionError(message)


def check(condition, message):
    if not condition:
        fail(message)


def stop(process, timeout=10):
    """SIGTERM, then SIGKILL; returns the exit status."""
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.kill(process.pid, signal.SIGKILL)
            process.wait()
    return process.returncode


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def process_state(pid):
    """(state letter, parent pid) of a process, or (None, None) when there is no such process."""
    try:
        fields = read(f"/proc/{pid}/stat").rsplit(")", 1)[1].split()
    except FileNotFoundError:
        return None, None
    return fields[0], int(fields[1])


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def run_main(main, name):
    """Runs a script's main: a failed check ends it with one line, anything else with its traceback."""
    try:
        main()
    except AssertionError as error:
        print(name + ": FAILED: " + str(error), file=sys.stderr)
        sys.exit(1)
    except Exception:
        traceback.print_exc()
        sys.exit(1)

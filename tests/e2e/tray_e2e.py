#!/usr/bin/python3
"""The tray icon under a real X server: a click on it opens the popover next to it.

Starts its own Xvfb, a tray host (trayer) on it and the built ZORV in a temporary HOME with its own
ports; finds the icon inside the tray host, clicks it with xdotool and checks that the popover window
appears beside the icon, then that a second click closes it. Every process it starts it stops by
process id.

    tray_e2e.py PATH-OF-THE-BUILT-ZORV
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from zorvworld import fail, free_port, stop

started = []


def wait_for(what, condition, timeout=45.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def xdotool(env, *args):
    result = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=10)
    return result.stdout.strip() if result.returncode == 0 else ""


def geometry(env, window):
    """(x, y, width, height) of a window, or None."""
    out = xdotool(env, "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    try:
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    except KeyError:
        return None


def visible_windows(env, name):
    out = xdotool(env, "search", "--onlyvisible", "--name", "^" + name + "$")
    return [w for w in out.split() if w]


def main():
    zorv = os.path.realpath(sys.argv[1])
    for tool in ("Xvfb", "trayer", "xdotool"):
        if not shutil.which(tool):
            fail(tool + " is missing (scripts/install-deps installs it)")

    home = tempfile.mkdtemp(prefix="zorv-tray-")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "WAYLAND_", "QT_", "XDG_"))}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    # No session bus: Qt then embeds the icon in the X tray rather than asking for a D-Bus one.
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    support = os.path.join(env["XDG_DATA_HOME"], "ZORV")
    os.makedirs(support, mode=0o700)
    with open(os.path.join(support, "config.json"), "w") as f:
        json.dump({"port": free_port(), "admin_port": free_port(), "admin_api": True}, f)

    try:
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        if not display:
            fail("Xvfb did not start")
        env["DISPLAY"] = ":" + display

        trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                   "--height", "28", "--SetDockType", "true", "--expand", "true"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(trayer)
        wait_for("the tray host", lambda: xdotool(env, "search", "--class", "trayer"))

        log = open(os.path.join(home, "zorv.log"), "w")
        app = subprocess.Popen([zorv], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=home)
        started.append(app)

        # The icon is embedded when trayer's panel (28 high, at the top edge) has grown to hold it.
        def icon_area():
            for window in xdotool(env, "search", "--class", "trayer").split():
                box = geometry(env, window)
                if box and box[1] == 0 and box[3] == 28 and box[2] >= 16:
                    return box
            return None

        box = wait_for("the icon in the tray", icon_area)
        time.sleep(0.5)
        if app.poll() is not None:
            fail("ZORV exited: " + open(log.name).read())
        if visible_windows(env, "ZORV"):
            fail("a ZORV window is open before the click")
        icon_x = box[0] + box[2] // 2
        icon_y = box[1] + box[3] // 2
        xdotool(env, "mousemove", str(icon_x), str(icon_y), "click", "1")

        # On a busy machine the icon may take the first click before it handles clicks; try once more.
        try:
            popover = wait_for("the popover", lambda: (visible_windows(env, "ZORV") or [None])[0], timeout=10.0)
        except AssertionError:
            xdotool(env, "mousemove", str(icon_x), str(icon_y), "click", "1")
            popover = wait_for("the popover", lambda: (visible_windows(env, "ZORV") or [None])[0])
        px, py, pw, ph = wait_for("the popover's place", lambda: geometry(env, popover))
        if pw != 404:
            fail("popover is %d wide" % pw)
        # Below the icon (the tray is at the top), within the screen, and reaching over the icon's column.
        if not (box[1] + box[3] <= py <= box[1] + box[3] + 40):
            fail("popover at y=%d, icon bottom at %d" % (py, box[1] + box[3]))
        if not (px <= icon_x <= px + pw) and not (px + pw == 1280):
            fail("popover x=%d..%d does not reach the icon at x=%d" % (px, px + pw, icon_x))
        if px < 0 or px + pw > 1280 or py + ph > 800:
            fail("popover leaves the screen: %s" % ((px, py, pw, ph),))

        # A second click on the icon closes it again.
        time.sleep(0.5)
        xdotool(env, "mousemove", str(icon_x), str(icon_y), "click", "1")
        wait_for("the popover to close", lambda: not visible_windows(env, "ZORV"))
        print("tray: popover opened at %d,%d (%dx%d) under the icon at %d,%d and closed again"
              % (px, py, pw, ph, icon_x, icon_y))

        # SIGTERM quits as the Quit button does, ending the children of runs in progress on the way,
        # rather than by the signal's default action.
        os.kill(app.pid, signal.SIGTERM)
        try:
            status = app.wait(10)
        except subprocess.TimeoutExpired:
            fail("ZORV did not quit on SIGTERM")
        if status != 0:
            fail("ZORV ended with status %d on SIGTERM" % status)
        print("1 passed, 0 failed")
    finally:
        for process in reversed(started):
            stop(process)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as error:
        print("tray e2e failed:", error, file=sys.stderr)
        sys.exit(1)

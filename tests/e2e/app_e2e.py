#!/usr/bin/python3
"""ZORV as a user runs it: the built executable, headless, in an app-bundle layout.

Run by tests/support/with-secret-service keyring, which gives it a temporary HOME and XDG folders, a
private session bus and an unlocked gnome-keyring. This script adds a stand-in notification server on
that bus, the stand-in gh (tests/fake-gh/gh, through config.json's gh_path and GH_CONFIG_DIR) and a
stand-in mail handler (named in BROWSER, which xdg-open uses without a desktop), then drives the app over
its two HTTP APIs. Every process it starts it stops by process id.

    app_e2e.py PATH-OF-THE-BUILT-ZORV
"""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from zorvworld import check, fail, free_port, mode_of, process_state, read, run_main, stop, write  # noqa: F401

TESTS = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
FAKE_GH = os.path.join(TESTS, "fake-gh", "gh")
NOTIFICATION_SERVER = os.path.join(TESTS, "e2e", "notification_server.py")
BUILD = "57"
HEAD = "0123456789abcdef0123456789abcdef01234567"
DRAFT_HEAD = "89abcdef0123456789abcdef0123456789abcdef"

started = []  # every child process, stopped by pid at the end whatever happens
left_running = []  # process ids of stand-ins that ZORV started and left running, killed at the end


class App:
    """One run of the executable; its standard error is collected line by line."""

    def __init__(self, executable, env, name):
        self.name = name
        self.lines = []
        self.changed = threading.Condition()
        self.process = subprocess.Popen([executable], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        started.append(self.process)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for(self, pattern, timeout=30):
        """The first standard-error line matching the pattern (a regular expression)."""
        expression = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    match = expression.search(line)
                    if match:
                        return match
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    fail(f"{self.name}: no line matching {pattern!r}; its standard error:\n" + "\n".join(self.lines))
                self.changed.wait(min(left, 0.2))

    def phases(self):
        with self.changed:
            return [line for line in self.lines if line.startswith("ZORV: ")]

    def stop(self):
        status = stop(self.process)
        self.reader.join(5)
        return status


def request(port, method, path, body=None, token=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    sent = {} if headers is None else dict(headers)
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        sent["Content-Type"] = "application/json"
    if token is not None:
        sent["Authorization"] = "Bearer " + token
    connection.request(method, path, body=data, headers=sent)
    response = connection.getresponse()
    raw = response.read()
    connection.close()
    try:
        answer = json.loads(raw) if raw else None
    except ValueError:
        answer = raw.decode(errors="replace")
    return response.status, answer


def keychain_admin_token(timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = subprocess.run(["secret-tool", "lookup", "service", "org.zorv.ZORV", "account", "admin-token"],
                                capture_output=True, text=True)
        if result.returncode == 0 and result.stdout.strip():
            return result.stdout.strip()
        time.sleep(0.1)
    fail("the admin token never reached the keyring")


def pull(number, title, head, draft=False, author="member-one", files=3):
    return {
        "number": number, "title": title, "state": "OPEN", "isDraft": draft, "author": {"login": author},
        "reviewDecision": "REVIEW_REQUIRED", "reviewRequests": [{"login": "zorv-approver"}], "latestReviews": [],
        "headRefOid": head,
        "statusCheckRollup": [{"status": "COMPLETED", "conclusion": "SUCCESS", "name": "build"}],
        "url": f"https://github.com/octo/widgets/pull/{number}",
        "changedFiles": files, "additions": 120, "deletions": 8,
    }


def config(port, admin_port, gh_path, **changes):
    value = {
        "port": port, "admin_port": admin_port, "admin_api": True, "public_url": "https://zorv.example.net",
        "allowed_repositories": [], "invite_hours": 48, "gh_path": gh_path,
        "max_changed_files": 10, "max_changed_lines": 3000,
    }
    value.update(changes)
    return json.dumps(value, indent=2)


def main():
    executable = os.path.realpath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="zorv-e2e.", dir=os.environ.get("ZORV_TEST_WORK"))
    try:
        run(executable, work)
    finally:
        for process in started:
            stop(process)
        for pid in left_running:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(work, ignore_errors=True)


def run(executable, work):
    data_home = os.environ["XDG_DATA_HOME"]
    support = os.path.join(data_home, "ZORV")

    # The app bundle: the executable at ZORV.app/Contents/MacOS/ZORV beside its Info.plist.
    bundle = os.path.join(work, "Applications", "ZORV.app")
    macos = os.path.join(bundle, "Contents", "MacOS")
    os.makedirs(macos)
    shutil.copy2(executable, os.path.join(macos, "ZORV"))
    write(os.path.join(bundle, "Contents", "Info.plist"), f"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>org.zorv.ZORV</string>
  <key>CFBundleVersion</key>
  <string>{BUILD}</string>
</dict>
</plist>
""")
    app_executable = os.path.join(macos, "ZORV")

    # The stand-in gh's fixtures and logs.
    gh_home = os.path.join(work, "gh")
    write(os.path.join(gh_home, "user.json"), json.dumps({"login": "Zorv-Approver", "id": 1001, "type": "User"}))
    pulls = os.path.join(gh_home, "pulls", "octo", "widgets")
    write(os.path.join(pulls, "42.json"), json.dumps(pull(42, "Teach the widget to spin", HEAD)))
    write(os.path.join(pulls, "43.json"), json.dumps(pull(43, "Half-done wobble", DRAFT_HEAD, draft=True)))

    # The stand-in mail handler: xdg-open hands it the mailto address. While the file "stay" exists it
    # keeps running in the foreground, as a mail client outside GNOME and KDE does, and records its pid.
    mail_log = os.path.join(work, "mail.log")
    mail_handler = os.path.join(work, "bin", "mail-handler")
    stay, stayed = os.path.join(work, "stay"), os.path.join(work, "stayed.pid")
    write(mail_handler, f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{mail_log}'\n"
          f"if [ -e '{stay}' ]; then echo $$ > '{stayed}.tmp' && mv '{stayed}.tmp' '{stayed}'; exec sleep 600; fi\n",
          0o755)
    # Also the registered mailto handler, so that xdg-open never reaches a mail client of this computer.
    write(os.path.join(data_home, "applications", "zorv-test-mail.desktop"),
          f"[Desktop Entry]\nType=Application\nName=ZORV test mail\nExec={mail_handler} %u\n"
          "MimeType=x-scheme-handler/mailto;\nNoDisplay=true\n")
    write(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/mailto=zorv-test-mail.desktop\n")

    notifications = os.path.join(work, "notifications.log")
    server = subprocess.Popen(["/usr/bin/python3", NOTIFICATION_SERVER, notifications], stdout=subprocess.PIPE,
                              text=True)
    started.append(server)
    check(server.stdout.readline().strip() == "ready", "the notification server did not start")

    env = dict(os.environ)
    env.update({"GH_CONFIG_DIR": gh_home, "BROWSER": mail_handler, "LC_ALL": "C.UTF-8"})
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)

    port, admin_port = free_port(), free_port()
    while admin_port == port:
        admin_port = free_port()
    os.makedirs(support, 0o700)
    write(os.path.join(support, "config.json"), config(port, admin_port, FAKE_GH))

    # --- A running copy serves both APIs.
    app = App(app_executable, env, "first copy")
    running = app.wait_for(r"^ZORV: running, API on port (\d+), admin API on port (\d+)$")
    check((int(running.group(1)), int(running.group(2))) == (port, admin_port), f"ports: {running.group(0)}")
    check(app.phases()[0] == "ZORV: starting, waiting for the keychain (the admin token)", str(app.phases()))

    status, answer = request(port, "GET", "/healthz")
    check(status == 200, f"healthz: {status} {answer}")

    # The keychain's admin token opens the admin API (once the app has adopted it).
    admin_token = keychain_admin_token()
    deadline = time.monotonic() + 10
    while True:
        status, answer = request(admin_port, "GET", "/v1/invites", token=admin_token)
        if status == 200 or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    check(status == 200, f"admin API with the keychain token: {status} {answer}")
    status, answer = request(admin_port, "GET", "/v1/invites", token="zorv_adm_" + "A" * 43)
    check(status == 401, f"admin API with a wrong token: {status} {answer}")

    # --- An invite over the admin API opens its mail draft.
    status, answer = request(admin_port, "POST", "/v1/invites", token=admin_token,
                             body={"email": "member@example.com", "github_login": "member-one"})
    check(status == 201, f"create invite: {status} {answer}")
    check(answer.get("mail_draft_opened") is True, f"mail draft: {answer}")
    drafts = read(mail_log).splitlines()
    check(len(drafts) == 1 and drafts[0].startswith("mailto:member@example.com?"), f"drafts: {drafts}")
    body = urllib.parse.parse_qs(urllib.parse.urlsplit(drafts[0]).query)["body"][0]
    secrets = re.findall(r"zorv_inv_[A-Za-z0-9_-]{43}", body)
    check(secrets, f"no invite secret in the draft: {body}")
    invite_secret = secrets[0]
    check("https://zorv.example.net/v1/redeem" in body, f"the draft's examples: {body}")

    # --- Redeemed on the public API.
    status, answer = request(port, "POST", "/v1/redeem", body={"invite_secret": invite_secret})
    check(status == 201, f"redeem: {status} {answer}")
    api_token = answer["api_token"]
    check(api_token.startswith("zorv_tok_"), f"api token: {answer}")
    status, answer = request(port, "POST", "/v1/redeem", body={"invite_secret": invite_secret})
    check(status != 201, f"a second redeem: {status} {answer}")

    # --- A link submitted and approved on its head commit, with a notification.
    link = "https://github.com/octo/widgets/pull/42"
    status, answer = request(port, "POST", "/v1/pull-requests", body={"url": link}, token=api_token)
    check(status == 200 and answer["action"] == "approved", f"submit: {status} {answer}")
    commands = [json.loads(line) for line in read(os.path.join(gh_home, "gh.log")).splitlines()]
    approvals = [c for c in commands if "reviews" in " ".join(c) and "--method" in c]
    check(len(approvals) == 1, f"approve command lines: {approvals}")
    check(any(HEAD in argument for argument in approvals[0]), f"the approval names no head commit: {approvals[0]}")

    posted = [json.loads(line) for line in read(notifications).splitlines()]
    check(len(posted) == 1, f"notifications: {posted}")
    check(posted[0]["app_name"] == "ZORV", str(posted[0]))
    check(posted[0]["summary"] == "Approved member-one's PR octo/widgets#42", str(posted[0]))
    check(posted[0]["body"].startswith("\u201cTeach the widget to spin\u201d, approved as Zorv-Approver. "),
          str(posted[0]))
    check(posted[0]["hints"].get("sound-name") == "message-new-instant", str(posted[0]))

    # --- A refused pull request gets one comment, however often it is sent.
    draft_link = "https://github.com/octo/widgets/pull/43"
    outcomes = []
    for _ in range(2):
        status, answer = request(port, "POST", "/v1/pull-requests", body={"url": draft_link}, token=api_token)
        check(status == 200 and answer["action"] == "skipped", f"draft submit: {status} {answer}")
        outcomes.append(answer["comment"])
    check(outcomes == ["posted", "already_posted"], f"comment outcomes: {outcomes}")
    comments = json.loads(read(os.path.join(pulls, "43.comments.json")))
    check(len(comments) == 1, f"comments on the draft: {comments}")
    check(len(read(notifications).splitlines()) == 1, "a refusal posted a notification")

    # --- state.json and requests.log: their modes, and no secret in either.
    state_path = os.path.join(support, "state.json")
    log_path = os.path.join(support, "requests.log")
    check(mode_of(state_path) == 0o600, f"state.json mode {oct(mode_of(state_path))}")
    check(mode_of(log_path) == 0o600, f"requests.log mode {oct(mode_of(log_path))}")
    state, log = read(state_path), read(log_path)
    for secret in (invite_secret, api_token, admin_token):
        check(secret not in state and secret not in log, "a secret reached state.json or requests.log")
    for prefix in ("zorv_inv_", "zorv_tok_", "zorv_adm_"):
        check(prefix not in state and prefix not in log, f"{prefix} in state.json or requests.log")
    events = [json.loads(line)["event"] for line in log.splitlines()]
    check(events == ["redeem", "redeem", "pull_request", "pull_request", "pull_request"], f"audit events: {events}")
    check(len(json.loads(state)["members"]) == 1, "the member is not in state.json")

    # --- A second copy on the same data folder is refused and names the first, whatever its runtime
    # folder (a login shell and a systemd unit may have different ones, or none).
    lock_text = read(os.path.join(support, "ZORV.lock"))
    check(lock_text == f"{app.process.pid}\n{BUILD}\n", f"the lock file: {lock_text!r}")
    other_runtime = os.path.join(work, "other-runtime")
    os.makedirs(other_runtime, 0o700)
    expected = (f"Another ZORV is already running (build {BUILD}, pid {app.process.pid}) and serves the API. "
                "Quit it from its tray icon (or System Monitor), then open this one again.")
    for runtime in (env["XDG_RUNTIME_DIR"], other_runtime, None):
        second_env = dict(env)
        if runtime is None:
            second_env.pop("XDG_RUNTIME_DIR")
        else:
            second_env["XDG_RUNTIME_DIR"] = runtime
        second = App(app_executable, second_env, f"second copy (runtime folder {runtime})")
        refused = second.wait_for(r"^ZORV: failed: (.*)$").group(1)
        check(refused == expected, f"second copy with runtime folder {runtime}: {refused!r}")
        check(second.phases()[-1] == "ZORV: failed: " + expected, str(second.phases()))
        check(second.stop() == 0, "the second copy did not quit cleanly on SIGTERM")
    status, _ = request(port, "GET", "/healthz")
    check(status == 200, "the first copy stopped serving")

    # --- A mail client that stays in the foreground has the draft open: xdg-open still runs after a
    # while. ZORV leaves it running, also when it quits.
    write(stay, "")
    status, answer = request(admin_port, "POST", "/v1/invites", token=admin_token,
                             body={"email": "second@example.com", "github_login": "member-two"})
    check(status == 201 and answer.get("mail_draft_opened") is True, f"invite to a staying client: {status} {answer}")
    mail_client = int(read(stayed))
    left_running.append(mail_client)
    xdg_open = process_state(mail_client)[1]  # the mail client runs under the xdg-open that ZORV started
    left_running.append(xdg_open)
    check("xdg-open" in read(f"/proc/{xdg_open}/cmdline"), "the mail client does not run under xdg-open")

    check(app.stop() == 0, "the first copy did not quit cleanly on SIGTERM")
    time.sleep(0.5)
    for pid, name in ((xdg_open, "xdg-open"), (mail_client, "the mail client")):
        check(process_state(pid)[0] not in ("Z", "X", None), f"quitting ZORV ended {name}")
    # Nor did any secret reach the app's standard error or a notification.
    said = "\n".join(app.lines) + "\n" + read(notifications)
    for secret in (invite_secret, api_token, admin_token):
        check(secret not in said, "a secret reached standard error or a notification")

    # --- A config.json with a bad value stops the start.
    write(os.path.join(support, "config.json"), config(port, admin_port, FAKE_GH, max_changed_files=0))
    broken = App(app_executable, env, "bad config")
    sentence = broken.wait_for(r"^ZORV: failed: (.*)$").group(1)
    check(sentence == "max_changed_files in config.json must be a positive whole number. Fix it and relaunch.",
          f"bad config: {sentence!r}")
    broken.stop()
    check("max_changed_files\": 0" in read(os.path.join(support, "config.json")), "the bad config.json was rewritten")

    # --- An occupied port stops the start.
    write(os.path.join(support, "config.json"), config(port, admin_port, FAKE_GH))
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
        # The first copy's connections may still linger in TIME_WAIT on this port.
        taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        taken.bind(("127.0.0.1", port))
        taken.listen()
        occupied = App(app_executable, env, "port in use")
        sentence = occupied.wait_for(r"^ZORV: failed: (.*)$").group(1)
        check(sentence == f"Port {port} is already in use. Choose another in Settings, then relaunch.",
              f"port in use: {sentence!r}")
        occupied.stop()

    check(stop(server) == 0, "the notification server did not stop cleanly")
    print("app e2e: all checks passed")


if __name__ == "__main__":
    run_main(main, "app e2e")

#!/usr/bin/python3
"""ZORV under faults, as a user runs it: the built executable, headless, with the stand-in gh and mail
handler of app_e2e.py, driven over its two HTTP APIs.

    faults_e2e.py storage  PATH-OF-THE-BUILT-ZORV   (under with-secret-service keyring)
    faults_e2e.py kill     PATH-OF-THE-BUILT-ZORV   (under with-secret-service keyring)
    faults_e2e.py keyring  PATH-OF-THE-BUILT-ZORV   (under with-secret-service no-service: it starts its
                                                     own gnome-keyring, so that it can kill it)

storage: state.json can no longer be replaced (a folder where state.json.tmp is written; also, when not run
as root, a read-only support folder): every change is refused with "storage" and nothing is lost.
kill: SIGKILL in the middle of a stream of invite creations, five times over: state.json always decodes
and holds every invite that was answered 201, and the next start reads it.
keyring: the keyring daemon dies while ZORV runs: ZORV keeps serving both APIs and quits cleanly.
hang: ZORV quits while gh hangs in a submission: it quits at once and leaves no gh running; a gh that
ignores SIGTERM gets SIGKILL after the kill delay. (Its 30-second gh time-out is fixed; GitHubHangTests.cpp
shows the time-out and the slots with a short one.)
blocked-read: state.json is a FIFO nobody writes, so start-up waits on it for good: SIGTERM still ends
ZORV at once.
This script is the child subreaper of whatever it starts, so the children that ZORV leaves behind become
its own: it checks for them and stops them by process id.
"""

import ctypes
import http.client
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import app_e2e  # noqa: E402
from app_e2e import App, config, request  # noqa: E402
from zorvworld import check, free_port, mode_of, read, run_main, stop, write  # noqa: E402

STORAGE_MESSAGE = "ZORV could not read or save its own data."


class World:
    """One support folder, stand-in gh and mail handler, and the environment to run ZORV in."""

    def __init__(self, executable, work):
        self.executable = executable
        data_home = os.environ["XDG_DATA_HOME"]
        self.support = os.path.join(data_home, "ZORV")
        self.state_path = os.path.join(self.support, "state.json")
        self.gh_home = os.path.join(work, "gh")
        write(os.path.join(self.gh_home, "user.json"), json.dumps({"login": "Zorv-Approver", "id": 1001}))
        pulls = os.path.join(self.gh_home, "pulls", "octo", "widgets")
        for number in (42, 44):
            write(os.path.join(pulls, f"{number}.json"),
                  json.dumps(app_e2e.pull(number, "Teach the widget to spin", app_e2e.HEAD)))

        self.mail_log = os.path.join(work, "mail.log")
        write(self.mail_log, "")
        mail_handler = os.path.join(work, "bin", "mail-handler")
        write(mail_handler, f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.mail_log}'\n", 0o755)
        write(os.path.join(data_home, "applications", "zorv-test-mail.desktop"),
              f"[Desktop Entry]\nType=Application\nName=ZORV test mail\nExec={mail_handler} %u\n"
              "MimeType=x-scheme-handler/mailto;\nNoDisplay=true\n")
        write(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/mailto=zorv-test-mail.desktop\n")

        self.env = dict(os.environ)
        self.env.update({"GH_CONFIG_DIR": self.gh_home, "BROWSER": mail_handler, "LC_ALL": "C.UTF-8"})
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)

        self.port, self.admin_port = free_port(), free_port()
        while self.admin_port == self.port:
            self.admin_port = free_port()
        os.makedirs(self.support, 0o700)
        write(os.path.join(self.support, "config.json"), config(self.port, self.admin_port, app_e2e.FAKE_GH))
        self.token = None

    def start(self, name):
        """A running copy whose admin API takes the keychain's token."""
        app = App(self.executable, self.env, name)
        app.wait_for(r"^ZORV: running, API on port \d+, admin API on port \d+$")
        if self.token is None:
            self.token = app_e2e.keychain_admin_token()
        deadline = time.monotonic() + 10
        while True:
            status, answer = self.admin("GET", "/v1/invites")
            if status == 200 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        check(status == 200, f"{name}: the admin API does not take the keychain's token: {status} {answer}")
        return app

    def admin(self, method, path, body=None):
        return request(self.admin_port, method, path, body=body, token=self.token)

    def drafts(self):
        return read(self.mail_log).splitlines()

    def secret_for(self, email):
        for line in reversed(self.drafts()):
            url = urllib.parse.urlsplit(line)
            if urllib.parse.unquote(url.path) == email:
                body = urllib.parse.parse_qs(url.query)["body"][0]
                return re.search(r"zorv_inv_[A-Za-z0-9_-]{43}", body).group(0)
        app_e2e.fail(f"no mail draft for {email}")

    def invite(self, email, login):
        status, answer = self.admin("POST", "/v1/invites", {"email": email, "github_login": login})
        check(status == 201, f"create invite for {email}: {status} {answer}")
        return answer["id"], self.secret_for(email)

    def redeem(self, secret):
        status, answer = request(self.port, "POST", "/v1/redeem", body={"invite_secret": secret})
        check(status == 201, f"redeem: {status} {answer}")
        return answer["api_token"]

    def submit(self, token, number):
        return request(self.port, "POST", "/v1/pull-requests", token=token,
                       body={"url": f"https://github.com/octo/widgets/pull/{number}"})

    def state(self):
        """state.json as the next start reads it: a whole JSON object with its required keys."""
        value = json.loads(read(self.state_path))
        check(isinstance(value, dict) and isinstance(value.get("version"), int)
              and isinstance(value.get("invites"), list) and isinstance(value.get("members"), list),
              f"state.json lacks its required keys: {sorted(value) if isinstance(value, dict) else value}")
        return value


def storage(world):
    app = world.start("storage")
    first_id, first_secret = world.invite("ada@example.com", "member-one")
    member_token = world.redeem(first_secret)
    second_id, second_secret = world.invite("bob@example.com", "member-two")
    _, listed = world.admin("GET", "/v1/members")
    member_id = listed["members"][0]["id"]

    temporary = world.state_path + ".tmp"

    def block_with_folder():
        os.makedirs(os.path.join(temporary, "in-the-way"))

    def unblock_folder():
        shutil.rmtree(temporary)

    def block_read_only():
        os.chmod(world.support, 0o500)

    def unblock_read_only():
        os.chmod(world.support, 0o700)

    obstacles = [("a folder where state.json.tmp goes", block_with_folder, unblock_folder)]
    if os.geteuid() != 0:
        obstacles.append(("a read-only support folder", block_read_only, unblock_read_only))
    else:
        print("faults e2e: the read-only support folder is not tried: running as root, mode bits stop no write")

    changes = [
        ("create invite", lambda: world.admin("POST", "/v1/invites",
                                              {"email": "cy@example.com", "github_login": "member-three"})),
        ("cancel invite", lambda: world.admin("DELETE", f"/v1/invites/{second_id}")),
        ("trust member", lambda: world.admin("PATCH", f"/v1/members/{member_id}", {"trusted": True})),
        ("revoke member", lambda: world.admin("DELETE", f"/v1/members/{member_id}")),
        ("redeem", lambda: request(world.port, "POST", "/v1/redeem", body={"invite_secret": second_secret})),
    ]
    submitted = 0
    for name, block, unblock in obstacles:
        stored = read(world.state_path)
        _, invites_before = world.admin("GET", "/v1/invites")
        _, members_before = world.admin("GET", "/v1/members")
        drafts_before = world.drafts()
        block()
        try:
            for change, call in changes:
                status, answer = call()
                check(status == 500 and answer == {"error": {"code": "storage", "message": STORAGE_MESSAGE}},
                      f"{name}: {change} answered {status} {answer}")
            check(read(world.state_path) == stored, f"{name}: state.json changed")
            check(world.admin("GET", "/v1/invites") == (200, invites_before), f"{name}: the invites changed")
            check(world.admin("GET", "/v1/members") == (200, members_before), f"{name}: the members changed")
            check(world.drafts() == drafts_before, f"{name}: a mail draft went out for an invite that was not kept")
            # What needs no write goes on: the member's submission is decided.
            status, answer = world.submit(member_token, 42)
            check(status == 200 and answer["action"] in ("approved", "already_approved"),
                  f"{name}: submit: {status} {answer}")
            submitted += 1
        finally:
            unblock()

    # Once the file can be replaced again, the refused changes go through.
    world.redeem(second_secret)
    status, answer = world.admin("PATCH", f"/v1/members/{member_id}", {"trusted": True})
    check(status == 200 and answer["trusted"] is True, f"trust after the fault: {status} {answer}")
    check(not os.path.exists(temporary), "state.json.tmp was left behind by a good write")
    check(mode_of(world.state_path) == 0o600, f"state.json mode {oct(mode_of(world.state_path))}")
    check(app.stop() == 0, "ZORV did not quit cleanly on SIGTERM")

    state = world.state()
    check({i["id"] for i in state["invites"]} == {first_id, second_id}, f"invites: {state['invites']}")
    check(sorted(m["githubLogin"] for m in state["members"]) == ["member-one", "member-two"],
          f"members: {state['members']}")
    events = [json.loads(line) for line in read(os.path.join(world.support, "requests.log")).splitlines()]
    refused = [e["outcome"] for e in events if e["event"] == "redeem"]
    check(refused == ["redeemed"] + ["storage"] * len(obstacles) + ["redeemed"], f"redeem audit: {refused}")
    check(sum(e["event"] == "pull_request" for e in events) == submitted, "submissions missing from the audit log")

    # And the next start reads it all back.
    again = world.start("storage, started again")
    _, listed = world.admin("GET", "/v1/invites")
    check(sorted(i["status"] for i in listed["invites"]) == ["redeemed", "redeemed"],
          f"invites after a restart: {listed}")
    check(again.stop() == 0, "the second start did not quit cleanly")


def kill(world, rounds=5):
    answered = []  # ids of every invite answered 201, over all rounds
    lock = threading.Lock()
    serial = [0]

    def creator(halt):
        while not halt.is_set():
            with lock:
                serial[0] += 1
                n = serial[0]
            try:
                status, answer = world.admin("POST", "/v1/invites",
                                             {"email": f"person-{n}@example.com", "github_login": f"person-{n}"})
            except (OSError, ValueError):
                return  # the process is gone
            if status == 201:
                with lock:
                    answered.append(answer["id"])

    cut_writes = 0  # rounds whose kill left a half-done state.json.tmp behind
    for round_ in range(rounds):
        app = world.start(f"kill round {round_ + 1}")
        state = world.state() if os.path.exists(world.state_path) else {"invites": []}
        check({i["id"] for i in state["invites"]} >= set(answered), "the start lost invites")
        before = len(answered)
        halt = threading.Event()
        threads = [threading.Thread(target=creator, args=(halt,)) for _ in range(4)]
        for thread in threads:
            thread.start()
        deadline = time.monotonic() + 20
        goal = before + random.randint(10, 30)
        while len(answered) < goal and time.monotonic() < deadline:
            time.sleep(0.005)
        os.kill(app.process.pid, signal.SIGKILL)
        app.process.wait()
        halt.set()
        for thread in threads:
            thread.join()
        check(len(answered) > before, f"round {round_ + 1}: no invite was created before the kill")
        cut_writes += os.path.exists(world.state_path + ".tmp")

        state = world.state()
        stored = {i["id"] for i in state["invites"]}
        lost = [i for i in answered if i not in stored]
        check(not lost, f"round {round_ + 1}: {len(lost)} invites answered 201 are missing from state.json")
        check(mode_of(world.state_path) == 0o600, f"state.json mode {oct(mode_of(world.state_path))}")

    # A last start reads the file and writes over whatever a killed write left behind.
    app = world.start("after the kills")
    _, listed = world.admin("GET", "/v1/invites")
    check({i["id"] for i in listed["invites"]} >= set(answered), "the start after the kills lost invites")
    world.invite("last@example.com", "last-person")
    check(app.stop() == 0, "ZORV did not quit cleanly after the kills")
    print(f"faults e2e: {len(answered)} invites answered 201 over {rounds} kills ({cut_writes} in the middle of "
          "a write), all in state.json")


def secret_service_owned():
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"], capture_output=True, text=True)
    return "boolean true" in reply.stdout


def wait_until(condition, message, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition():
        check(time.monotonic() < deadline, message)
        time.sleep(0.05)


def keyring(world, work):
    check(not secret_service_owned(), "run this under with-secret-service no-service")
    keyring_log = open(os.path.join(work, "keyring.log"), "w")
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=keyring_log, stderr=subprocess.STDOUT)
    app_e2e.started.append(daemon)
    daemon.stdin.write(b"zorv-test-keyring")
    daemon.stdin.close()
    wait_until(secret_service_owned, "gnome-keyring-daemon did not take the Secret Service name")

    app = world.start("keyring")
    first_id, first_secret = world.invite("ada@example.com", "member-one")
    token = world.redeem(first_secret)
    status, answer = world.submit(token, 42)
    check(status == 200 and answer["action"] == "approved", f"submit with the keyring: {status} {answer}")

    os.kill(daemon.pid, signal.SIGKILL)
    daemon.wait()
    wait_until(lambda: not secret_service_owned(), "the Secret Service name outlived its daemon")

    # ZORV holds the admin token it adopted; nothing it serves needs the keyring.
    check(app.process.poll() is None, "ZORV ended with the keyring daemon")
    check(request(world.port, "GET", "/healthz")[0] == 200, "healthz after the keyring died")
    second_id, second_secret = world.invite("bea@example.com", "member-one")
    token = world.redeem(second_secret)
    status, answer = world.submit(token, 44)
    check(status == 200 and answer["action"] == "approved", f"submit without the keyring: {status} {answer}")
    status, listed = world.admin("GET", "/v1/members")
    members = listed["members"]
    check(status == 200 and len(members) == 2, f"members without the keyring: {status} {members}")
    revoked = [m for m in members if not m["active"]]
    check(len(revoked) == 1, f"the earlier member-one was not revoked: {members}")
    active = [m for m in members if m["active"]]
    status, _ = world.admin("DELETE", f"/v1/members/{active[0]['id']}")
    check(status == 200, f"revoke without the keyring: {status}")
    status, _ = world.admin("DELETE", f"/v1/invites/{first_id}")
    check(status == 200, f"cancel a used invite without the keyring: {status}")
    time.sleep(0.5)  # anything the revocation set off on the keychain queue has had its turn
    check(app.process.poll() is None, "ZORV ended after the keyring died")
    check(app.stop() == 0, "ZORV did not quit cleanly on SIGTERM without the keyring")
    check({i["id"] for i in world.state()["invites"]} == {first_id, second_id}, "state.json lost an invite")


def leftovers():
    """Processes left to this script (children ZORV started and did not end), zombies reaped."""
    known = {p.pid for p in app_e2e.started}
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        pid, state, parent = int(name), fields[0], int(fields[1])
        if parent != os.getpid() or pid in known:
            continue
        if state == "Z":
            os.waitpid(pid, os.WNOHANG)
        else:
            out.append(pid)
    return out


def hang(world):
    write(os.path.join(world.gh_home, "sleep", "pr-view"), "60")
    # A gh that SIGTERM ends, then one that ignores it and only SIGKILL ends, the kill delay after.
    for round_, stubborn, allowed in ((1, False, 5), (2, True, 2 + 5)):
        if stubborn:
            write(os.path.join(world.gh_home, "ignore-sigterm"), "")
        app = world.start(f"hang round {round_}")
        _, secret = world.invite(f"person-{round_}@example.com", f"member-{round_}")
        token = world.redeem(secret)
        log = os.path.join(world.gh_home, "gh.log")
        # gh may not have run yet in this world, and so have written no log.
        gh_calls = lambda: read(log).splitlines() if os.path.exists(log) else []  # noqa: E731
        calls = len(gh_calls())
        answers = []
        submitting = threading.Thread(target=lambda: answers.append(_try(lambda: world.submit(token, 42))))
        submitting.start()
        wait_until(lambda: any(line.startswith('["pr", "view"') for line in gh_calls()[calls:]),
                   f"round {round_}: the submission never reached gh")

        began = time.monotonic()
        check(app.stop() == 0, f"round {round_}: ZORV did not quit cleanly on SIGTERM while gh hung")
        took = time.monotonic() - began
        check(took < allowed, f"round {round_}: ZORV took {took:.1f} s to quit while gh hung")
        submitting.join(10)
        check(not submitting.is_alive(), f"round {round_}: the hanging submission's connection outlived ZORV")
        wait_until(lambda: not leftovers(), f"round {round_}: a gh that ZORV started outlived it", timeout=5)


def blocked_read(world):
    os.mkfifo(world.state_path, 0o600)
    app = App(world.executable, world.env, "blocked read")
    app.wait_for(r"^ZORV: starting, waiting for state\.json to be read$")
    time.sleep(0.5)  # the read has begun and blocks
    check(app.process.poll() is None, "ZORV ended while state.json was being read")
    began = time.monotonic()
    os.kill(app.process.pid, signal.SIGTERM)
    try:
        status = app.process.wait(10)
    except subprocess.TimeoutExpired:
        app_e2e.fail("ZORV lived on after SIGTERM while start-up read state.json")
    took = time.monotonic() - began
    check(status == 0, f"ZORV quit with status {status} while start-up read state.json")
    check(took < 5, f"ZORV took {took:.1f} s to quit while start-up read state.json")
    check(all(not line.startswith("ZORV: failed") for line in app.phases()), f"phases: {app.phases()}")


def _try(call):
    try:
        return call()
    except (OSError, http.client.HTTPException) as error:
        return error


def main():
    fault, executable = sys.argv[1], os.path.realpath(sys.argv[2])
    work = tempfile.mkdtemp(prefix=f"zorv-faults-{fault}.", dir=os.environ.get("ZORV_TEST_WORK"))
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    try:
        world = World(executable, work)
        if fault == "storage":
            storage(world)
        elif fault == "kill":
            kill(world)
        elif fault == "keyring":
            keyring(world, work)
        elif fault == "hang":
            hang(world)
        elif fault == "blocked-read":
            blocked_read(world)
        else:
            app_e2e.fail(f"unknown fault {fault}")
    finally:
        for process in app_e2e.started:
            stop(process)
        # Whatever ZORV left running is ours now; it goes before its folder does.
        for pid in leftovers():
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        shutil.rmtree(work, ignore_errors=True)
    print(f"faults e2e {fault}: all checks passed")


if __name__ == "__main__":
    run_main(main, "faults e2e")

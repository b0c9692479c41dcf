#!/usr/bin/env python3
"""The account's sign-in end to end: the editor of zentrel-editor with its account services moved to
the fake zentrel-fakeaccount (the test program zentrel-e2e-account-editor), under Xvfb, driven with
the keyboard only, against the real Secret Service: gnome-keyring's secrets component on a session
bus of the run's own (dbus-run-session) in the run's private HOME. The system browser is a script
(account-browser.sh, handed to the editor as BROWSER) that fetches the sign-in page with curl,
follows the fake's redirect to the editor's loopback callback and writes the final redirect's
Location to a file.

    e2e_account.py --editor .../zentrel-e2e-account-editor --fake .../zentrel-fakeaccount
                   --browser .../account-browser.sh --editor-version X.Y.Z [--keep]

The first run, with the keyring and ZT_ACCOUNT_LOG=1:
  1. Account > Sign In: the Location file holds the fake's result page; account.db holds a bound
     state with a vault and a signer; the keyring holds those two entries, 32 bytes each; the
     loopback status route says "signedIn".
  2. The start-up step and the Seerix step that follow: the fake got the activity report and the
     credential request; seerix_context holds one row at revision 1.
  3. The renewal route with the row's installation and generation and another credential revision:
     200 {"updated": true}, and no request at the fake.
  4. Account > Sign Out > Yes: the fake got /v1/logout with the installation's logout credential;
     the installation's keyring entry is gone; the account is at generation 1.
  5. Every "zt_account" line of the log parses with schema 1, and no line of the editor's output
     and no file under HOME outside the keyring's own folder holds a code, token, state, verifier or
     credential that the fake handed out or received.
The second run has no usable session bus: Sign In ends in the "Varnek Account" box, the log has
keyring.failed with the reason keyring_api_unavailable, the fake got no request and no key material
was written.

Results are read only from files, logs, secret-tool and the loopback routes. The run prints the time
from the Sign In keys to the bound state in account.db, and the part of it spent in the editor's
sign-in (from the log's elapsed_ms).

Exit status 0 when every step passed, 1 at the first step that did not (the run's folder is then
kept, and both programs' error output, the fake's request log and the windows shown are printed),
77 (skipped) when xvfb-run, xdotool, dbus-run-session or gnome-keyring-daemon is missing.
"""

import argparse
import json
import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2erig import (SKIP_STATUS, ControlledChild, Failure, Session, missing_tools, read_bytes,  # noqa: E402
                    read_text, run_steps, start_editor, timeout, wait_for)

NEW_DOCUMENT = "Zentrel Editor - New Pipeline"
ACCOUNT_TITLE = "Varnek Account"
SIGN_OUT_TITLE = "Sign Out"
USER_NAME = "E2E Musician"
# The keyring entries of the account: the schema, and the label and "target" of each entry.
KEYRING_SCHEMA = "com.varnek.ZentrelEditor"
ENTRY_PREFIX = "Varnek/Zentrel Editor/"
KEY_BYTES = 32
KEYRING_TOOLS = ("dbus-run-session", "gnome-keyring-daemon")
# The account menu's Sign In and Sign Out share the mnemonic S: only one of them shows at a time.
ACCOUNT_MENU = ("a", "s")
# Attempts of a menu command: a window busy with an account step (a poll every two seconds) drops it.
COMMAND_ATTEMPTS = 3


def account_folder(session):
    return os.path.join(session.folders["XDG_DATA_HOME"], "Varnek", "Zentrel Editor", "account")


class AccountSession(Session):
    """The run's session: the scripted browser, the account log on, and the keyring's bus when
    there is one (otherwise the unusable address of every end-to-end run)."""

    def __init__(self, browser, keep=False):
        super().__init__(keep=keep)
        self.bus = None
        self.browser = self.path("browser")
        # A copy in the run's folder: Qt splits $BROWSER at blanks, which the source path may hold.
        shutil.copyfile(browser, self.browser)
        os.chmod(self.browser, stat.S_IRWXU)
        self.location_file = self.path("browser-location")
        self.browser_log = self.path("browser.log")

    def environment(self):
        env = super().environment()
        for name in ("DEFAULT_BROWSER", "ZENTREL_MCP_STATE_DIR", "ZT_ACCOUNT_LOG", "GNOME_KEYRING_CONTROL"):
            env.pop(name, None)
        env["BROWSER"] = self.browser
        env["ZT_E2E_BROWSER_LOCATION"] = self.location_file
        env["ZT_E2E_BROWSER_LOG"] = self.browser_log
        env["ZT_ACCOUNT_LOG"] = "1"
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def account_db(self):
        return os.path.join(account_folder(self), "account.db")

    def discovery_file(self):
        return os.path.join(self.folders["XDG_DATA_HOME"], "Varnek", "Zentrel Editor", "mcp", "current-editor.json")

    def keyring_folder(self):
        return os.path.join(self.folders["XDG_DATA_HOME"], "keyrings")


class FakeAccount(ControlledChild):
    """zentrel-fakeaccount as a child: its first two lines are the issuer's and the account
    service's base URLs; then JSON control lines."""

    def __init__(self, program, session):
        super().__init__("fakeaccount", [program], session)
        issuer, service = self._line("process"), self._line("process")
        if not issuer.startswith("issuer http://127.0.0.1:") or not service.startswith("service http://127.0.0.1:"):
            raise Failure("zentrel-fakeaccount did not start: %r %r %s" %
                          (issuer, service, read_text(self.stderr_path)))
        self.issuer = issuer.split(" ", 1)[1]
        self.service = service.split(" ", 1)[1]

    def requests(self):
        return self.command("requests")["requests"]

    def routes(self):
        """"METHOD path" of every request so far."""
        return ["%s %s" % (r["method"], r["path"]) for r in self.requests()]

    def wait_route(self, what, method, suffix, limit="window"):
        """The first request of `method` whose path ends with `suffix`, once there is one."""
        def seen():
            return next((r for r in self.requests() if r["method"] == method and r["path"].endswith(suffix)), None)
        return wait_for(lambda: "%s (the fake got: %s)" % (what, self.routes()[-12:]), seen, limit)

    def secrets(self):
        """Every code, token, state, verifier and credential the fake handed out or received."""
        found = set(self.command("issued")["issued"])
        for request in self.requests():
            for name, value in request["headers"]:
                if name.lower() == "authorization" and value.startswith("Bearer "):
                    found.add(value[len("Bearer "):])
                elif name.lower() == "zentrel-installation-proof":
                    found.add(value)
            body = request["body"]
            fields = {}
            try:
                parsed = json.loads(body) if body else {}
                if isinstance(parsed, dict):
                    fields = parsed
            except ValueError:
                fields = dict(urllib.parse.parse_qsl(body))
            for name in ("state", "nonce", "verifier", "code", "code_verifier", "refresh_token", "credential"):
                if isinstance(fields.get(name), str):
                    found.add(fields[name])
        return sorted(secret for secret in found if len(secret) >= 16)


class Keyring(ControlledChild):
    """gnome-keyring's secrets component, its login collection unlocked with a random password, on
    a session bus of its own (dbus-run-session) in the session's HOME and XDG folders, without a
    display. The holder prints the bus's address, and the bus lives until stop() closes the holder's
    standard input."""

    HOLDER = ('printf %s "$ZT_E2E_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets '
              '>/dev/null || exit 1; printf "%s\\n" "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null')

    def __init__(self, session):
        self.session = session
        env = session.environment()
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["ZT_E2E_KEYRING_PASSWORD"] = os.urandom(16).hex()
        super().__init__("keyring", ["dbus-run-session", "--", "sh", "-c", self.HOLDER], session, env)
        self.address = self._line("process")
        if not self.address.startswith("unix:"):
            raise Failure("the keyring's bus did not start: %r %s" % (self.address, read_text(self.stderr_path)))

    def secret_tool(self, *args):
        result = subprocess.run(["secret-tool"] + list(args), env=self.session.environment(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout("process"))
        return result

    def entries(self):
        """{entry name: its secret's bytes} of the account's entries (secret-tool search --all)."""
        result = self.secret_tool("search", "--all", "xdg:schema", KEYRING_SCHEMA)
        if result.returncode not in (0, 1):
            raise Failure("secret-tool search failed: %s" % result.stderr.decode(errors="replace"))
        # Each entry's label is its "target"; the secret's bytes are fetched by that attribute.
        names = []
        for line in result.stdout.decode(errors="replace").splitlines():
            if line.startswith("label = " + ENTRY_PREFIX):
                names.append(line[len("label = " + ENTRY_PREFIX):])
        entries = {}
        for name in names:
            found = self.secret_tool("lookup", "target", ENTRY_PREFIX + name)
            if found.returncode != 0:
                raise Failure("secret-tool lookup of %s failed: %s" % (name, found.stderr.decode(errors="replace")))
            entries[name] = found.stdout
        return entries


def query(db, sql):
    """The rows of a query of account.db, or None while it is missing or busy."""
    if not os.path.exists(db):
        return None
    try:
        connection = sqlite3.connect("file:%s?mode=ro" % urllib.request.pathname2url(db), uri=True, timeout=1)
        try:
            return connection.execute(sql).fetchall()
        finally:
            connection.close()
    except sqlite3.Error:
        return None


def account_context(db):
    """(generation, revision, vault, signer, pending operations) of account.db, or None."""
    rows = query(db, "SELECT generation, revision, vault, signer FROM account_context WHERE id = 1")
    pending = query(db, "SELECT kind FROM pending_operations")
    if not rows or pending is None:
        return None
    return rows[0] + (sorted(kind for (kind,) in pending),)


def is_bound(context):
    return (context is not None and context[2].startswith("vault-") and context[3].startswith("installation-")
            and not context[4])


# The loopback interface: never through a proxy.
LOOPBACK = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def loopback(session, method, path, body=None):
    """(status, JSON answer) of one request to the editor's loopback interface with the token of
    its discovery file."""
    record = json.loads(read_text(session.discovery_file()))
    request = urllib.request.Request(record["baseUrl"].rstrip("/") + path, method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"X-Zentrel-Auth": record["authToken"],
                                              "Content-Type": "application/json"})
    try:
        with LOOPBACK.open(request, timeout=timeout("process")) as answer:
            return answer.status, json.loads(answer.read() or b"{}")
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"{}")


class Run:
    """One editor session against one fake: the steps of both runs."""

    def __init__(self, args, session, keyring):
        self.args = args
        self.session = session
        self.with_keyring = keyring
        self.keyring = None
        self.fake = None
        self.editor = None
        self.window = None
        self.keys_at = None
        self.bound_ms = None

    # ---- the programs --------------------------------------------------------------------------

    def start(self):
        self.fake = FakeAccount(self.args.fake, self.session)
        self.fake.command("user", sub="user-1", name=USER_NAME)
        if self.with_keyring:
            self.keyring = Keyring(self.session)
            self.session.bus = self.keyring.address
        # The loopback interface on.
        arguments = ["--account-issuer", self.fake.issuer, "--account-service", self.fake.service]
        self.editor, self.window = start_editor(self.args.editor, self.session, self.args.editor_version,
                                                NEW_DOCUMENT, arguments, "[General]\naiToolsEnabled=true\n\n")
        wait_for("the editor's discovery file", lambda: read_text(self.session.discovery_file()), "file")

    def quit(self):
        """Ctrl+Q: the editor ends with status 0 (no leak report either)."""
        self.editor.x.focus(self.window)
        self.editor.x.key("ctrl+q")
        status = self.editor.wait_exit()
        if status != 0:
            raise Failure("the editor ended with status %d" % status)

    def stop(self):
        if self.editor:
            self.editor.stop()
        if self.fake:
            self.fake.stop()
        if self.keyring:
            self.keyring.stop()

    # ---- what the editor shows and logs -------------------------------------------------------

    def windows(self):
        """(shown or hidden, class, X id, title) of every window the test editor reported."""
        reported = []
        text = read_text(self.editor.stdout_path)
        for line in text[:text.rfind("\n") + 1].splitlines():
            parts = line.split(" ", 4)
            if len(parts) >= 4 and parts[0] == "window" and parts[1] in ("shown", "hidden"):
                reported.append((parts[1], parts[2], int(parts[3]), parts[4] if len(parts) > 4 else ""))
        return reported

    def shown_window(self, title, after=0, class_name=None):
        """The X id of the first window titled `title` (of that class when given) shown among the
        reports after the first `after` ones, or None."""
        for kind, name, window, shown_title in self.windows()[after:]:
            if kind == "shown" and shown_title == title and class_name in (None, name):
                return window
        return None

    def log_lines(self):
        """The complete lines of the editor's error output holding a diagnostics record."""
        text = read_text(self.editor.stderr_path)
        return [line for line in text[:text.rfind("\n") + 1].splitlines() if '"zt_account"' in line]

    def events(self):
        """The account log's records (their "zt_account" objects) so far; a line that does not
        parse is left out here and refused by check_log."""
        records = []
        for line in self.log_lines():
            try:
                records.append(json.loads(line)["zt_account"])
            except (ValueError, KeyError, TypeError):
                pass
        return records

    def event(self, name, reason=None):
        return next((e for e in self.events() if e.get("event") == name and reason in (None, e.get("reason"))), None)

    def wait_event(self, name, reason=None, limit="window"):
        return wait_for(lambda: "the log's %s%s (it has: %s)" % (name, " " + reason if reason else "",
                                                                  [e.get("event") for e in self.events()][-16:]),
                        lambda: self.event(name, reason), limit)

    # ---- keys ----------------------------------------------------------------------------------

    def menu_command(self, what, keys, started):
        """Sends the menu keys until started() answers something true (the window drops a command
        while an account step runs); gives that back."""
        x = self.editor.x
        for attempt in range(1, COMMAND_ATTEMPTS + 1):
            x.focus(self.window)
            self.keys_at = time.monotonic()
            keys()
            try:
                return wait_for("%s to begin" % what, started, "command")
            except Failure:
                if attempt == COMMAND_ATTEMPTS:
                    raise

    # ---- the first run -------------------------------------------------------------------------

    def sign_in(self):
        before = len(self.windows())
        dialog = self.menu_command("the sign-in", lambda: self.editor.x.menu(*ACCOUNT_MENU),
                                   lambda: self.shown_window(ACCOUNT_TITLE, before))
        # The browser is opened once the progress dialog is painted and active; without a window
        # manager the run gives it the focus.
        self.give_focus(dialog)
        db = self.session.account_db()
        context = wait_for(lambda: "a bound state in account.db (it holds %r; the browser's log: %r)" % (
            account_context(db), read_text(self.session.browser_log)),
            lambda: (lambda c: c if is_bound(c) else None)(account_context(db)), "window")
        self.bound_ms = (time.monotonic() - self.keys_at) * 1000
        self.wait_event("login.succeeded")

        location = wait_for("the browser's Location file", lambda: read_text(self.session.location_file).strip(),
                            "file")
        authorizations = self.fake.command("authorizations")["authorizations"]
        if len(authorizations) != 1:
            raise Failure("the fake opened %d authorizations" % len(authorizations))
        result_page = self.fake.issuer + "/result/" + authorizations[0]["flowId"]
        if location != result_page:
            raise Failure("the browser was sent to %r, not the result page %r" % (location, result_page))
        self.authorization = authorizations[0]

        generation, revision, vault, signer, pending = context
        entries = self.keyring.entries()
        for name in (vault, signer):
            if len(entries.get(name, b"")) != KEY_BYTES:
                raise Failure("the keyring entry %s holds %r bytes (entries: %s)" % (
                    name, len(entries[name]) if name in entries else None, sorted(entries)))
        self.signer = signer
        status, answer = loopback(self.session, "GET", "/api/v1/status")
        if status != 200 or answer.get("signedIn") is not True:
            raise Failure("the status route answered %d %r" % (status, answer))

    def give_focus(self, window):
        try:
            self.editor.x.focus(window)
        except Failure:
            pass  # it went already: the sign-in has moved on

    def startup_and_seerix(self):
        installation = self.authorization.get("installationId", "")
        if not installation:
            raise Failure("the fake registered no installation: %r" % self.authorization)
        self.fake.wait_route("the activity report", "POST", "/installations/%s/activity" % installation)
        # The Seerix step follows the start-up step at once, unless a poll of the account menu (its
        # timer, or its folder watcher seeing the lock file go) started first: the menu drops a
        # command while another runs, and the Seerix step then follows the next periodic step.
        self.fake.wait_route("the Seerix credential request", "POST",
                             "/installations/%s/seerix-credentials" % installation, "tick")
        db = self.session.account_db()
        rows = wait_for(lambda: "one seerix_context row at revision 1 (it holds %r)" % (query(
            db, "SELECT generation, revision, installation FROM seerix_context"),),
            lambda: (lambda r: r if r and len(r) == 1 and r[0][1] == 1 else None)(
                query(db, "SELECT generation, revision, installation FROM seerix_context")), "file")
        self.seerix_row = rows[0]
        if self.seerix_row[2] != installation:
            raise Failure("seerix_context belongs to %r, not %r" % (self.seerix_row[2], installation))

    def renewal_of_another_revision(self):
        generation, revision, installation = self.seerix_row
        before = len(self.fake.requests())
        body = {"installation": installation, "generation": str(generation),
                "credentialRevision": str(revision + 100), "force": False}
        answers = []

        def renewed():
            answers.append(loopback(self.session, "POST", "/api/v1/account/seerix/renew", body))
            # 409 "account_busy": an account step of the window holds the account; asked again.
            return answers[-1] if answers[-1][0] != 409 or answers[-1][1].get("error") != "account_busy" else None

        status, answer = wait_for(lambda: "the renewal route to answer other than busy (%r)" % answers[-3:], renewed,
                                  "command")
        if status != 200 or answer != {"updated": True}:
            raise Failure("the renewal route answered %d %r" % (status, answer))
        after = self.fake.requests()[before:]
        if after:
            raise Failure("the renewal reached the fake: %s" % ["%s %s" % (r["method"], r["path"]) for r in after])

    def sign_out(self):
        x = self.editor.x
        logout_credential = self.authorization.get("installationLogoutCredential")

        def confirm():
            before = len(self.windows())
            x.menu(*ACCOUNT_MENU)
            box = wait_for('the "%s" question' % SIGN_OUT_TITLE, lambda: self.shown_window(SIGN_OUT_TITLE, before),
                           "window")
            x.focus(box)
            x.key("alt+y")

        self.menu_command("the sign-out", confirm, lambda: self.event("logout.started"))
        self.wait_event("logout.succeeded")
        self.fake.wait_route("the sign-out at the fake", "POST", "/v1/logout")
        credentials = self.fake.command("logouts")["credentials"]
        if logout_credential not in credentials:
            raise Failure("the fake's logout route got %d credentials, not the installation's" % len(credentials))
        entries = self.keyring.entries()
        if self.signer in entries:
            raise Failure("the installation's keyring entry %s is still there" % self.signer)
        context = account_context(self.session.account_db())
        if context is None or context[0] != 1 or context[3]:
            raise Failure("after the sign-out account.db holds %r, not generation 1 without a signer" % (context,))

    def log_and_files_hold_no_secret(self):
        self.check_log()
        secrets = self.fake.secrets()
        if len(secrets) < 8:
            raise Failure("the fake reports only %d secrets" % len(secrets))
        outputs = {"the editor's error output": read_bytes(self.editor.stderr_path) or b"",
                   "the editor's output": read_bytes(self.editor.stdout_path) or b""}
        skipped = self.session.keyring_folder()
        for folder, subfolders, files in os.walk(self.session.home):
            if os.path.abspath(folder) == skipped:
                subfolders[:] = []
                continue
            for name in files:
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    outputs[os.path.relpath(path, self.session.root)] = read_bytes(path) or b""
        for where, content in outputs.items():
            for secret in secrets:
                if secret.encode() in content:
                    raise Failure("%s holds a secret the fake handed out or received (%s...)" % (where, secret[:6]))
        print("   %d log lines, %d secrets of the fake, %d outputs and files under HOME" % (
            len(self.log_lines()), len(secrets), len(outputs)))

    def check_log(self):
        lines = self.log_lines()
        if not lines:
            raise Failure("the editor wrote no account log")
        for line in lines:
            try:
                record = json.loads(line)
            except ValueError:
                raise Failure("an account log line is no JSON: %r" % line[:300])
            if list(record) != ["zt_account"] or record["zt_account"].get("schema") != 1:
                raise Failure("an account log line is not a schema 1 record: %r" % line[:300])

    # ---- the second run ------------------------------------------------------------------------

    def sign_in_without_keyring(self):
        before = len(self.windows())
        self.menu_command("the sign-in", lambda: self.editor.x.menu(*ACCOUNT_MENU),
                          lambda: self.shown_window(ACCOUNT_TITLE, before))
        box = wait_for(lambda: 'the "%s" message box (windows reported: %s)' % (ACCOUNT_TITLE, self.windows()[before:]),
                       lambda: self.shown_window(ACCOUNT_TITLE, before, "QMessageBox"), "window")
        self.wait_event("keyring.failed", "keyring_api_unavailable")
        self.wait_event("login.failed")
        self.check_log()
        requests = self.fake.routes()
        if requests:
            raise Failure("the fake got requests: %s" % requests)
        context = account_context(self.session.account_db())
        if context is not None and (context[2] or context[3] or context[4]):
            raise Failure("account.db holds key material: %r" % (context,))
        if os.path.exists(self.session.keyring_folder()):
            raise Failure("a keyring folder was made: %s" % os.listdir(self.session.keyring_folder()))
        self.editor.x.focus(box)
        self.editor.x.key("Return")
        wait_for("the box to close", lambda: ("hidden", "QMessageBox", box, ACCOUNT_TITLE) in self.windows(), "window")

    # ---- reports -------------------------------------------------------------------------------

    def performance(self):
        events = self.events()

        def at(name):
            return next((e["elapsed_ms"] for e in events if e.get("event") == name), None)

        started, browser, accepted, succeeded = (at("login.started"), at("browser.started"),
                                                 at("callback.accepted"), at("login.succeeded"))
        if None in (started, browser, accepted, succeeded) or self.bound_ms is None:
            return "performance: not measured (log events %s)" % [e.get("event") for e in events]
        return ("performance: Sign In keys to the bound state in account.db %.0f ms, the fake answering at "
                "once; in the editor the sign-in took %.0f ms (log login.started to login.succeeded): %.0f ms "
                "to the browser's launch, %.0f ms until the callback came, %.0f ms from the callback to the "
                "end" % (self.bound_ms, succeeded - started, browser - started, accepted - browser,
                         succeeded - accepted))

    def report(self):
        lines = []
        if self.editor:
            lines.append(self.editor.shown_windows())
            lines.append("windows the editor reported: %s" % self.windows()[-20:])
            lines.append("editor stderr:\n%s" % self.editor.errors()[-8000:])
        if self.fake:
            try:
                lines.append("fake's requests: %s" % "\n  ".join(
                    ["%s %s %s" % (r["server"], r["method"], r["path"]) for r in self.fake.requests()]))
            except Failure as error:
                lines.append("fake's requests: unknown (%s)" % error)
            lines.append("fakeaccount stderr:\n%s" % read_text(self.fake.stderr_path)[-3000:])
        lines.append("browser log:\n%s" % read_text(self.session.browser_log))
        if self.keyring:
            lines.append("keyring stderr:\n%s" % read_text(self.keyring.stderr_path)[-2000:])
        return "\n".join(lines)


FIRST_RUN = [
    ("start zentrel-fakeaccount, the keyring's bus and the test editor", Run.start),
    ("Account > Sign In: result page, bound account.db, two 32-byte keyring entries, signed in", Run.sign_in),
    ("the start-up and Seerix steps: activity and credential at the fake, seerix_context at revision 1",
     Run.startup_and_seerix),
    ("the renewal route with another credential revision: 200, nothing sent", Run.renewal_of_another_revision),
    ("Account > Sign Out > Yes: logout at the fake, installation entry gone, generation 1", Run.sign_out),
    ("the log is schema 1 throughout; no secret in the output or under HOME", Run.log_and_files_hold_no_secret),
    ("Ctrl+Q: status 0", Run.quit),
]

SECOND_RUN = [
    ("start zentrel-fakeaccount and the test editor without a usable bus", Run.start),
    ('Account > Sign In: the "%s" box, keyring.failed, nothing sent or stored' % ACCOUNT_TITLE,
     Run.sign_in_without_keyring),
    ("Ctrl+Q: status 0", Run.quit),
]


def run_all(args, title, steps, keyring):
    session = AccountSession(args.browser, keep=args.keep)
    run = Run(args, session, keyring)
    after = (lambda: print(run.performance())) if keyring else None
    return run_steps(run, session, steps, title, failures=(ValueError, KeyError), after=after)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--editor", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--browser", required=True)
    parser.add_argument("--editor-version", required=True,
                        help="the editor's version, whose start-up What's New counts as seen")
    parser.add_argument("--keep", action="store_true", help="keep the runs' temporary folders")
    args = parser.parse_args()
    for name in ("editor", "fake", "browser"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    missing = missing_tools() + [tool for tool in KEYRING_TOOLS if shutil.which(tool) is None]
    if missing:
        print("SKIPPED: the account's end-to-end run needs %s (Debian packages xvfb, xauth, xdotool, dbus-daemon "
              "and gnome-keyring; scripts/install-deps installs them)" % " and ".join(missing))
        return SKIP_STATUS

    if not run_all(args, "keyring run", FIRST_RUN, True):
        return 1
    if not run_all(args, "no-bus run", SECOND_RUN, False):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

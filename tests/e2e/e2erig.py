"""The pieces of the end-to-end run (e2e_editor.py): private home and XDG folders, the simulated hub
zentrel-hubsim with its control lines, the editor under xvfb-run, and the keyboard through xdotool.

Everything that waits polls through wait_for with a time-out from TIMEOUTS (the one place they are
set; ZT_E2E_TIMEOUT_SCALE multiplies them on a slow machine). Nothing here looks at pixels: windows
are found by their titles and driven with keys; where a run needs the mouse, the screen position it
points at is one the program under test reported itself. Python 3 standard library only.
"""

import json
import os
import random
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

# Seconds. The editor is a sanitizer build: its start and its first dialogs are slow.
TIMEOUTS = {
    "process": 20,   # a helper program answers or ends
    "display": 30,   # xvfb-run has started its X server and the editor
    "window": 60,    # a window with a given title appears, changes its title or goes
    "file": 30,      # the editor has written a file
    "exit": 30,      # the editor has ended after it was told to quit
    "hub": 10,       # one control command of the simulated hub is answered
    "hub-state": 30, # the editor's requests have brought the simulated hub to a state
    "command": 15,   # a window command has begun (a busy window may drop one, which is then retried)
    "tick": 150,     # the account menu's periodic step (once a minute) has run
}
POLL_SECONDS = 0.1

# The exit status by which CTest counts a run as skipped (SKIP_RETURN_CODE).
SKIP_STATUS = 77

# The simulated hub every run starts.
HUB_SERIAL = "ZT-0000001"
HUB_FIRMWARE = "1.16.8"
HUB_ARGS = ["--serial", HUB_SERIAL, "--firmware", HUB_FIRMWARE]


class Failure(Exception):
    """A step that did not come out as expected; the message says what was seen."""


def timeout(name):
    scale = float(os.environ.get("ZT_E2E_TIMEOUT_SCALE", "1") or "1")
    return TIMEOUTS[name] * max(scale, 0.1)


def wait_for(what, probe, limit="window"):
    """Calls probe until it answers something true and gives that back; Failure after the
    time-out named by limit, saying `what` (a text, or a function giving one then) did not happen."""
    deadline = time.monotonic() + timeout(limit)
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            said = what() if callable(what) else what
            raise Failure("timed out after %.0f s waiting for %s" % (timeout(limit), said))
        time.sleep(POLL_SECONDS)


def missing_tools():
    return [tool for tool in ("xvfb-run", "xdotool") if shutil.which(tool) is None]


def run_steps(run, session, steps, title="", failures=(), after=None):
    """Runs each (name, step) of steps on run in turn, one line per step. On a Failure (or one of the
    further exception types in failures) prints the run's report, keeps the session's folder and
    answers False; after, when given, is called once every step passed. The run is stopped and the
    session closed either way."""
    prefix = title + " " if title else ""
    began = time.monotonic()
    try:
        for number, (name, step) in enumerate(steps, 1):
            step_began = time.monotonic()
            try:
                step(run)
            except (Failure, OSError, subprocess.SubprocessError) + tuple(failures) as failure:
                print("FAILED %sstep %d, %s: %s" % (prefix, number, name, failure))
                print(run.report())
                session.keep = True
                return False
            print("ok %s%d - %s (%.1f s)" % (prefix, number, name, time.monotonic() - step_began), flush=True)
        if after:
            after()
    finally:
        run.stop()
        session.close()
    print("e2e: %s%d steps passed in %.1f s" % (title + ": " if title else "", len(steps), time.monotonic() - began))
    return True


class Session:
    """A temporary folder holding HOME, the XDG folders, the port list and the run's files; removed
    at the end unless kept."""

    # Variables of the caller's desktop that must not reach the editor.
    DROPPED = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
               "QT_STYLE_OVERRIDE", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "XDG_CURRENT_DESKTOP",
               "XDG_SESSION_TYPE", "DESKTOP_SESSION", "ZENTREL_SERIAL_PORT_LIST")

    def __init__(self, keep=False):
        self.root = tempfile.mkdtemp(prefix="zentrel-e2e-")
        self.keep = keep
        self.home = self.path("home")
        self.folders = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.path("home/.config"),
            "XDG_DATA_HOME": self.path("home/.local/share"),
            "XDG_CACHE_HOME": self.path("home/.cache"),
            "XDG_STATE_HOME": self.path("home/.local/state"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
        }
        for folder in self.folders.values():
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.port_list = self.path("serial-ports")
        self.documents = self.path("home/Documents")
        os.makedirs(self.documents, exist_ok=True)

    def path(self, name):
        return os.path.join(self.root, name)

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k not in self.DROPPED}
        env.update(self.folders)
        env["ZENTREL_SERIAL_PORT_LIST"] = self.port_list
        # No session bus: a socket that is not there fails at once. Without any address libdbus
        # starts one through the X server (dbus-launch --autolaunch), and a Qt program that asks
        # for the bus while it builds its menu bar can wait on that for good.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + self.path("runtime/no-session-bus")
        return env

    def settings_file(self):
        return os.path.join(self.folders["XDG_CONFIG_HOME"], "Varnek", "Zentrel Editor.conf")

    def close(self):
        if self.keep:
            print("e2e: the run's files are kept in %s" % self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class ControlledChild:
    """A test program as a child that takes JSON control lines ({"cmd": ..., members}) on its
    standard input and answers each with one JSON line on its standard output; its error output
    goes to <name>.stderr in the session."""

    def __init__(self, name, command, session, env=None):
        self.name = name
        self.stderr_path = session.path(name + ".stderr")
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr,
                                        env=env if env is not None else session.environment(), cwd=session.root)
        self._buffer = b""

    def _line(self, limit="hub"):
        deadline = time.monotonic() + timeout(limit)
        fd = self.process.stdout.fileno()
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return ""
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                return ""
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def command(self, cmd, **members):
        """One control command; its answer, which must say "ok"."""
        request = dict(members, cmd=cmd)
        try:
            self.process.stdin.write((json.dumps(request) + "\n").encode())
            self.process.stdin.flush()
        except OSError as error:
            raise Failure("%s took no command: %s" % (self.name, error))
        text = self._line()
        try:
            answer = json.loads(text)
        except ValueError:
            raise Failure("%s answered %r to %s" % (self.name, text, cmd))
        if not answer.get("ok"):
            raise Failure("%s refused %s: %s" % (self.name, cmd, answer.get("error")))
        return answer

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            try:
                self.process.wait(timeout("process"))
            except subprocess.TimeoutExpired:
                self.process.send_signal(signal.SIGTERM)
                self.process.wait(timeout("process"))
        self._stderr.close()


def start_editor(program, session, editor_version, title, args=(), settings=""):
    """Writes the editor's settings (no update check at start-up, and the start-up What's New
    counted as seen for editor_version, so no window stands in front; `settings` before them),
    starts the editor and waits for its window titled `title`; (editor, window id), the window
    focused. On a busy machine the editor may still fail to reach the X server its start was
    checked against; as for a start that did not get its own server, it is tried again with
    another."""
    os.makedirs(os.path.dirname(session.settings_file()), exist_ok=True)
    with open(session.settings_file(), "w") as f:
        f.write("%s[version]\nautomaticUpdateCheck=false\n\n[version3]\neditorVersion=%s\n" %
                (settings, editor_version))
    for attempt in range(1, Editor.ATTEMPTS + 1):
        editor = Editor(program, session, args)
        try:
            window = editor.x.wait_window(title)
            break
        except Failure as failure:
            if attempt == Editor.ATTEMPTS or "could not connect to display" not in str(failure):
                raise
            editor.stop()
    editor.x.focus(window)
    return editor, window


class HubSim(ControlledChild):
    """zentrel-hubsim as a child: its pty is listed in the session's port list, its control lines go
    to its standard input and come back one JSON line each on its standard output."""

    def __init__(self, program, session, args=HUB_ARGS):
        super().__init__("hubsim", [program] + list(args) + ["--port-list", session.port_list], session)
        self.pty = self._line()
        control = self._line()
        if not self.pty.startswith("/dev/") or not control.startswith("control "):
            raise Failure("zentrel-hubsim did not start: %r %r %s" % (self.pty, control, read_text(self.stderr_path)))

    def dump(self):
        """The hub's whole state (simhubstate.h's JSON form)."""
        return self.command("dump")["state"]

    def log(self):
        """The requests the hub answered, oldest first."""
        return self.command("log")["log"]

    def status(self):
        return self.command("status")

    def wait_log(self, what, probe):
        """Polls the request log until probe(log) answers something true, and gives that back."""
        return wait_for(what, lambda: probe(self.log()), "window")


class Editor:
    """The editor program (with `args`) under xvfb-run, in the session's environment. Its X display
    and authority are read from what the wrapper writes once xvfb-run has started its server."""

    SCREEN = "1280x800x24"
    ATTEMPTS = 3

    def __init__(self, program, session, args=()):
        self.program = program
        self.args = list(args)
        self.session = session
        self.stdout_path = session.path("editor.stdout")
        self.stderr_path = session.path("editor.stderr")
        self.xvfb_errors = session.path("xvfb.stderr")
        self.authority = session.path("xauthority")
        self.process = None
        # xvfb-run's own choice of a free server number races with other runs on the machine, so
        # the number is drawn here, and a start that did not give this run its own server (our
        # authority refused, or the program ended) is tried again with another.
        for attempt in range(1, self.ATTEMPTS + 1):
            try:
                self._start(self._free_server_number())
                return
            except Failure:
                self.stop()
                if attempt == self.ATTEMPTS:
                    raise

    @staticmethod
    def _free_server_number():
        while True:
            number = random.randint(100, 29999)
            if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
                return number

    def _start(self, server_number):
        display_file = self.session.path("display")
        go_file = self.session.path("display-ready")
        for stale in (display_file, go_file, self.authority):
            if os.path.exists(stale):
                os.remove(stale)
        env = self.session.environment()
        env["QT_QPA_PLATFORM"] = "xcb"
        # The wrapper notes the display xvfb-run chose and waits until this run has reached the
        # server with its authority (xvfb-run may start the program before its server accepts
        # connections when the machine is busy), then becomes the editor: its status is
        # xvfb-run's. It gives up by itself (status 125) after the display time-out.
        wrapper = ('printf "%s\\n" "$DISPLAY" > "$0.new" && mv "$0.new" "$0" || exit 125; n=0; '
                   'while [ ! -e "$1" ]; do n=$((n + 1)); [ "$n" -le "$2" ] || exit 125; sleep 0.05; done; '
                   'shift 2; exec "$@"')
        checks = str(int(timeout("display") / 0.05))
        command = ["xvfb-run", "--server-num=%d" % server_number, "--error-file=" + self.xvfb_errors,
                   "--auth-file=" + self.authority, "--server-args=-screen 0 %s -nolisten tcp" % self.SCREEN,
                   "sh", "-c", wrapper, display_file, go_file, checks, self.program] + self.args
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err,
                                        env=env, cwd=self.session.documents, start_new_session=True)
        self.display = wait_for("xvfb-run to start the X server",
                                lambda: self._exited_early() or read_text(display_file).strip(), "display")
        self.x = X(self.display, self.authority, self._running)
        wait_for("the X server of display %s to take this run's authority" % self.display,
                 lambda: self._exited_early() or self.x.reachable(), "display")
        with open(go_file, "w"):
            pass

    def _exited_early(self):
        if self.process.poll() is not None:
            raise Failure("xvfb-run ended with status %d before the editor ran: %s" %
                          (self.process.returncode, read_text(self.xvfb_errors) + read_text(self.stderr_path)))
        return None

    def _running(self):
        """Failure once the editor has ended (while windows are awaited)."""
        if self.process.poll() is not None:
            raise Failure("the editor ended with status %d; its error output ends: %s" %
                          (self.process.returncode, self.errors()[-2000:]))

    def wait_exit(self):
        """The exit status once the editor (and with it xvfb-run) has ended."""
        try:
            status = self.process.wait(timeout("exit"))
        except subprocess.TimeoutExpired:
            raise Failure("the editor did not end within %.0f s" % timeout("exit"))
        self._close_logs()
        return status

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            # The whole group: xvfb-run, its X server and the editor.
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout("process"))
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait()
        self._close_logs()

    def _close_logs(self):
        for log in (getattr(self, "_out", None), getattr(self, "_err", None)):
            if log:
                log.close()

    def errors(self):
        return read_text(self.stderr_path)

    def shown_windows(self):
        """For reports: the windows on the editor's display, when it is still there."""
        try:
            return "windows shown: %s" % ("; ".join(self.x.titles()) or "none")
        except Exception as error:  # the display may be gone already
            return "windows shown: unknown (%s)" % error

    def answer_file_dialog(self, title, path, earlier=()):
        """Types the path into the file dialog titled `title` (its file name field has the focus)
        and accepts it; windows in `earlier` (the same title shown before) are not it."""
        dialog = self.x.wait_window(title, earlier)
        self.x.focus(dialog)
        self.x.key("ctrl+a")
        self.x.type(path)
        self.x.key("Return")
        self.x.wait_gone(title, dialog)


class X:
    """xdotool on one display: windows by title, focus, keys and typed text. Every wait first calls
    `guard`, which raises Failure when the program on the display has ended."""

    def __init__(self, display, authority, guard=lambda: None):
        self.env = dict(os.environ, DISPLAY=display, XAUTHORITY=authority)
        self.guard = guard

    def _until(self, what, probe):
        return wait_for(what, lambda: self.guard() or probe())

    def _run(self, *args, check=True):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout("process"))
        if check and result.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr.decode(errors="replace")))
        return result

    def reachable(self):
        """Whether the display's server accepts this run's authority."""
        return self._run("getdisplaygeometry", check=False).returncode == 0

    def windows(self, title):
        """Ids of the mapped windows whose title is exactly `title`."""
        result = self._run("search", "--onlyvisible", "--name", "^%s$" % re.escape(title), check=False)
        return [int(w) for w in result.stdout.split()]

    def windows_matching(self, pattern):
        """Ids of the mapped windows whose whole title matches the regular expression `pattern`."""
        result = self._run("search", "--onlyvisible", "--name", "^(%s)$" % pattern, check=False)
        return [int(w) for w in result.stdout.split()]

    def wait_window_matching(self, pattern, what):
        """The id of a window whose title matches `pattern` (described as `what`), once there is one."""
        ids = self._until(lambda: "a window titled %s (shown: %s)" % (what, "; ".join(self.titles()) or "none"),
                          lambda: self.windows_matching(pattern))
        return ids[0]

    def name_of(self, window):
        """The title of the window `window`."""
        return self._run("getwindowname", window, check=False).stdout.decode(errors="replace").strip()

    def titles(self):
        """Every mapped, titled window as "id: title" (for reports)."""
        result = self._run("search", "--onlyvisible", "--name", ".", check=False)
        lines = []
        for w in result.stdout.split():
            name = self._run("getwindowname", w.decode(), check=False).stdout.decode(errors="replace").strip()
            lines.append("%s: %s" % (w.decode(), name))
        return lines

    def wait_window(self, title, earlier=()):
        """The id of a window titled `title`, other than those in `earlier`, once there is one."""
        ids = self._until(lambda: 'a window titled "%s" (shown: %s)' % (title, "; ".join(self.titles()) or "none"),
                          lambda: [w for w in self.windows(title) if w not in earlier])
        return ids[0]

    def wait_gone(self, title, window):
        """Until the window `window` titled `title` is closed or titled otherwise."""
        self._until(lambda: 'the window "%s" to close (shown: %s)' % (title, "; ".join(self.titles()) or "none"),
                 lambda: window not in self.windows(title))

    def shown(self):
        """Ids of every mapped window, titled or not (menus are untitled or share the program's name)."""
        return set(int(w) for w in self._run("search", "--onlyvisible", "--name", "", check=False).stdout.split())

    def menu(self, *mnemonics):
        """A menu command by its mnemonics, e.g. menu("f", "a") for File > Save As: Alt and the
        first letter opens the menu bar's menu, each further letter but the last opens a sub-menu,
        the last triggers the command. Each key waits for the menu it opens to be shown."""
        for number, letter in enumerate(mnemonics):
            key = ("alt+" if number == 0 else "") + letter
            if number < len(mnemonics) - 1:
                self.popup(key, "the menu opened by %s" % "-".join(mnemonics[:number + 1]))
            else:
                self.key(key)

    def popup(self, key, what):
        """A key that opens a menu or another untitled window (`what`), waiting for it to show."""
        before = self.shown()
        self.key(key)
        self._until("%s to show after %s" % (what, key), lambda: self.shown() - before)

    def focus(self, window):
        """Gives the window the keyboard (there is no window manager to do it)."""
        self._run("windowfocus", "--sync", window)
        self._until("window %s to have the keyboard focus" % window,
                 lambda: self._run("getwindowfocus", check=False).stdout.strip() == str(window).encode())

    def key(self, *keys):
        """Key strokes to the focused window, e.g. "ctrl+o", "alt+d", "Return"."""
        self._run("key", "--delay", "30", *keys)

    def type(self, text):
        """Text typed into the focused widget."""
        self._run("type", "--delay", "20", text)

    def click(self, at):
        """A press and release of the left button at the screen position `at` (x, y)."""
        self._run("mousemove", "--sync", at[0], at[1])
        self._run("click", "1")

    def drag(self, start, end, steps=10):
        """The left button pressed at `start`, the mouse moved to `end` in `steps` steps, released."""
        self._run("mousemove", "--sync", start[0], start[1])
        self._run("mousedown", "1")
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            self._run("mousemove", x, y)
            time.sleep(POLL_SECONDS / 2)
        self._run("mouseup", "1")

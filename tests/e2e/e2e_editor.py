#!/usr/bin/env python3
"""The editor end to end: the program `make run` starts, under Xvfb, with a simulated hub listed as
its only serial port, driven as a user would with the keyboard only (shortcuts, menu mnemonics,
file dialogs found by their titles). Results are read only from what the editor writes (saved
files, its settings) and from the simulated hub's state dump and request log.

    e2e_editor.py --editor build/app/zentrel-editor --hubsim .../zentrel-hubsim
                  --fixture-writer .../zentrel-e2e-fixture [--keep]

Exit status 0 when every step passed, 1 at the first step that did not (with what was seen, the
windows shown and the programs' error output), 77 (skipped) when xvfb-run or xdotool is missing.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2erig import (HUB_ARGS, HUB_FIRMWARE, HUB_SERIAL, SKIP_STATUS, Editor, Failure, HubSim, Session,  # noqa: E402
                    missing_tools, read_bytes, read_text, timeout, wait_for)

MAIN_TITLE = "Zentrel Editor - %s"
NEW_DOCUMENT = MAIN_TITLE % "New Pipeline"


class Run:
    def __init__(self, args, session):
        self.args = args
        self.session = session
        self.hub = None
        self.editor = None
        self.window = None
        self.fixture = session.path("home/Documents/stage-rig.ztp")

    # ---- steps ---------------------------------------------------------------------------------

    def write_fixture(self):
        result = subprocess.run([self.args.fixture_writer, self.fixture] + HUB_ARGS, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=timeout("process"))
        if result.returncode != 0 or not read_bytes(self.fixture):
            raise Failure("the fixture writer failed: %s" % result.stdout.decode(errors="replace"))

    def start_hub(self):
        self.hub = HubSim(self.args.hubsim, self.session)
        listed = read_text(self.session.port_list).split()
        if listed != [self.hub.pty, HUB_SERIAL]:
            raise Failure("the port list holds %r, not the simulator's pty %s" % (listed, self.hub.pty))
        status = self.hub.status()
        firmware = self.hub.dump()["values"].get("1")
        if status.get("serial") != HUB_SERIAL or firmware != HUB_FIRMWARE or not status.get("plugged"):
            raise Failure("the simulator is not the hub asked for: %r, firmware %r" % (status, firmware))

    def start_editor(self):
        self.editor = Editor(self.args.editor, self.session)
        self.window = self.editor.x.wait_window(NEW_DOCUMENT)
        self.editor.x.focus(self.window)

    def open_fixture(self):
        """File > Open (Ctrl+O) through the file dialog titled "Open"."""
        x = self.editor.x
        x.key("ctrl+o")
        self.answer_file_dialog("Open", self.fixture)
        self.window = x.wait_window(MAIN_TITLE % os.path.basename(self.fixture))
        x.focus(self.window)

    def save_as_and_compare(self):
        """File > Save As, by its mnemonics, to a new ".ztp": the file is the fixture byte for byte."""
        x = self.editor.x
        target = self.session.path("home/Documents/saved-again.ztp")
        x.menu("f", "a")
        self.answer_file_dialog("Save As", target)
        self.window = x.wait_window(MAIN_TITLE % os.path.basename(target))
        x.focus(self.window)
        saved = wait_for("the editor to write %s" % target, lambda: read_bytes(target), "file")
        expected = read_bytes(self.fixture)
        if saved != expected:
            raise Failure("%s (%d bytes) differs from the fixture (%d bytes) first at byte %d" %
                          (target, len(saved), len(expected), first_difference(saved, expected)))

    def hub_untouched(self):
        """Opening and saving files without a connection sends the hub nothing."""
        requests = self.hub.log()
        if requests:
            raise Failure("the hub got %d requests, the first %r" % (len(requests), requests[0]))

    def quit_editor(self):
        """File > Exit (Ctrl+Q): status 0, and the settings note that the first run is complete."""
        self.editor.x.key("ctrl+q")
        status = self.editor.wait_exit()
        if status != 0:
            raise Failure("the editor ended with status %d" % status)
        settings = read_text(self.session.settings_file())
        if "initialRunComplete" not in settings:
            raise Failure("the settings file %s holds no initialRunComplete: %r" %
                          (self.session.settings_file(), settings[:400]))

    # ---- helpers -------------------------------------------------------------------------------

    def answer_file_dialog(self, title, path):
        """Types the path into the file dialog titled `title` (its file name field has the focus)
        and accepts it."""
        x = self.editor.x
        dialog = x.wait_window(title)
        x.focus(dialog)
        x.key("ctrl+a")
        x.type(path)
        x.key("Return")
        x.wait_gone(title, dialog)

    def report(self):
        lines = []
        if self.editor:
            try:
                lines.append("windows shown: %s" % ("; ".join(self.editor.x.titles()) or "none"))
            except Exception as error:  # the display may be gone already
                lines.append("windows shown: unknown (%s)" % error)
            lines.append("editor stderr:\n%s" % self.editor.errors()[-6000:])
        if self.hub:
            try:
                requests = self.hub.log()
                lines.append("hub requests (%d, the last 20): %s" %
                             (len(requests), " ".join("%s/%s:%s" % (r.get("name"), r.get("id"), r.get("outcome"))
                                                      for r in requests[-20:])))
            except Failure as error:
                lines.append("hub requests: unknown (%s)" % error)
            lines.append("hubsim stderr:\n%s" % read_text(self.hub.stderr_path)[-2000:])
        return "\n".join(lines)

    def stop(self):
        if self.editor:
            self.editor.stop()
        if self.hub:
            self.hub.stop()


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


STEPS = [
    ("write the preset fixture", Run.write_fixture),
    ("start zentrel-hubsim " + " ".join(HUB_ARGS) + " on the port list", Run.start_hub),
    ('start the editor under xvfb-run: window "%s"' % NEW_DOCUMENT, Run.start_editor),
    ("open the fixture with Ctrl+O", Run.open_fixture),
    ("File > Save As a new .ztp: byte-identical to the fixture", Run.save_as_and_compare),
    ("the unconnected editor sent the hub nothing", Run.hub_untouched),
    ("Ctrl+Q: status 0 and initialRunComplete in the settings", Run.quit_editor),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--editor", required=True)
    parser.add_argument("--hubsim", required=True)
    parser.add_argument("--fixture-writer", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the run's temporary folder")
    args = parser.parse_args()
    for name in ("editor", "hubsim", "fixture_writer"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    missing = missing_tools()
    if missing:
        print("SKIPPED: the end-to-end run needs %s (Debian packages xvfb, xauth and xdotool; "
              "scripts/install-deps installs them)" % " and ".join(missing))
        return SKIP_STATUS

    session = Session(keep=args.keep)
    run = Run(args, session)
    started = time.monotonic()
    try:
        for number, (name, step) in enumerate(STEPS, 1):
            begun = time.monotonic()
            try:
                step(run)
            except (Failure, OSError, subprocess.SubprocessError) as failure:
                print("FAILED step %d, %s: %s" % (number, name, failure))
                print(run.report())
                session.keep = True
                return 1
            print("ok %d - %s (%.1f s)" % (number, name, time.monotonic() - begun), flush=True)
    finally:
        run.stop()
        session.close()
    print("e2e: %d steps passed in %.1f s" % (len(STEPS), time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())

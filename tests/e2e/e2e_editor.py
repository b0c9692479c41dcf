#!/usr/bin/env python3
"""The editor end to end: the program `make run` starts, under Xvfb, with a simulated hub listed as
its only serial port, driven as a user would with the keyboard only (shortcuts, menu mnemonics,
file dialogs found by their titles). Results are read only from what the editor writes (saved
files, the MIDI monitor's CSV export, its settings) and from the simulated hub's state dump and
request log (and its control lines inject MIDI).

    e2e_editor.py --editor build/app/zentrel-editor --hubsim .../zentrel-hubsim
                  --fixture-writer .../zentrel-e2e-fixture [--keep]

Exit status 0 when every step passed, 1 at the first step that did not (with what was seen, the
windows shown and the programs' error output), 77 (skipped) when xvfb-run or xdotool is missing.
"""

import argparse
import csv
import io
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2erig import (HUB_ARGS, HUB_FIRMWARE, HUB_SERIAL, SKIP_STATUS, Failure, HubSim, Session,  # noqa: E402
                    missing_tools, read_bytes, read_text, run_steps, start_editor, timeout, wait_for)

MAIN_TITLE = "Zentrel Editor - %s"
NEW_DOCUMENT = MAIN_TITLE % "New Pipeline"
# The hub's value keys and values of a preset read-back.
KEY_TRANSFER_STATE = 12
KEY_PRESET_SELECTOR = 44
KEY_PRESET_PORT_NAMES = 52
ACTIVE_PRESET = 255
TRANSFER_READ_BACK = 2
TRANSFER_CLOSED = 0
# How long the request log stays still once the editor has let the hub go.
QUIET_SECONDS = 1.0
# Keys in the pipeline view, nothing selected, to the fixture's first pipeline (its first row;
# comments are not rows) and its second pipe, the Transpose.
SELECT_PIPE = ("Down", "Right")
# A Note On (middle C) at the first pipeline's input port, MIDI A.
NOTE_PORT = 0
NOTE_ON = "903c64"
# The shipped example opened with Open Example, beside the program, and the name it is saved under.
EXAMPLE = "transpose-octave.json"
EXAMPLE_SAVED = "my-octave.json"
# A firmware image with a valid header that needs more flash pages than the simulated hub has (120
# of 2,048 bytes): 262,420 bytes, a version-1 header (16 bytes) for device 1, a 300-byte first section.
OVERSIZED_IMAGE_BYTES = 262420
KEY_MODE = "13"
MODE_REGULAR = 2
# A document downloaded from the hub is named after the time of the download.
DOWNLOADED_TITLE = r"Zentrel Editor - Zentrel [0-9]{4}\.[0-9]{2}\.[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{2}"

# What presetfixture.cpp puts in the fixture.
FIXTURE_PIPES = 8
FIXTURE_MAPPINGS = 3
FIXTURE_PORT_NAMES = ("Keys", "Pads", "Synth")
FIXTURE_COMMENTS = ("Keys to the synth, an octave up", "Drums pass through")
FIXTURE_DESCRIPTION = ("# Stage rig\n\nKeys play the synth an octave up; the pads transpose down, with "
                       "controllers 21 to 23 moving the intervals.")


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
        # The run drives the file and hub flows, with nothing standing in front of the window.
        self.editor, self.window = start_editor(self.args.editor, self.session, self.args.editor_version,
                                                NEW_DOCUMENT)

    def open_fixture(self):
        """File > Open (Ctrl+O) through the file dialog titled "Open"."""
        x = self.editor.x
        x.key("ctrl+o")
        self.editor.answer_file_dialog("Open", self.fixture)
        self.window = x.wait_window(MAIN_TITLE % os.path.basename(self.fixture))
        x.focus(self.window)

    def example_saved_elsewhere(self):
        """Ctrl+E of a shipped example, a pipe deleted, Ctrl+S: the file dialog "Save As" asks for a
        name (the example keeps its own in the title until then); the example file is unchanged and
        its folder did not become the default folder."""
        x = self.editor.x
        example = os.path.join(os.path.dirname(self.args.editor), "examples", EXAMPLE)
        original = read_bytes(example)
        if not original:
            raise Failure("no example at %s" % example)
        x.key("ctrl+e")
        self.editor.answer_file_dialog("Open", example)
        self.window = x.wait_window(MAIN_TITLE % EXAMPLE)
        x.focus(self.window)
        for key in SELECT_PIPE:
            x.key(key)
        x.key("Delete")
        self.window = x.wait_window(MAIN_TITLE % EXAMPLE + "*")
        x.focus(self.window)
        target = self.session.path("home/Documents/" + EXAMPLE_SAVED)
        x.key("ctrl+s")
        self.editor.answer_file_dialog("Save As", target)
        self.window = x.wait_window(MAIN_TITLE % EXAMPLE_SAVED)
        x.focus(self.window)
        saved = wait_for("the editor to write %s" % target, lambda: read_bytes(target), "file")
        if read_bytes(example) != original:
            raise Failure("the example %s was written" % example)
        if saved == original:
            raise Failure("%s holds the example unchanged, without the deleted pipe" % target)
        settings = read_text(self.session.settings_file())
        if os.path.dirname(example) in settings:
            raise Failure("the examples folder is in the settings: %r" % settings[:400])

    def refused_firmware_keeps_the_hub(self):
        """Device > Flash Firmware with an image too large for the hub's flash: refused before
        anything is erased ("Error!", code 15); the hub runs its firmware again and its stored preset
        is as it was."""
        x = self.editor.x
        slot = self.hub.status()["activePreset"]
        stored = self.hub.dump()["presets"][slot]
        if not stored["pipes"]:
            raise Failure("the hub's slot %d holds no pipes before the update" % slot)
        image = self.session.path("home/Documents/too-large.vfw")
        header = b"VFW\0" + (1).to_bytes(4, "little") + (1).to_bytes(4, "little") + (300).to_bytes(4, "little")
        with open(image, "wb") as out:
            out.write(header + bytes((i * 13 + 5) & 0xFF for i in range(OVERSIZED_IMAGE_BYTES - len(header))))
        x.menu("d", "f")
        self.editor.answer_file_dialog("Open", image)
        box = x.wait_window("Error!")
        x.focus(box)
        x.key("Return")
        x.wait_gone("Error!", box)
        x.focus(self.window)

        def back():
            dump = self.hub.dump()
            status = self.hub.status()
            if status.get("plugged") and dump["values"].get(KEY_MODE) == MODE_REGULAR:
                return dump
            return None

        dump = wait_for("the hub back in its firmware", back, "hub-state")
        if dump["presets"][slot] != stored:
            raise Failure("the hub's slot %d changed: %r" % (slot, dump["presets"][slot]))
        if any(r.get("name") == "EraseFirmware" for r in self.hub.log()):
            raise Failure("the hub was asked to erase its firmware")

    def save_as_and_compare(self):
        """File > Save As, by its mnemonics, to a new ".ztp": the file is the fixture byte for byte."""
        x = self.editor.x
        target = self.session.path("home/Documents/saved-again.ztp")
        x.menu("f", "a")
        self.editor.answer_file_dialog("Save As", target)
        self.window = x.wait_window(MAIN_TITLE % os.path.basename(target))
        x.focus(self.window)
        saved = wait_for("the editor to write %s" % target, lambda: read_bytes(target), "file")
        expected = read_bytes(self.fixture)
        if saved != expected:
            raise Failure("%s (%d bytes) differs from the fixture (%d bytes) first at byte %d" %
                          (target, len(saved), len(expected), first_difference(saved, expected)))

    def connect_hub(self):
        """Device > Connect with the one hub listed: no dialog, the connect sequence and the read of
        the active preset in the request log, and the window titled after the download."""
        x = self.editor.x
        if self.hub.log():
            raise Failure("the hub got requests before Device > Connect: %r" % self.hub.log()[0])
        x.menu("d", "c")
        self.window = x.wait_window_matching(DOWNLOADED_TITLE, "after a download from the hub")
        x.focus(self.window)
        self.check_connect_and_read(self.hub.log())

    def read_back_complete(self, log):
        try:
            self.check_connect_and_read(log)
        except Failure:
            return False
        return any(r.get("name") == "GetPipe" for r in log)

    @staticmethod
    def check_connect_and_read(log):
        """The log holds, in this order, the handshake, the hub's values read, and the read of the
        active preset: its selector set to the active one, the read-back opened, closed, and its 32
        preset port names read."""
        wanted = [("Handshake", None, None), ("GetValue", None, None),
                  ("SetValue", KEY_PRESET_SELECTOR, ACTIVE_PRESET), ("SetValue", KEY_TRANSFER_STATE, TRANSFER_READ_BACK),
                  ("SetValue", KEY_TRANSFER_STATE, TRANSFER_CLOSED)] + [("GetIndexedData", KEY_PRESET_PORT_NAMES, None)] * 32
        requests = [request_fields(entry) for entry in log if entry.get("outcome") == "answered"]
        at = 0
        for request in requests:
            name, key, value = wanted[at]
            if request[0] == name and key in (None, request[1]) and value in (None, request[2]):
                at += 1
                if at == len(wanted):
                    return
        raise Failure("the request log lacks %r (the requests after the last match, as name/key/value: %s)" %
                      (wanted[at], " ".join("%s/%s/%s" % r for r in requests[:120])))

    def open_fixture_connected(self):
        """Ctrl+O of the fixture while connected uploads it: its pipes, mappings, preset port names
        and comments are the hub's active preset."""
        self.hub.command("clearLog")
        self.open_fixture()

        def uploaded():
            active = self.hub.dump()["active"]
            names = [bytes.fromhex(n).decode("utf-8", "replace") for n in active["portNames"]]
            comments = bytes.fromhex(active["annotations"]).decode("utf-8", "replace")
            if (len(active["pipes"]) == FIXTURE_PIPES and len(active["mappings"]) == FIXTURE_MAPPINGS and
                    all(n in names for n in FIXTURE_PORT_NAMES) and all(c in comments for c in FIXTURE_COMMENTS)):
                return active
            self.last_seen = "%d pipes, %d mappings, port names %r, comments %r" % (
                len(active["pipes"]), len(active["mappings"]), [n for n in names if n], comments[:200])
            return None

        self.last_seen = ""
        wait_for(lambda: "the upload of the fixture (the hub holds %s)" % self.last_seen, uploaded, "hub-state")

    def store_current_preset(self):
        """Device > Store > Current Preset: the fixture's description is on the hub."""
        x = self.editor.x
        x.menu("d", "s", "c")
        wanted = FIXTURE_DESCRIPTION.encode().hex()

        def stored():
            slot = self.hub.status()["activePreset"]
            return self.hub.dump()["presets"][slot]["description"].lower() == wanted

        wait_for("the fixture's description on the hub", stored, "hub-state")

    def reconnect_downloads(self):
        """Device > Disconnect, then Device > Connect: the hub's active preset is downloaded again."""
        x = self.editor.x
        x.menu("d", "c")
        self.hub.wait_log("the hub to be left alone after Device > Disconnect",
                          lambda log: self.quiet_since_last_look(log))
        self.hub.command("clearLog")
        x.menu("d", "c")
        self.window = x.wait_window_matching(DOWNLOADED_TITLE, "after a download from the hub")
        # The window may carry a download's title from before (the refused firmware update reads
        # the hub again): the log says when this read-back is complete.
        self.hub.wait_log("the connect and the read of the active preset", self.read_back_complete)
        # Only now is the keyboard given to the window: when the connect's first scan missed the
        # hub, the device dialog was open until a later scan found it, and the keyboard given to
        # the window under it would have gone with the dialog (there is no window manager).
        x.focus(self.window)
        self.check_connect_and_read(self.hub.log())
        if not any(r.get("name") == "GetPipe" for r in self.hub.log()):
            raise Failure("the reconnect read no pipe of the hub's active preset")

    def quiet_since_last_look(self, log):
        """True once the log has not grown for QUIET_SECONDS (a connected editor polls the hub
        several times a second); the size and time of the last growth are kept in self."""
        now = time.monotonic()
        if getattr(self, "_log_size", None) != len(log):
            self._log_size, self._log_grown = len(log), now
        return now - self._log_grown >= QUIET_SECONDS

    def monitor_shows_note(self):
        """The MIDI Monitor is shown in a new window; a pipe of the first pipeline, selected with the
        arrow keys, takes probe slot 0. F6 hides the monitor (the slot goes off) and shows it again
        (the slot is back on the pipe). A Note On injected at the pipeline's input port then shows
        in the monitor's CSV export, coming in and put out by the pipe."""
        x = self.editor.x
        # The pipeline view has had the keyboard since the window opened (the file dialogs give it
        # back when they close); nothing is selected after a download.
        for key in SELECT_PIPE:
            x.key(key)
        self.probed = self.wait_probe_slot(lambda target: target != 0, "on a pipe")
        x.key("F6")
        self.wait_probe_slot(lambda target: target == 0, "off with the monitor hidden")
        x.key("F6")
        self.wait_probe_slot(lambda target: target == self.probed, "back on pipe %d" % self.probed)
        self.hub.command("inject", port=NOTE_PORT, midi=NOTE_ON)
        target = self.session.path("home/Documents/monitor.csv")
        self.last_csv = ""

        def exported():
            # The monitor's "Settings..." button (Alt+S) opens its menu; "Export as CSV..." is C.
            earlier = set(x.windows("Export as CSV..."))
            x.popup("alt+s", "the MIDI Monitor's settings menu")
            x.key("c")
            self.editor.answer_file_dialog("Export as CSV...", target, earlier)
            x.focus(self.window)
            self.last_csv = wait_for("the editor to write %s" % target, lambda: read_text(target), "file")
            os.remove(target)
            return self.note_lines(self.last_csv)

        wait_for(lambda: "the Note On in the monitor's CSV export: %r" % self.last_csv[-600:], exported, "hub-state")

    @staticmethod
    def note_lines(text):
        """The export's lines of the Note On coming in and of the Note On the Transpose put out, an
        octave up (on the same line or on a line of its own), when both are there."""
        rows = [row for row in csv.reader(io.StringIO(text))][1:]
        incoming = [row for row in rows if len(row) >= 12 and row[4:7] == ["1", "90", "3c"]]
        outgoing = [row for row in rows if len(row) >= 12 and row[8:11] == ["1", "90", "48"]]
        return incoming and outgoing and incoming + outgoing

    def hide_monitor(self):
        """F6 hides the monitor: probe slot 0 is off on the hub."""
        self.editor.x.key("F6")
        self.wait_probe_slot(lambda target: target == 0, "off with the monitor hidden")

    def wait_probe_slot(self, wanted, what):
        """Probe slot 0's target on the hub, once wanted(target) holds."""
        def target():
            slot = self.hub.dump()["probe"]["targets"][0]
            return (slot,) if wanted(slot) else None

        return wait_for(lambda: "probe slot 0 %s (the hub's probe targets: %r)" %
                        (what, self.hub.dump()["probe"]["targets"]), target, "hub-state")[0]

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

    def report(self):
        lines = []
        if self.editor:
            lines.append(self.editor.shown_windows())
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


def request_fields(entry):
    """(name, key, value) of a logged request: the key of keyed requests (bytes 2 and 3), the value
    of a SetValue (the four bytes after the key, big-endian); None where there is none."""
    request = bytes.fromhex(entry.get("request", ""))
    key = int.from_bytes(request[2:4], "big") if len(request) >= 4 else None
    value = int.from_bytes(request[4:8], "big") if entry.get("name") == "SetValue" and len(request) >= 8 else None
    return entry.get("name"), key, value


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


STEPS = [
    ("write the preset fixture", Run.write_fixture),
    ("start zentrel-hubsim " + " ".join(HUB_ARGS) + " on the port list", Run.start_hub),
    ('start the editor under xvfb-run: window "%s"' % NEW_DOCUMENT, Run.start_editor),
    ("Ctrl+E of an example, a change, Ctrl+S asks for a name; the example is unchanged", Run.example_saved_elsewhere),
    ("Device > Connect: no dialog, the connect and the read of the active preset", Run.connect_hub),
    ("Ctrl+O of the fixture uploads its pipes, mappings, port names and comments", Run.open_fixture_connected),
    ("Device > Store > Current Preset puts the description on the hub", Run.store_current_preset),
    ("Device > Flash Firmware with an image too large: refused, the hub and its preset as they were",
     Run.refused_firmware_keeps_the_hub),
    ("Device > Disconnect, Device > Connect downloads the active preset", Run.reconnect_downloads),
    ("File > Save As a new .ztp: byte-identical to the fixture", Run.save_as_and_compare),
    ("a pipe chosen with the arrow keys, F6 twice: an injected Note On in the monitor's CSV", Run.monitor_shows_note),
    ("F6 hides the monitor: probe slot 0 off on the hub", Run.hide_monitor),
    ("Ctrl+Q: status 0 and initialRunComplete in the settings", Run.quit_editor),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--editor", required=True)
    parser.add_argument("--hubsim", required=True)
    parser.add_argument("--fixture-writer", required=True)
    parser.add_argument("--editor-version", required=True,
                        help="the editor's version, whose start-up What's New counts as seen")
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
    return 0 if run_steps(run, session, STEPS) else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The editor's outside services end to end: the editor of zentrel-editor with its service
addresses and CA moved to the fakes (the test program zentrel-e2e-editor), under Xvfb, driven with
the keyboard only, against zentrel-e2e-services, a process holding the patch-sharing service, the
version host and the catalog's asset host, all TLS on 127.0.0.1 with a CA made when it starts.

    e2e_services.py --editor .../zentrel-e2e-editor --services .../zentrel-e2e-services
                    --editor-version X.Y.Z [--keep]

The run: the Loomcrate dock lists the service's patches; a search typed into it with Enter lists
the matching one; Down and Enter in the list open its insert preview, whose OK appends its pipes;
Save As writes them to a preset. A press and release of the mouse on the card's author searches for
that author's patches; a drag from the same author term onto the pipeline view drags the patch (its
insert preview opens, cancelled with Escape) and leaves the search as it was. Help > Check for Updates Now against a news document signed with
a key the editor does not trust shows the "Update Check" box and stores nothing. Help > Update CC
NRPN Database downloads the catalog through the release host's redirect and leaves <sha256>.db and
its sidecar in the data folder. Results are read from what the editor writes (the preset, its
settings, the data folder) and from the fakes' request logs.

Exit status 0 when every step passed, 1 at the first step that did not, 77 (skipped) when xvfb-run
or xdotool is missing.
"""

import argparse
import json
import os
import re
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2erig import (SKIP_STATUS, ControlledChild, Failure, Session, missing_tools, read_text,  # noqa: E402
                    run_steps, start_editor, wait_for)

MAIN_TITLE = "Zentrel Editor - %s"
NEW_DOCUMENT = MAIN_TITLE % "New Pipeline"
# The fake service's patch that the search finds alone, and its title as the insert preview shows it.
SEARCH_TEXT = "echo"
PATCH_ID = 105
PREVIEW_TITLE = "Append ECHO DELAY..."
# What zentrel-e2e-services puts in patch <id>'s file: an Input on MIDI A, a Transpose by id - 100.
PATCH_PIPES = [("Input", "source", "MIDI A"), ("Transpose", "semitones", PATCH_ID - 100)]
SAVED_PRESET = "from-loomcrate.json"
# The fake's author of patch <id> is 40 + id % 3: patch 105's author has patches 102 and 105, and
# patch 105 (modified later) comes first.
AUTHOR_ID = 40 + PATCH_ID % 3
AUTHOR_PATCHES = 2
# The preview a patch dropped onto the pipeline view opens (appended or inserted, as it was dropped).
DROP_PREVIEW = r"(Append|Insert) ECHO DELAY\.\.\."
# The patch browser model's states the test editor reports (LoomcrateModel::State), and the rows of
# the first page of the service's seven patches (the browser asks for five a page).
STATE_QUERYING = 4
STATE_IDLING = 7
FIRST_PAGE_ROWS = 5
# Every dock but the Loomcrate one is hidden (Context Help, Description, Properties, Pipes, MIDI
# Monitor): the focus chain is then the pipeline view and the Loomcrate panel alone.
HIDE_OTHER_DOCKS = ("F1", "F2", "F3", "F4", "F6")
# From the pipeline view: the search box, then the search button, the sort box and the result list.
# While a search runs the panel shows its status page alone, so the keyboard goes back to the
# pipeline view, and comes to the list again by these keys once the results are listed.
VIEW_TO_SEARCH = ("Tab",)
VIEW_TO_LIST = ("Tab",) * 4
# "Update CC NRPN Database..." has no mnemonic: Down four times from the Help menu's first entry
# (Send Feedback, Documentation, Configure AI Tools, What's New?). "Latest Message...", which would
# come before it, is hidden while no news document is stored, as in this run.
HELP_TO_CATALOG_UPDATE = ("Down",) * 4
UPDATE_CHECK_TITLE = "Update Check"
CATALOG_TITLE = "Update CC NRPN Database"


class Fakes(ControlledChild):
    """zentrel-e2e-services as a child: its first line is the services' addresses, written to the
    session's services file for the editor; "requests" gives the servers' request logs. Its control
    lines are plain command names."""

    def __init__(self, program, session):
        super().__init__("services", [program], session, env=dict(os.environ))
        line = self._line("process")
        try:
            self.addresses = json.loads(line)
        except ValueError:
            raise Failure("zentrel-e2e-services did not start: %r %s" % (line, read_text(self.stderr_path)))
        self.file = session.path("services.json")
        with open(self.file, "w") as f:
            json.dump(self.addresses, f)

    def requests(self):
        """{"loomcrate": [...], "version": [...], "asset": [...]}: the targets each server got."""
        return self.command("requests")

    def command(self, name):
        """One control line; its answer, which must say "ok"."""
        try:
            self.process.stdin.write(name.encode() + b"\n")
            self.process.stdin.flush()
        except OSError as error:
            raise Failure("zentrel-e2e-services took no command: %s" % error)
        text = self._line("process")
        try:
            answer = json.loads(text)
        except ValueError:
            raise Failure("zentrel-e2e-services answered %r" % text)
        if not answer.get("ok"):
            raise Failure("zentrel-e2e-services refused: %s" % answer.get("error"))
        return answer

    def wait_request(self, server, what, probe, after=None):
        """Until a request of `server` satisfies probe(path, query), among those after the last
        request for the target `after` when given; that request's target."""
        def seen():
            targets = self.requests()[server]
            if after is not None:
                targets = targets[len(targets) - targets[::-1].index(after):] if after in targets else []
            for target in targets:
                parts = urllib.parse.urlsplit(target)
                if probe(parts.path, urllib.parse.parse_qs(parts.query)):
                    return target
            return None

        return wait_for(lambda: "%s (the %s server got: %s)" % (what, server, self.requests()[server][-12:]),
                        seen, "window")


class ServicesSession(Session):
    """The run's session; the editor finds the fakes' addresses through ZT_E2E_SERVICES."""

    services_file = None

    def environment(self):
        env = super().environment()
        if self.services_file:
            env["ZT_E2E_SERVICES"] = self.services_file
        return env

    def data_folder(self):
        return os.path.join(self.folders["XDG_DATA_HOME"], "Varnek", "Zentrel Editor")


class Run:
    def __init__(self, args, session):
        self.args = args
        self.session = session
        self.fakes = None
        self.editor = None
        self.window = None

    # ---- steps ---------------------------------------------------------------------------------

    def start_fakes(self):
        self.fakes = Fakes(self.args.services, self.session)
        self.session.services_file = self.fakes.file
        for key in ("loomcrate", "versionDocument", "catalogRelease"):
            if not self.fakes.addresses.get(key, "").startswith("https://127.0.0.1:"):
                raise Failure("the fakes' %s is %r" % (key, self.fakes.addresses.get(key)))

    def start_editor(self):
        # The run's checks are the ones it asks for.
        self.editor, self.window = start_editor(self.args.editor, self.session, self.args.editor_version,
                                                NEW_DOCUMENT)

    def dock_lists_patches(self):
        """The dock, shown with the window, initialises against the service (its taxonomies over
        TLS with the test CA) and lists the first page of patches."""
        self.fakes.wait_request("loomcrate", "the dock's taxonomy listing",
                                lambda path, query: path.startswith("/api/alpha/categories"))
        self.fakes.wait_request("loomcrate", "the dock's first page of patches",
                                lambda path, query: path.rstrip("/") == "/api/alpha/patches")
        wait_for(lambda: "the panel to list the first page (its states: %r)" % self.panel_states(),
                 lambda: self.panel_states()[-1:] == [(STATE_IDLING, FIRST_PAGE_ROWS)], "window")

    def search_lists_the_match(self):
        """Keys into the search box, a word typed and Enter: the service is asked for it."""
        x = self.editor.x
        for key in HIDE_OTHER_DOCKS + VIEW_TO_SEARCH:
            x.key(key)
        x.type(SEARCH_TEXT)
        before = len(self.panel_states())
        x.key("Return")
        self.fakes.wait_request("loomcrate", 'a search for "%s"' % SEARCH_TEXT,
                                lambda path, query: (path.rstrip("/") == "/api/alpha/patches" and
                                                     query.get("search") == [SEARCH_TEXT]))
        # The panel goes through its status page (querying) back to the list of the one patch found.
        wait_for(lambda: "the panel to list the search's one result (its states: %r)" % self.panel_states(),
                 lambda: (STATE_QUERYING in [state for state, _ in self.panel_states()[before:]] and
                          self.panel_states()[-1] == (STATE_IDLING, 1)), "window")

    def activate_and_insert(self):
        """Down and Enter in the list activate the patch found: its record and file are
        downloaded, the insert preview shows it, and its OK (Enter) appends the pipes."""
        x = self.editor.x
        for key in VIEW_TO_LIST:
            x.key(key)
        x.key("Down")
        x.key("Return")
        self.fakes.wait_request("loomcrate", "the download of patch %d's file" % PATCH_ID,
                                lambda path, query: path == "/media/files/%d.ztp" % PATCH_ID)
        preview = x.wait_window(PREVIEW_TITLE)
        x.focus(preview)
        x.key("Return")
        x.wait_gone(PREVIEW_TITLE, preview)
        self.window = x.wait_window(NEW_DOCUMENT + "*")
        x.focus(self.window)

    def save_as_holds_the_patch(self):
        """File > Save As (Ctrl+Shift+S) to a preset JSON file: its one pipeline is the patch's."""
        x = self.editor.x
        target = self.session.path("home/Documents/" + SAVED_PRESET)
        x.key("ctrl+shift+s")
        self.editor.answer_file_dialog("Save As", target)
        self.window = x.wait_window(MAIN_TITLE % SAVED_PRESET)
        x.focus(self.window)
        text = wait_for("the editor to write %s" % target, lambda: read_text(target), "file")
        try:
            preset = json.loads(text)
        except ValueError as error:
            raise Failure("%s is no JSON (%s): %r" % (target, error, text[:400]))
        pipelines = [row for row in preset.get("rows", []) if row.get("rowType") == "pipeline"]
        found = [[(pipe.get("type"), pipe.get("parameters", {})) for pipe in row.get("pipes", [])]
                 for row in pipelines]
        wanted = [(kind, {name: value}) for kind, name, value in PATCH_PIPES]
        if len(found) != 1 or len(found[0]) != len(wanted) or any(
                kind != wanted_kind or any(parameters.get(k) != v for k, v in wanted_parameters.items())
                for (kind, parameters), (wanted_kind, wanted_parameters) in zip(found[0], wanted)):
            raise Failure("the saved preset's pipelines are %r, not the patch's %r" % (found, wanted))

    def author_click_searches(self):
        """A press and release of the mouse on the first card's author term (where the test editor
        says it is): the service is asked for that author's patches, and the list shows them."""
        before = len(self.panel_states())
        self.editor.x.click(self.author_position(PATCH_ID))
        self.fakes.wait_request("loomcrate", "a search for the patches of author %d" % AUTHOR_ID,
                                lambda path, query: (path.rstrip("/") == "/api/alpha/patches" and
                                                     query.get("author") == [str(AUTHOR_ID)]))
        wait_for(lambda: "the panel to list the author's %d patches (its states: %r)" % (AUTHOR_PATCHES,
                                                                                          self.panel_states()),
                 lambda: (len(self.panel_states()) > before and
                          self.panel_states()[-1] == (STATE_IDLING, AUTHOR_PATCHES)), "window")

    def author_drag_drags_the_patch(self):
        """The left button pressed on the same author term and the mouse moved onto the pipeline view
        drags the patch: its insert preview opens (cancelled with Escape), and neither a new search
        is asked for nor does the panel leave its list."""
        x = self.editor.x
        searches = self.listing_requests()
        states = len(self.panel_states())
        x.drag(self.author_position(PATCH_ID), self.view_position())
        preview = x.wait_window_matching(DROP_PREVIEW, "the insert preview of the dropped patch")
        x.focus(preview)
        x.key("Escape")
        x.wait_gone(x.name_of(preview), preview)
        x.focus(self.window)
        if self.listing_requests() != searches:
            raise Failure("the drag searched: the service's listings were %r, then %r" %
                          (searches, self.listing_requests()))
        if self.panel_states()[states:]:
            raise Failure("the panel left its list during the drag: %r" % self.panel_states()[states:])

    def foreign_news_refused(self):
        """Help > Check for Updates Now: the document is downloaded, its signature is not the
        news key's: the "Update Check" box, and no "whatsNew" in the settings."""
        x = self.editor.x
        x.menu("h", "c")
        box = x.wait_window(UPDATE_CHECK_TITLE)
        self.fakes.wait_request("version", "the download of the news document",
                                lambda path, query: path == urllib.parse.urlsplit(
                                    self.fakes.addresses["versionDocument"]).path)
        x.focus(box)
        x.key("Return")
        x.wait_gone(UPDATE_CHECK_TITLE, box)
        x.focus(self.window)
        self.check_no_news_stored()

    def catalog_update_installs(self):
        """Help > Update CC NRPN Database: the release address redirects to the asset host; the
        file is installed as <sha256>.db with its sidecar, and the box says so."""
        x = self.editor.x
        x.popup("alt+h", "the Help menu")
        for key in HELP_TO_CATALOG_UPDATE:
            x.key(key)
        x.key("Return")
        folder = os.path.join(self.session.data_folder(), "ccnrpn")
        stored = os.path.join(folder, self.fakes.addresses["catalogSha256"] + ".db")
        wait_for(lambda: "%s and its sidecar (the folder holds %s)" % (stored, listing(folder)),
                 lambda: os.path.exists(stored) and os.path.exists(stored + ".json"), "file")
        self.fakes.wait_request("asset", "the catalog's download from the asset host", lambda path, query: True)
        box = x.wait_window(CATALOG_TITLE)
        x.focus(box)
        x.key("Return")
        x.wait_gone(CATALOG_TITLE, box)
        x.focus(self.window)

    def quit_editor(self):
        """Ctrl+Q: status 0; the settings still hold no news document."""
        self.editor.x.key("ctrl+q")
        status = self.editor.wait_exit()
        if status != 0:
            raise Failure("the editor ended with status %d" % status)
        self.check_no_news_stored()

    # ---- helpers -------------------------------------------------------------------------------

    def panel_states(self):
        """The Loomcrate panel's model states so far as (state, rows), from the test editor's
        standard output."""
        states = []
        for line in read_text(self.editor.stdout_path).splitlines():
            match = re.fullmatch(r"loomcrate state (\d+) rows (\d+)", line.strip())
            if match:
                states.append((int(match.group(1)), int(match.group(2))))
        return states

    def positions(self, prefix):
        """The test editor's position lines that begin with `prefix`, as lists of numbers."""
        lines = []
        for line in read_text(self.editor.stdout_path).splitlines():
            if line.startswith(prefix + " "):
                lines.append([int(part) for part in line[len(prefix) + 1:].split()])
        return lines

    def author_position(self, patch_id):
        """Where the first card's author term is on the screen, once that card is patch_id's."""
        found = wait_for(lambda: "the position of patch %d's author term (reported: %r)" %
                         (patch_id, self.positions("loomcrate author")[-3:]),
                         lambda: [p for p in self.positions("loomcrate author")[-1:] if p[0] == patch_id], "window")
        return found[0][1], found[0][2]

    def view_position(self):
        found = wait_for("the position of the pipeline view", lambda: self.positions("pipeline view")[-1:], "window")
        return found[0][0], found[0][1]

    def listing_requests(self):
        """The service's search listings so far (the targets of /api/alpha/patches)."""
        return [target for target in self.fakes.requests()["loomcrate"]
                if urllib.parse.urlsplit(target).path.rstrip("/") == "/api/alpha/patches"]

    def check_no_news_stored(self):
        settings = read_text(self.session.settings_file())
        if "whatsNew" in settings:
            raise Failure("the settings hold a news document: %r" % settings[:600])

    def report(self):
        lines = []
        if self.editor:
            lines.append(self.editor.shown_windows())
            lines.append("editor stderr:\n%s" % self.editor.errors()[-6000:])
        if self.fakes:
            try:
                logs = self.fakes.requests()
                for server in ("loomcrate", "version", "asset"):
                    lines.append("%s requests (the last 12): %s" % (server, " ".join(logs[server][-12:])))
            except Failure as error:
                lines.append("requests: unknown (%s)" % error)
            lines.append("services stderr:\n%s" % read_text(self.fakes.stderr_path)[-2000:])
        return "\n".join(lines)

    def stop(self):
        if self.editor:
            self.editor.stop()
        if self.fakes:
            self.fakes.stop()


def listing(folder):
    try:
        return sorted(os.listdir(folder))
    except OSError:
        return "nothing"


STEPS = [
    ("start zentrel-e2e-services: the service, the version host and the asset host", Run.start_fakes),
    ('start the test editor under xvfb-run: window "%s"' % NEW_DOCUMENT, Run.start_editor),
    ("the Loomcrate dock initialises over TLS and lists the first page", Run.dock_lists_patches),
    ('"%s" typed into the dock\'s search box with Enter is searched for' % SEARCH_TEXT, Run.search_lists_the_match),
    ("Down and Enter in the list: the preview of patch %d, whose OK appends it" % PATCH_ID, Run.activate_and_insert),
    ("File > Save As a .json preset: its pipeline is the patch's", Run.save_as_holds_the_patch),
    ("a press and release on the card's author searches for the author's patches", Run.author_click_searches),
    ("a drag from the same author term drags the patch and leaves the search as it was",
     Run.author_drag_drags_the_patch),
    ("Help > Check for Updates Now, foreign-signed news: the Update Check box, nothing stored",
     Run.foreign_news_refused),
    ("Help > Update CC NRPN Database: <sha256>.db and its sidecar in the data folder", Run.catalog_update_installs),
    ("Ctrl+Q: status 0, no news document in the settings", Run.quit_editor),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--editor", required=True)
    parser.add_argument("--services", required=True)
    parser.add_argument("--editor-version", required=True,
                        help="the editor's version, whose start-up What's New counts as seen")
    parser.add_argument("--keep", action="store_true", help="keep the run's temporary folder")
    args = parser.parse_args()
    args.editor = os.path.abspath(args.editor)
    args.services = os.path.abspath(args.services)

    missing = missing_tools()
    if missing:
        print("SKIPPED: the end-to-end run needs %s (Debian packages xvfb, xauth and xdotool; "
              "scripts/install-deps installs them)" % " and ".join(missing))
        return SKIP_STATUS

    session = ServicesSession(keep=args.keep)
    run = Run(args, session)
    return 0 if run_steps(run, session, STEPS) else 1


if __name__ == "__main__":
    sys.exit(main())

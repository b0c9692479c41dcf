// The pieces of the runs that drive the real programs through the official MCP SDK (e2e_mcp.mjs,
// and the benchmark bench/mcp-editor.mjs): private HOME, XDG and discovery folders, the simulated
// hub zentrel-hubsim with its control lines, the editor offscreen, and a client transport that keeps
// every message. Everything that waits polls through waitFor with a time-out from TIMEOUTS (the one
// place they are set; ZT_E2E_TIMEOUT_SCALE multiplies them on a slow machine).
import { spawn } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// Seconds.
export const TIMEOUTS = {
    process: 20, // a helper program answers or ends
    editor: 60, // the editor (a sanitizer build) has started its loopback interface
    hub: 10, // one control command of the simulated hub is answered
    state: 30, // the editor's requests have brought the simulated hub (or the editor) to a state
    notice: 30, // a resource notification has arrived
    run: 110, // the whole run
};
export const POLL_MS = 100;

export class Failure extends Error {}

export function seconds(name) {
    const scale = Number(process.env.ZT_E2E_TIMEOUT_SCALE || "1") || 1;
    return TIMEOUTS[name] * Math.max(scale, 0.1);
}

export function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Calls probe until it gives something true and answers that; Failure after the time-out `limit`,
// saying `what` (a text, or a function giving one then).
export async function waitFor(what, probe, limit = "state") {
    const deadline = Date.now() + seconds(limit) * 1000;
    for (;;) {
        const value = await probe();
        if (value)
            return value;
        if (Date.now() >= deadline)
            throw new Failure(`timed out after ${seconds(limit)} s waiting for ${typeof what === "function" ? what() : what}`);
        await sleep(POLL_MS);
    }
}

export function expect(condition, what) {
    if (!condition)
        throw new Failure(typeof what === "function" ? what() : what);
}

export function readText(path) {
    try {
        return readFileSync(path, "utf8");
    } catch {
        return "";
    }
}

// HOME, the XDG folders, the discovery folder, the port list and the run's files in one temporary
// folder, removed at the end unless kept.
export class Session {
    constructor() {
        this.root = mkdtempSync(join(tmpdir(), "zentrel-e2e-mcp-"));
        this.home = this.path("home");
        this.folders = {
            HOME: this.home,
            XDG_CONFIG_HOME: this.path("home/.config"),
            XDG_DATA_HOME: this.path("home/.local/share"),
            XDG_CACHE_HOME: this.path("home/.cache"),
            XDG_STATE_HOME: this.path("home/.local/state"),
            XDG_RUNTIME_DIR: this.path("runtime"),
        };
        for (const folder of Object.values(this.folders))
            mkdirSync(folder, { recursive: true, mode: 0o700 });
        this.stateDir = this.path("mcp-state");
        this.portList = this.path("serial-ports");
        this.documents = this.path("home/Documents");
        mkdirSync(this.documents, { recursive: true });
    }
    path(name) {
        return join(this.root, name);
    }
    discoveryFile() {
        return join(this.stateDir, "current-editor.json");
    }
    settingsFile() {
        return join(this.folders.XDG_CONFIG_HOME, "Varnek", "Zentrel Editor.conf");
    }
    environment() {
        const dropped = ["DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
            "QT_STYLE_OVERRIDE", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "XDG_CURRENT_DESKTOP",
            "XDG_SESSION_TYPE", "DESKTOP_SESSION", "ZENTREL_SERIAL_PORT_LIST", "ZENTREL_MCP_STATE_DIR"];
        const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !dropped.includes(name)));
        Object.assign(env, this.folders);
        env.ZENTREL_SERIAL_PORT_LIST = this.portList;
        env.ZENTREL_MCP_STATE_DIR = this.stateDir;
        // No session bus: a socket that is not there fails at once.
        env.DBUS_SESSION_BUS_ADDRESS = "unix:path=" + this.path("runtime/no-session-bus");
        return env;
    }
    close(keep) {
        if (keep)
            console.log(`e2e_mcp: the run's files are kept in ${this.root}`);
        else
            rmSync(this.root, { recursive: true, force: true });
    }
}

// Lines of a child's standard output, read as they come.
export class LineReader {
    constructor(stream) {
        this.buffer = "";
        this.lines = [];
        this.waiters = [];
        this.ended = false;
        stream.setEncoding("utf8");
        stream.on("data", (chunk) => {
            this.buffer += chunk;
            let end;
            while ((end = this.buffer.indexOf("\n")) >= 0) {
                this.lines.push(this.buffer.slice(0, end));
                this.buffer = this.buffer.slice(end + 1);
            }
            this.wake();
        });
        stream.on("end", () => {
            this.ended = true;
            this.wake();
        });
    }
    // A child that could not be started: nothing more will come.
    fail(message) {
        this.error = message;
        this.ended = true;
        this.wake();
    }
    wake() {
        for (const waiter of this.waiters.splice(0))
            waiter();
    }
    // The next line; "" at the end of output or after the time-out.
    async next(limit) {
        const deadline = Date.now() + seconds(limit) * 1000;
        while (this.lines.length === 0 && !this.ended && Date.now() < deadline) {
            await new Promise((resolve) => {
                this.waiters.push(resolve);
                setTimeout(resolve, Math.max(0, deadline - Date.now()));
            });
        }
        return this.lines.shift() ?? "";
    }
}

// zentrel-hubsim as a child: its pty is listed in the session's port list, its control lines go to
// its standard input and come back one JSON line each.
export class HubSim {
    // `args`: the hub's identity, e.g. ["--serial", "ZT-0000001", "--firmware", "1.16.8"].
    static async start(program, session, args) {
        const hub = new HubSim();
        hub.stderrPath = session.path("hubsim.stderr");
        const stderr = openSync(hub.stderrPath, "w");
        hub.process = spawn(program, [...args, "--port-list", session.portList], {
            stdio: ["pipe", "pipe", stderr],
            env: session.environment(),
            cwd: session.root,
        });
        closeSync(stderr);
        hub.process.on("error", (error) => hub.reader.fail(`zentrel-hubsim: ${error.message}`));
        hub.reader = new LineReader(hub.process.stdout);
        hub.queue = Promise.resolve();
        hub.pty = await hub.reader.next("hub");
        const control = await hub.reader.next("hub");
        if (!hub.pty.startsWith("/dev/") || !control.startsWith("control "))
            throw new Failure(`zentrel-hubsim did not start: ${hub.reader.error ?? ""} ${hub.pty} ${control} ${readText(hub.stderrPath)}`);
        return hub;
    }
    // One control command; its answer, which must say "ok". Commands go one at a time.
    command(cmd, members = {}) {
        const run = async () => {
            this.process.stdin.write(JSON.stringify({ ...members, cmd }) + "\n");
            const text = await this.reader.next("hub");
            let answer;
            try {
                answer = JSON.parse(text);
            } catch {
                throw new Failure(`zentrel-hubsim answered ${JSON.stringify(text)} to ${cmd}`);
            }
            if (!answer.ok)
                throw new Failure(`zentrel-hubsim refused ${cmd}: ${answer.error}`);
            return answer;
        };
        const result = this.queue.then(run, run);
        this.queue = result.catch(() => {});
        return result;
    }
    async dump() {
        return (await this.command("dump")).state;
    }
    async log() {
        return (await this.command("log")).log;
    }
    async stop() {
        if (this.process && this.process.exitCode === null) {
            const ended = new Promise((resolve) => this.process.once("exit", resolve));
            this.process.stdin.end();
            await Promise.race([ended, sleep(seconds("process") * 1000)]);
            if (this.process.exitCode === null)
                this.process.kill("SIGKILL");
        }
    }
}

// The editor program, offscreen (or on the X display `display` when one is given), in the
// session's environment; its loopback interface is up once the discovery file names its process.
export class Editor {
    static async start(program, session, run, display = null) {
        const editor = new Editor();
        editor.stdoutPath = session.path(`editor-${run}.stdout`);
        editor.stderrPath = session.path(`editor-${run}.stderr`);
        const out = openSync(editor.stdoutPath, "w");
        const err = openSync(editor.stderrPath, "w");
        const env = session.environment();
        env.QT_QPA_PLATFORM = display ? "xcb" : "offscreen";
        if (display)
            env.DISPLAY = display;
        editor.process = spawn(program, [], { stdio: ["ignore", out, err], env, cwd: session.documents });
        closeSync(out);
        closeSync(err);
        editor.exit = new Promise((resolve) => editor.process.once("exit", (code, signal) => resolve({ code, signal })));
        editor.process.on("error", (error) => (editor.startError = error.message));
        editor.record = await waitFor(() => `the editor's discovery file (its error output: ${readText(editor.stderrPath).slice(-1500)})`,
            () => {
                if (editor.startError)
                    throw new Failure(`the editor did not start: ${editor.startError}`);
                if (editor.process.exitCode !== null)
                    throw new Failure(`the editor ended with status ${editor.process.exitCode}: ${readText(editor.stderrPath).slice(-1500)}`);
                try {
                    const record = JSON.parse(readFileSync(session.discoveryFile(), "utf8"));
                    return record.pid === editor.process.pid ? record : null;
                } catch {
                    return null;
                }
            }, "editor");
        return editor;
    }
    async stop() {
        if (this.process && this.process.exitCode === null && this.process.signalCode === null) {
            this.process.kill("SIGTERM");
            await Promise.race([this.exit, sleep(seconds("process") * 1000)]);
            if (this.process.exitCode === null && this.process.signalCode === null)
                this.process.kill("SIGKILL");
        }
    }
}

// The client's transport: StdioClientTransport, with every message from zentrel-mcp kept in order.
export class RecordingTransport {
    constructor(inner) {
        this.inner = inner;
        this.received = [];
        inner.onmessage = (message) => {
            this.received.push(message);
            this.onmessage?.(message);
        };
        inner.onclose = () => this.onclose?.();
        inner.onerror = (error) => this.onerror?.(error);
    }
    start() {
        // zentrel-mcp's exit status, once it has ended.
        const started = this.inner.start();
        return started.then(() => {
            const child = this.inner._process;
            this.exit = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
            this.child = child;
        });
    }
    send(message, options) {
        return this.inner.send(message, options);
    }
    close() {
        return this.inner.close();
    }
}


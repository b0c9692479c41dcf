// An X display of the run's own for the few steps that need the editor's window to take a key
// (the Undo of its Edit menu): Xvfb on a free display number, and xdotool to give the window the
// keyboard and type on it (there is no window manager). Both tools are optional: `available`
// says whether they are installed, and the steps that need them are skipped without them.
import { spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";

import { Failure, seconds, sleep, waitFor } from "./e2erig.mjs";

const SCREEN = "1280x800x24";
const ATTEMPTS = 3;

function installed(tool) {
    return spawnSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" }).status === 0;
}

function freeDisplayNumber() {
    for (;;) {
        const number = 100 + Math.floor(Math.random() * 29000);
        if (!existsSync(`/tmp/.X${number}-lock`) && !existsSync(`/tmp/.X11-unix/X${number}`))
            return number;
    }
}

export class XDisplay {
    static available() {
        return installed("Xvfb") && installed("xdotool");
    }

    // A started server that answers; another number is tried when one is taken meanwhile.
    static async start() {
        for (let attempt = 1; ; ++attempt) {
            const display = new XDisplay(`:${freeDisplayNumber()}`);
            try {
                await waitFor(() => `Xvfb on ${display.name} to answer (${display.errors.slice(-500)})`, () => {
                    if (display.process.exitCode !== null)
                        throw new Failure(`Xvfb ended with status ${display.process.exitCode}: ${display.errors.slice(-500)}`);
                    return display.xdotool(["getdisplaygeometry"]).status === 0;
                }, "process");
                return display;
            } catch (failure) {
                await display.stop();
                if (attempt === ATTEMPTS)
                    throw failure;
            }
        }
    }

    constructor(name) {
        this.name = name;
        this.errors = "";
        this.process = spawn("Xvfb", [name, "-screen", "0", SCREEN, "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "pipe"] });
        this.process.stderr.on("data", (chunk) => (this.errors += chunk));
        this.exit = new Promise((resolve) => this.process.once("exit", resolve));
    }

    xdotool(args) {
        return spawnSync("xdotool", args, {
            env: { ...process.env, DISPLAY: this.name },
            encoding: "utf8",
            timeout: seconds("process") * 1000,
        });
    }

    // The id of a shown window whose whole title matches the regular expression, once there is one.
    async window(pattern) {
        return waitFor(`a window titled like ${pattern}`, () => {
            const found = this.xdotool(["search", "--onlyvisible", "--name", `^(${pattern})$`]);
            return found.stdout.split(/\s+/).filter(Boolean)[0];
        });
    }

    // Gives the window the keyboard and types the keys (e.g. "ctrl+z") to it.
    async keys(window, ...keys) {
        this.xdotool(["windowfocus", "--sync", window]);
        await waitFor(`window ${window} to have the keyboard`,
            () => this.xdotool(["getwindowfocus"]).stdout.trim() === String(window));
        const typed = this.xdotool(["key", "--delay", "30", ...keys]);
        if (typed.status !== 0)
            throw new Failure(`xdotool key ${keys.join(" ")} failed: ${typed.stderr}`);
    }

    async stop() {
        if (this.process.exitCode === null && this.process.signalCode === null) {
            this.process.kill("SIGTERM");
            await Promise.race([this.exit, sleep(seconds("process") * 1000)]);
            if (this.process.exitCode === null && this.process.signalCode === null)
                this.process.kill("SIGKILL");
        }
    }
}

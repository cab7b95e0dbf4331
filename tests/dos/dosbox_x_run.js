// Runs one DOS test session in DOSBox-X, the WebAssembly build of the npm
// package "emulators", in this Node process:
//
//   node dosbox_x_run.js INPUT OUTPUT MARKER SECONDS
//
// Every file below the directory INPUT goes into the emulator's own file
// system under the same relative path, dosbox.conf (autoexec included) as
// its configuration. The emulator's shell never ends by itself, so the
// session's batch ends by echoing MARKER; once that shows on the console,
// every file of the emulator's file system is written below the directory
// OUTPUT and the process ends with status 0. A run that traps, or shows no
// marker within SECONDS, ends with status 1; what the emulator held is
// still written out, for a look at what happened.
"use strict";

const fs = require("fs");
const path = require("path");

const [input, output, marker, seconds] = process.argv.slice(2);

function inputFiles(directory, relative = "") {
    const files = [];
    for (const entry of fs.readdirSync(path.join(directory, relative), { withFileTypes: true })) {
        const name = path.posix.join(relative, entry.name);
        if (entry.isDirectory()) {
            files.push(...inputFiles(directory, name));
        } else if (name !== "dosbox.conf") {
            // readFileSync may return a view of a larger shared buffer, and
            // the emulator takes the whole buffer: copy to an exact size.
            files.push({ path: name, contents: new Uint8Array(fs.readFileSync(path.join(directory, name))) });
        }
    }
    return files;
}

async function writeOut(emulator, node, relative) {
    const here = path.join(output, relative);
    if (node.nodes === null) {
        fs.writeFileSync(here, await emulator.fsReadFile(relative));
        return;
    }
    fs.mkdirSync(here, { recursive: true });
    for (const child of node.nodes) await writeOut(emulator, child, path.posix.join(relative, child.name));
}

async function finish(emulator, status) {
    try {
        const tree = await emulator.fsTree();
        fs.rmSync(output, { recursive: true, force: true });
        for (const child of tree.nodes || []) await writeOut(emulator, child, child.name);
    } catch (error) {
        console.error(`could not read the emulator's files back: ${error}`);
        status = 1;
    }
    await Promise.race([emulator.exit(), new Promise((resolve) => setTimeout(resolve, 1000))]).catch(() => {});
    process.exit(status);
}

async function main() {
    require("emulators");
    const emulators = globalThis.emulators;
    emulators.pathPrefix = path.join(path.dirname(require.resolve("emulators")), "/");
    const configuration = fs.readFileSync(path.join(input, "dosbox.conf"), "utf8");
    const emulator = await emulators.dosboxXNode([configuration, ...inputFiles(input)]);
    let console_text = "";
    let ending = false;
    const end = (status) => {
        if (ending) return;
        ending = true;
        if (status !== 0) console.error(`DOSBox-X: no end marker; console:\n${console_text.slice(-2000)}`);
        finish(emulator, status);
    };
    emulator.events().onStdout((text) => {
        console_text += text;
        if (console_text.includes(marker)) end(0);
    });
    setTimeout(() => end(1), Number(seconds) * 1000);
}

// A trap inside the emulator's code surfaces as an uncaught error.
process.on("uncaughtException", (error) => {
    console.error(`DOSBox-X trapped: ${error}`);
    process.exit(1);
});
process.on("unhandledRejection", (error) => {
    console.error(`DOSBox-X trapped: ${error}`);
    process.exit(1);
});
main();

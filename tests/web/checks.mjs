// SPDX-License-Identifier: GPL-3.0-or-later
// The browser tests' small harness: named checks that report and go on, and the summary.
import { createServer } from 'node:net';

let passed = 0;
let failed = 0;
// BROWSER_CHECKS=pattern runs only the checks whose names match, while working on the page.
const only = process.env.BROWSER_CHECKS ? new RegExp(process.env.BROWSER_CHECKS) : null;
export async function check(name, body) {
    if (only && !only.test(name)) return;
    try {
        await body();
        ++passed;
        console.log(`ok   ${name}`);
    } catch (error) {
        fail(name, error);
    }
}
// A failure outside any check (a browser that does not start), counted as one.
export function fail(name, error) {
    ++failed;
    console.log(`FAIL ${name}\n     ${String(error.stack || error).split('\n').join('\n     ')}`);
}
export function expect(condition, message) { if (!condition) throw new Error(message); }
// Prints the summary and ends the run, failing when any check failed.
export function finish() {
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
}

export const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// A loopback port nobody listens on at this moment.
export async function freePort() {
    const probe = createServer();
    await new Promise(resolve => probe.listen(0, '127.0.0.1', resolve));
    const { port } = probe.address();
    await new Promise(resolve => probe.close(resolve));
    return port;
}

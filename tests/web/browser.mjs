// SPDX-License-Identifier: GPL-3.0-or-later
// The system's chromium, headless, driven over the DevTools protocol on a pipe, and a
// small static server for the built page. No browser is downloaded and nothing from npm is needed.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

const TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.woff2': 'font/woff2',
};

// Serves a folder on a free port of 127.0.0.1; counts the bytes it sends.
export async function serve(root) {
    const stats = { bytes: 0, files: [] };
    const server = createServer((request, response) => {
        const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
        const file = join(root, path.endsWith('/') ? path + 'index.html' : path);
        let body;
        try {
            if (!statSync(file).isFile()) throw new Error('not a file');
            body = readFileSync(file);
        } catch {
            response.writeHead(404).end();
            return;
        }
        stats.bytes += body.length;
        stats.files.push([path, body.length]);
        response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
                                  'Cache-Control': 'no-store' });
        response.end(body);
    });
    await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
    return { url: `http://127.0.0.1:${server.address().port}/`, stats, close: () => server.close() };
}

export function chromiumPath() {
    for (const path of ['/usr/bin/chromium', '/usr/bin/chromium-browser']) {
        try { if (statSync(path).isFile()) return path; } catch { /* next */ }
    }
    return null;
}

// One browser with a fresh profile; close() ends it and removes the profile.
export async function launch() {
    const profile = mkdtempSync(join(tmpdir(), 'parabolaris-chromium-'));
    const args = [
        '--headless=new', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
        '--no-first-run', '--no-default-browser-check', '--disable-extensions', '--disable-sync',
        '--disable-background-networking', '--disable-component-update', '--mute-audio',
        '--window-size=1024,768', 'about:blank',
    ];
    // Root can only run chromium without its sandbox.
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    const child = spawn(chromiumPath(), args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', chunk => { stderr += chunk; });
    const toBrowser = child.stdio[3];
    const fromBrowser = child.stdio[4];
    let nextId = 1;
    const pending = new Map();
    const listeners = [];
    let buffer = Buffer.alloc(0);
    fromBrowser.on('data', chunk => {
        buffer = Buffer.concat([buffer, chunk]);
        for (let end; (end = buffer.indexOf(0)) >= 0;) {
            const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
            buffer = buffer.subarray(end + 1);
            if (message.id && pending.has(message.id)) {
                const { resolve, reject, method } = pending.get(message.id);
                pending.delete(message.id);
                if (message.error) reject(new Error(`${method}: ${message.error.message}`));
                else resolve(message.result);
            } else if (message.method) {
                for (const listener of listeners) listener(message);
            }
        }
    });
    const exited = new Promise(resolve => child.on('exit', resolve));
    exited.then(() => {
        for (const { reject, method } of pending.values()) reject(new Error(`${method}: chromium ended\n${stderr}`));
        pending.clear();
    });
    function send(method, params = {}, sessionId = undefined) {
        const id = nextId++;
        const message = { id, method, params };
        if (sessionId) message.sessionId = sessionId;
        toBrowser.write(JSON.stringify(message) + '\0');
        return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
    }
    const version = await send('Browser.getVersion');
    return {
        version: version.product,
        send,
        on(listener) { listeners.push(listener); },
        pid: child.pid,
        async close() {
            send('Browser.close').catch(() => {});
            const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
            await exited;
            clearTimeout(timer);
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

// A tab with the page at url; evaluate() runs an expression in it and awaits its promise.
// With `separate`, the tab has a browser context of its own: its own storage, as another pupil's browser.
export async function openPage(browser, url, { separate = false } = {}) {
    const context = separate ? (await browser.send('Target.createBrowserContext', {})).browserContextId : undefined;
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank', browserContextId: context });
    const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
    const send = (method, params) => browser.send(method, params, sessionId);
    const errors = [];
    browser.on(message => {
        if (message.sessionId !== sessionId) return;
        if (message.method === 'Runtime.exceptionThrown') errors.push(message.params.exceptionDetails.exception?.description
            ?? message.params.exceptionDetails.text);
        if (message.method === 'Page.javascriptDialogOpening') send('Page.handleJavaScriptDialog', { accept: page.acceptDialogs });
    });
    await send('Page.enable');
    await send('Runtime.enable');
    const page = {
        sessionId, errors, send, targetId, acceptDialogs: true,
        async evaluate(expression) {
            const result = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
            if (result.exceptionDetails) {
                throw new Error(`in the page: ${result.exceptionDetails.exception?.description ?? result.exceptionDetails.text}`);
            }
            return result.result.value;
        },
        async navigate(address) {
            const loaded = new Promise(resolve => browser.on(message => {
                if (message.sessionId === sessionId && message.method === 'Page.loadEventFired') resolve();
            }));
            await send('Page.navigate', { url: address });
            await loaded;
        },
        async reload() {
            const loaded = new Promise(resolve => browser.on(message => {
                if (message.sessionId === sessionId && message.method === 'Page.loadEventFired') resolve();
            }));
            await send('Page.reload', {});
            await loaded;
        },
        // Waits until the expression is true in the page; fails after timeout_ms.
        async waitFor(expression, what, timeoutMs = 10000) {
            const deadline = Date.now() + timeoutMs;
            for (;;) {
                if (await page.evaluate(`!!(${expression})`)) return;
                if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
                await new Promise(resolve => setTimeout(resolve, 10));
            }
        },
    };
    await page.navigate(url);
    return page;
}

// The DevTools key events of one key as a user types it.
const KEYS = {
    Enter: { key: 'Enter', code: 'Enter', keyCode: 13, text: '\r' },
    Escape: { key: 'Escape', code: 'Escape', keyCode: 27 },
    Backspace: { key: 'Backspace', code: 'Backspace', keyCode: 8 },
    Tab: { key: 'Tab', code: 'Tab', keyCode: 9 },
    F1: { key: 'F1', code: 'F1', keyCode: 112 },
    F5: { key: 'F5', code: 'F5', keyCode: 116 },
    ArrowUp: { key: 'ArrowUp', code: 'ArrowUp', keyCode: 38 },
    ArrowDown: { key: 'ArrowDown', code: 'ArrowDown', keyCode: 40 },
    ArrowLeft: { key: 'ArrowLeft', code: 'ArrowLeft', keyCode: 37 },
    ArrowRight: { key: 'ArrowRight', code: 'ArrowRight', keyCode: 39 },
    PageUp: { key: 'PageUp', code: 'PageUp', keyCode: 33 },
    PageDown: { key: 'PageDown', code: 'PageDown', keyCode: 34 },
    Home: { key: 'Home', code: 'Home', keyCode: 36 },
    End: { key: 'End', code: 'End', keyCode: 35 },
};

export async function pressKey(page, name, modifiers = 0) {
    let keyInfo = KEYS[name];
    if (!keyInfo) {
        const upper = name.toUpperCase();
        keyInfo = { key: name, text: name, keyCode: upper.charCodeAt(0),
                 code: /[a-z]/i.test(name) ? 'Key' + upper : /[0-9]/.test(name) ? 'Digit' + name : '' };
    }
    const base = { modifiers, key: keyInfo.key, code: keyInfo.code, windowsVirtualKeyCode: keyInfo.keyCode };
    await page.send('Input.dispatchKeyEvent', { type: keyInfo.text ? 'keyDown' : 'rawKeyDown', ...base,
                                                text: keyInfo.text, unmodifiedText: keyInfo.text });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
}

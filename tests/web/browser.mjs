// SPDX-License-Identifier: GPL-3.0-or-later
// The system's chromium and firefox-esr, headless, driven by puppeteer-core (chromium over
// its DevTools protocol, Firefox over WebDriver BiDi), and a small static server for the
// built page. No browser is downloaded.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import puppeteer from 'puppeteer-core';

const TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.woff2': 'font/woff2', '.webmanifest': 'application/manifest+json',
    '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.dat': 'application/octet-stream',
};

// Serves a folder on a free port of 127.0.0.1 and counts the bytes it sends. What a
// school's server might do wrong or differently is set on the returned site:
//   root      the folder served (swap it for a new build)
//   down      refuse every request, as a server out of reach
//   missing   names of files to answer with 404; replaced: name -> the bytes to send instead
//   headers   added to every response (a Content-Security-Policy, CORS)
//   aliases   folders (such as /klas3a/parabolaris/) that serve the same files as /
//   extra     path -> [type, body] for pages of the test's own (a frame around the page)
//   slow      { latencyMs, bytesPerSecond }: a slow network, every file after the latency, then at that rate
//   compress  send a file's precompressed .br copy where the browser takes brotli, as a school's server may
export async function serve(root, { cache = 'no-store' } = {}) {
    const stats = { bytes: 0, files: [] };
    const site = { root, down: false, stats, missing: new Set(), replaced: new Map(), headers: {}, aliases: [],
                   extra: new Map(), slow: null, compress: false };
    const server = createServer((request, response) => {
        if (site.down) {
            request.socket.destroy();
            return;
        }
        let path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
        if (site.extra.has(path)) {
            const [type, body] = site.extra.get(path);
            response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store', ...site.headers }).end(body);
            return;
        }
        const alias = site.aliases.find(folder => path.startsWith(folder));
        if (alias) path = '/' + path.slice(alias.length);
        const name = (path.endsWith('/') ? path + 'index.html' : path).replace(/^\//, '');
        const file = join(site.root, name);
        let body;
        try {
            if (site.missing.has(name)) throw new Error('left out');
            if (!statSync(file).isFile()) throw new Error('not a file');
            body = site.replaced.get(name) ?? readFileSync(file);
        } catch {
            response.writeHead(404).end();
            return;
        }
        const headers = { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream', 'Cache-Control': cache,
                          ...site.headers };
        if (site.compress && /\bbr\b/.test(request.headers['accept-encoding'] || '') && !site.replaced.has(name)) {
            try {
                body = readFileSync(file + '.br');
                Object.assign(headers, { 'Content-Encoding': 'br', Vary: 'Accept-Encoding' });
            } catch { /* no compressed copy: as it is */ }
        }
        stats.bytes += body.length;
        stats.files.push([path, body.length]);
        if (!site.slow) {
            response.writeHead(200, headers);
            response.end(body);
            return;
        }
        const { latencyMs, bytesPerSecond } = site.slow;
        const CHUNK = 4096;
        let sent = 0;
        const more = () => {
            if (response.destroyed) return;
            const part = body.subarray(sent, sent + CHUNK);
            sent += part.length;
            if (sent >= body.length) { response.end(part); return; }
            response.write(part);
            setTimeout(more, 1000 * CHUNK / bytesPerSecond);
        };
        setTimeout(() => { response.writeHead(200, { ...headers, 'Content-Length': body.length }); more(); }, latencyMs);
    });
    await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
    site.url = `http://127.0.0.1:${server.address().port}/`;
    site.close = () => { server.closeAllConnections?.(); server.close(); };
    return site;
}

// The class server itself serving the folder (serve --site) on a free port of 127.0.0.1, with a
// database of its own in a temporary folder: what a school running klasserver hands out.
// extraArgs go to serve. Returns { url, close() }.
export async function serveByKlasserver(klasserver, root, extraArgs = []) {
    const folder = mkdtempSync(join(tmpdir(), 'parabolaris-site-'));
    const server = spawn(klasserver, ['--database', `sqlite:${join(folder, 'klas.db')}`, 'serve',
                                      '--listen', '127.0.0.1:0', '--site', root, ...extraArgs],
                         { stdio: ['ignore', 'ignore', 'pipe'] });
    const url = await new Promise((resolve, reject) => {
        let text = '';
        server.stderr.on('data', chunk => {
            text += chunk;
            const listening = /luistert op (http:\/\/\S+\/)/.exec(text);
            if (listening) resolve(listening[1]);
        });
        server.on('exit', code => reject(new Error(`klasserver ended (${code}): ${text}`)));
    });
    server.stderr.resume();
    return {
        url,
        close: () => new Promise(resolve => {
            server.once('exit', () => { rmSync(folder, { recursive: true, force: true }); resolve(); });
            server.kill('SIGTERM');
        }),
    };
}

const EXECUTABLES = {
    chrome: ['/usr/bin/chromium', '/usr/bin/chromium-browser'],
    firefox: ['/usr/bin/firefox-esr', '/usr/bin/firefox'],
};

// The browser's program, or null when it is not installed. kind: 'chrome' or 'firefox'.
export function browserPath(kind) {
    for (const path of EXECUTABLES[kind]) {
        try { if (statSync(path).isFile()) return path; } catch { /* next */ }
    }
    return null;
}

// One headless browser with a fresh profile of its own; close() ends it and removes the profile.
export async function launch(kind = 'chrome', { firefoxPrefs = {} } = {}) {
    const options = { headless: true, executablePath: browserPath(kind), defaultViewport: { width: 1024, height: 768 } };
    if (kind === 'firefox') {
        Object.assign(options, {
            browser: 'firefox', protocol: 'webDriverBiDi',
            extraPrefsFirefox: {
                // Silent, on a stand-in sound device where the machine has none (else the audio
                // clock stands still), and no first-run pages or updates of its own.
                'media.volume_scale': '0.0', 'media.cubeb.force_mock_context': true, 'app.update.enabled': false,
                'browser.shell.checkDefaultBrowser': false,
                // Headless Firefox cannot show its print dialog (the tab dies): print to a PDF file instead.
                'print.always_print_silent': true, 'print.show_print_progress': false,
                'print_printer': 'Mozilla Save to PDF', 'print.printer_Mozilla_Save_to_PDF.print_to_file': true,
                'print.printer_Mozilla_Save_to_PDF.print_to_filename': join(tmpdir(), `parabolaris-print-${process.pid}.pdf`),
                ...firefoxPrefs,
            },
        });
    } else {
        options.args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                        '--no-first-run', '--disable-gpu', '--mute-audio'];
        // Root can only run chromium without its sandbox.
        if (process.getuid?.() === 0) options.args.unshift('--no-sandbox');
    }
    const browser = await puppeteer.launch(options);
    return {
        kind,
        version: await browser.version(),
        puppeteer: browser,
        pid: browser.process()?.pid,
        close: () => browser.close(),
    };
}

// A tab with the page at url; evaluate() runs an expression in it and awaits its promise.
// With `separate`, the tab has a browser context of its own: its own storage, as another
// pupil's browser (closed with the tab); `context` puts it in the one given.
export async function openPage(browser, url, { context = null, separate = false } = {}) {
    const own = separate ? await browser.puppeteer.createBrowserContext() : null;
    const tab = await (own ?? context ?? browser.puppeteer).newPage();
    const errors = [];
    tab.on('pageerror', error => errors.push(error.message));
    const page = {
        tab, errors, acceptDialogs: true, dialogs: [],
        async evaluate(expression) {
            try {
                return await tab.evaluate(expression);
            } catch (error) {
                throw new Error(`in the page: ${error.message}`);
            }
        },
        navigate: address => tab.goto(address, { waitUntil: 'load' }),
        reload: () => tab.reload({ waitUntil: 'load' }),
        // Waits until the expression is true in the page; fails after timeout_ms.
        async waitFor(expression, what, timeoutMs = 10000) {
            const deadline = Date.now() + timeoutMs;
            for (;;) {
                try {
                    if (await tab.evaluate(`(async () => !!(await (${expression})))()`)) return;
                } catch (error) {
                    // A page that is being replaced (a reload of its own) has no realm for a moment.
                    if (!/context|destroyed|navigat|realm|Target closed/i.test(error.message)) {
                        throw new Error(`in the page: ${error.message}`);
                    }
                }
                if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
                await new Promise(resolve => setTimeout(resolve, 10));
            }
        },
        close: async () => { await tab.close(); await own?.close(); },
    };
    tab.on('dialog', dialog => {
        page.dialogs.push([dialog.type(), dialog.message()]);
        (page.acceptDialogs ? dialog.accept() : dialog.dismiss()).catch(() => {});
    });
    if (url) await page.navigate(url);
    return page;
}

const MODIFIERS = [[1, 'Alt'], [2, 'Control'], [4, 'Meta'], [8, 'Shift']];

// One key as a user types it; modifiers: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift, held around it.
export async function pressKey(page, name, modifiers = 0) {
    const held = MODIFIERS.filter(([bit]) => modifiers & bit).map(([, key]) => key);
    for (const key of held) await page.tab.keyboard.down(key);
    await page.tab.keyboard.press(name);
    for (const key of held.reverse()) await page.tab.keyboard.up(key);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the program, in one browser: two tabs and two class folders sharing the
// browser's storage, blocked storage, every load failure and a fault in the program with
// its Dutch line and restart, offline use and a new build's cache, the school build's
// missing test hook, and the leave warning. Run from browser_test.mjs.
import { createHash } from 'node:crypto';
import { cpSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { openPage, pressKey, serve } from './browser.mjs';

const sleep = ms => new Promise(done => setTimeout(done, ms));
const shows = (grid, text) => grid.rows.some(row => row.includes(text));

// Presses what next(grid) names whenever the program asks for a key, until it ends.
async function play(page, name, next) {
    for (let k = 0, idle = Date.now(); ;) {
        try {
            await page.waitFor(`parabolaris_page.state.ended || (parabolaris_page.state.consumed === ${k} &&
                                parabolaris_page.state.askedAt === ${k})`, `${name}: the request for key ${k + 1}`, 20000);
        } catch (error) {
            // Where it stands: a key that never arrived leaves the program asking for the one before.
            const [consumed, askedAt, grid] = await page.evaluate(`[parabolaris_page.state.consumed,
                parabolaris_page.state.askedAt, parabolaris_page.grid().rows]`).catch(() => []);
            error.message += ` (${consumed} keys taken, the last request at ${askedAt})\n${grid?.join('\n')}`;
            throw error;
        }
        if (await page.evaluate('parabolaris_page.state.ended')) return;
        const grid = await page.evaluate('parabolaris_page.grid()');
        const key = next(grid, k);
        if (key === null) return;
        if (key === undefined) {
            if (Date.now() - idle > 10000) throw new Error(`${name}: nothing to press on\n${grid.rows.join('\n')}`);
            await sleep(20);
            continue;
        }
        await pressKey(page, key);
        ++k;
        idle = Date.now();
    }
}

// The list of best players as stored: [score, name] of each record.
function entries(bytes) {
    const buffer = Buffer.from(bytes);
    const out = [];
    for (let at = 0; at + 258 <= buffer.length; at += 258) {
        out.push([buffer.readUInt16LE(at), buffer.subarray(at + 3, at + 3 + buffer[at + 2]).toString('latin1')]);
    }
    return out;
}
const storedList = async page => entries(await page.evaluate('Array.from(parabolaris_page.listBytes() || [])'));

function listFile(names) {
    const bytes = Buffer.alloc(2580);
    names.forEach((name, i) => {
        bytes.writeUInt16LE(2000 - i, i * 258);
        bytes[i * 258 + 2] = name.length;
        bytes.write(name, i * 258 + 3, 'latin1');
    });
    return bytes;
}

const TO_MAIN_MENU = ['1', 'Enter', 'j'];

export async function pageChecks({ browser, check, siteDir, schoolSiteDir, testClock, scratch, gameDriver,
                                   waitForRequest, loadListFile }) {
    const site = await serve(siteDir);
    // Each check in a browser context of its own: its own storage and service workers.
    async function inContext(body) {
        const context = await browser.puppeteer.createBrowserContext();
        try {
            return await body(context);
        } finally {
            await context.close();
        }
    }
    const open = (context, path = '') => openPage(browser, site.url + path, { context });
    try {
        await check('two tabs that each finish a game keep both new entries', () => inContext(async context => {
            // The second tab has read the list before the first one's game ends.
            const second = await open(context, testClock);
            await waitForRequest(second, 0, 'the second tab');
            const first = await open(context, testClock);
            // Headless chromium's print dialog swallows a key pressed while it opens: the printout
            // stays on the page (parabolaris_page.printouts), the dialog is left out.
            for (const tab of [first, second]) await tab.evaluate('window.print = () => {}');
            await play(first, 'the first tab', gameDriver('Ada'));
            await second.tab.bringToFront();
            let shown = null;
            const driver = gameDriver('Bob');
            await play(second, 'the second tab', (grid, k) => {
                if (shows(grid, 'HOOGSTE SCORES:')) shown = grid;
                return driver(grid, k);
            });
            const names = (await storedList(second)).map(([, name]) => name);
            expect(names[0] === 'Ada' && names[1] === 'Bob' && names[2] === 'Pythagoras',
                   `the list holds ${JSON.stringify(names)}`);
            expect(shown && shows(shown, 'Ada') && shows(shown, 'Bob'),
                   `the second tab showed the list as\n${shown?.rows.join('\n')}`);
            const third = await open(context, testClock);
            await waitForRequest(third, 0, 'a third tab');
            const again = (await storedList(third)).map(([, name]) => name);
            expect(again.slice(0, 2).join() === 'Ada,Bob', `a new tab reads ${JSON.stringify(again)}`);
        }));

        await check('two class folders on one server keep two lists', () => inContext(async context => {
            site.aliases = ['/klas3a/parabolaris/', '/klas3b/parabolaris/'];
            try {
                const a = await open(context, 'klas3a/parabolaris/' + testClock);
                await waitForRequest(a, 0, 'the page of class 3a');
                const file = join(scratch, 'klas3a.dat');
                writeFileSync(file, listFile(['Klas 3a']));
                await loadListFile(a, file);
                await a.waitFor(`/geladen/.test(document.getElementById('note').textContent)`, 'the load');
                await a.evaluate('parabolaris_page.saved()');
                const b = await open(context, 'klas3b/parabolaris/' + testClock);
                await waitForRequest(b, 0, 'the page of class 3b');
                const listB = await storedList(b);
                expect(listB[0][1] === 'Pythagoras' && listB[0][0] === 900, `class 3b reads ${JSON.stringify(listB[0])}`);
                await a.reload();
                await waitForRequest(a, 0, 'the page of class 3a again');
                const listA = await storedList(a);
                expect(listA[0][1] === 'Klas 3a', `class 3a reads ${JSON.stringify(listA[0])}`);
            } finally {
                site.aliases = [];
            }
        }));

        await check('blocked storage: the warning stays beside the grid after the first screen', () => inContext(async context => {
            // A frame without its own origin may keep nothing; the server lets it fetch the files.
            site.headers = { 'Access-Control-Allow-Origin': '*' };
            site.extra.set('/kader.html', ['text/html; charset=utf-8',
                `<!doctype html><iframe sandbox="allow-scripts" src="index.html${testClock}" width="1000" height="700"></iframe>`]);
            try {
                const outer = await open(context, 'kader.html');
                const frame = await frameOf(outer);
                await waitForRequest(frame, 0, 'the first screen in the frame');
                const warning = `(() => { const w = document.getElementById('storage-warning');
                    return !w.hidden && w.getBoundingClientRect().height > 0 ? w.textContent : ''; })()`;
                expect(/niet worden bewaard/.test(await frame.evaluate(warning)), 'no storage warning');
                await (await outer.tab.$('iframe')).click();
                for (const [k, key] of TO_MAIN_MENU.entries()) {
                    await waitForRequest(frame, k, `key ${k + 1} in the frame`);
                    await pressKey(frame, key);
                }
                await waitForRequest(frame, TO_MAIN_MENU.length, 'the main menu in the frame');
                const grid = await frame.evaluate('parabolaris_page.grid()');
                expect(shows(grid, 'Kies een mogelijkheid.'), `the frame shows\n${grid.rows.join('\n')}`);
                expect(!shows(grid, 'bewaard'), 'the warning is in the grid');
                expect(/niet worden bewaard/.test(await frame.evaluate(warning)), 'the warning went with the screens');
            } finally {
                site.headers = {};
                site.extra.clear();
            }
        }));

        await check('a sandboxed frame that may not fetch the program says so', () => inContext(async context => {
            site.extra.set('/kader.html', ['text/html; charset=utf-8',
                `<!doctype html><iframe sandbox="allow-scripts" src="index.html" width="1000" height="700"></iframe>`]);
            try {
                const frame = await frameOf(await open(context, 'kader.html'));
                await frame.waitFor(`document.getElementById('note').classList.contains('failure')`, 'the failure line', 15000);
                const text = await frame.evaluate(`document.getElementById('note').textContent`);
                expect(/afgeschermd kader/.test(text), `the frame says: ${text}`);
            } finally {
                site.extra.clear();
            }
        }));

        const wasm = readFileSync(join(siteDir, 'parabolaris.wasm'));
        const failures = [
            { what: 'parabolaris.js missing', set: () => site.missing.add('parabolaris.js'),
              text: /parabolaris\.js ontbreekt/, restart: true },
            { what: 'parabolaris.wasm missing', set: () => site.missing.add('parabolaris.wasm'),
              text: /parabolaris\.wasm ontbreekt/, restart: true },
            { what: 'parabolaris.wasm cut short', set: () => site.replaced.set('parabolaris.wasm', wasm.subarray(0, 4096)),
              text: /parabolaris\.wasm is beschadigd/, restart: true },
            { what: 'WebAssembly blocked by the server', set: () => { site.headers = { 'Content-Security-Policy': "script-src 'self'" }; },
              text: /geen WebAssembly uitvoeren/, restart: false },
            { what: 'a browser without WebAssembly', before: 'delete window.WebAssembly', text: /te oud/, restart: false },
            { what: 'opened as a file', url: 'file://' + resolve(siteDir, 'index.html'), text: /als bestand/, restart: false },
        ];
        for (const failure of failures) {
            await check(`load failure, ${failure.what}: one Dutch line${failure.restart ? ' and a working restart' : ''}`,
                () => inContext(async context => {
                    failure.set?.();
                    try {
                        const page = await openPage(browser, null, { context });
                        if (failure.before) await page.tab.evaluateOnNewDocument(failure.before);
                        await page.navigate(failure.url ?? site.url + testClock);
                        await page.waitFor(`document.getElementById('note').classList.contains('failure')`,
                                           'the failure line', 15000);
                        const [text, restartShown] = await page.evaluate(`[document.getElementById('note').textContent,
                            !document.getElementById('restart').hidden]`);
                        expect(failure.text.test(text), `the page says: ${text}`);
                        expect(restartShown === failure.restart, `Opnieuw starten ${restartShown ? 'offered' : 'missing'}`);
                        if (!failure.restart) return;
                        site.missing.clear();
                        site.replaced.clear();
                        await Promise.all([page.tab.waitForNavigation(), page.tab.click('#restart')]);
                        await waitForRequest(page, 0, 'the first screen after the restart');
                    } finally {
                        site.missing.clear();
                        site.replaced.clear();
                        site.headers = {};
                    }
                }));
        }

        await check('a fault in the program: one Dutch line, no key taken any more, and a working restart', () => inContext(async context => {
            const page = await open(context, testClock);
            await waitForRequest(page, 0, 'the first screen');
            await page.evaluate(`parabolaris_page.present = () => { throw new Error('kapot'); }`);
            await pressKey(page, '1');
            await page.waitFor(`document.getElementById('note').classList.contains('failure')`, 'the failure line');
            const text = await page.evaluate(`document.getElementById('note').textContent`);
            expect(/vastgelopen door een fout/.test(text), `the page says: ${text}`);
            await Promise.all([page.tab.waitForNavigation(), page.tab.click('#restart')]);
            await waitForRequest(page, 0, 'the first screen after the restart');
        }));

        await check('offline: after a first visit a reload with the server gone reaches the main menu, and a new build replaces the cache', () => inContext(async context => {
            const page = await open(context, testClock);
            await waitForRequest(page, 0, 'the first visit');
            await page.waitFor('navigator.serviceWorker.controller', 'the service worker to take the page', 15000);
            site.down = true;
            await page.tab.setOfflineMode(true).catch(() => {});
            try {
                await page.reload();
                for (const [k, key] of TO_MAIN_MENU.entries()) {
                    await waitForRequest(page, k, `key ${k + 1} offline`);
                    await pressKey(page, key);
                }
                await waitForRequest(page, TO_MAIN_MENU.length, 'the main menu offline');
                expect(shows(await page.evaluate('parabolaris_page.grid()'), 'Kies een mogelijkheid.'), 'no main menu offline');
            } finally {
                site.down = false;
                await page.tab.setOfflineMode(false).catch(() => {});
            }

            // A new build: other files, another build id.
            const next = join(scratch, `nieuwe-versie-${browser.kind}`);
            cpSync(siteDir, next, { recursive: true });
            writeFileSync(join(next, 'page.css'), readFileSync(join(next, 'page.css'), 'utf8') + '\n/* nieuwe versie */\n');
            const worker = readFileSync(join(next, 'sw.js'), 'utf8').replace(/const BUILD = "[^"]*"/, 'const BUILD = "nieuwe-versie"');
            writeFileSync(join(next, 'sw.js'), worker);
            const files = JSON.parse(/const FILES = (\[.*\]);/.exec(worker)[1]);
            site.root = next;
            try {
                await page.reload();
                await page.waitFor(`caches.keys().then(names => names.length === 1 && names[0].endsWith(' nieuwe-versie'))`,
                                   'the new cache in place of the old', 20000);
                const cached = await page.evaluate(`caches.keys().then(([name]) => caches.open(name)).then(cache =>
                    Promise.all(${JSON.stringify(files)}.map(file => cache.match(file).then(r => r.arrayBuffer())
                        .then(b => crypto.subtle.digest('SHA-256', b))
                        .then(d => Array.from(new Uint8Array(d), x => x.toString(16).padStart(2, '0')).join('')))))`);
                files.forEach((file, i) => {
                    const wanted = createHash('sha256').update(readFileSync(join(next, file))).digest('hex');
                    expect(cached[i] === wanted, `the cache holds another build's ${file}`);
                });
                await page.reload();
                await waitForRequest(page, 0, 'the new build');
                const css = await page.evaluate(`fetch('page.css').then(r => r.text())`);
                expect(css.includes('nieuwe versie'), 'the page still gets the old build');
            } finally {
                site.root = siteDir;
            }
        }));

        await check('the school build ignores ?testclock and keeps no screens', () => inContext(async context => {
            const school = await serve(schoolSiteDir);
            try {
                const page = await openPage(browser, school.url + testClock, { context });
                await waitForRequest(page, 0, 'the first screen of the school build');
                await pressKey(page, '1');
                await waitForRequest(page, 1, 'the second screen');
                const [clock, real, taken] = await page.evaluate(`[parabolaris_page.now(),
                    [new Date().getFullYear(), new Date().getMonth() + 1, new Date().getDate()],
                    parabolaris_page.state.taken.length]`);
                expect(clock.slice(0, 3).join() === real.join() && clock.slice(0, 4).join() !== '2026,3,1,10',
                       `the school build's clock reads ${clock}`);
                expect(taken === 0, `the school build kept ${taken} screens`);
                const served = readdirSync(schoolSiteDir).filter(name => /\.(js|html)$/.test(name))
                    .filter(name => readFileSync(join(schoolSiteDir, name), 'utf8').includes('testclock'));
                expect(served.length === 0, `testclock in ${served}`);
            } finally {
                school.close();
            }
        }));

        await check('leaving during a game asks first; leaving at the main menu does not', () => inContext(async context => {
            const page = await open(context, testClock);
            page.acceptDialogs = false;
            const driver = gameDriver('Cas');
            await play(page, 'into a game', (grid, k) => (shows(grid, 'Wat is je naam?') ? null : driver(grid, k)));
            page.tab.reload().catch(() => {});
            for (let tries = 0; tries < 100 && !page.dialogs.some(([type]) => type === 'beforeunload'); ++tries) await sleep(50);
            expect(page.dialogs.some(([type]) => type === 'beforeunload'), `dialogs: ${JSON.stringify(page.dialogs)}`);
            const grid = await page.evaluate('parabolaris_page.grid()');
            expect(shows(grid, 'Wat is je naam?'), 'the game went when the warning was dismissed');

            const menu = await open(context, testClock);
            for (const [k, key] of TO_MAIN_MENU.entries()) {
                await waitForRequest(menu, k, `key ${k + 1}`);
                await pressKey(menu, key);
            }
            await waitForRequest(menu, TO_MAIN_MENU.length, 'the main menu');
            await menu.reload();
            await waitForRequest(menu, 0, 'the page again');
            expect(!menu.dialogs.length, `dialogs at the main menu: ${JSON.stringify(menu.dialogs)}`);
        }));
    } finally {
        site.close();
    }
}

// The page inside the first frame of outer, driven as a page of its own.
async function frameOf(outer) {
    let frame;
    for (let tries = 0; tries < 200 && !(frame = outer.tab.frames().find(f => f !== outer.tab.mainFrame())); ++tries) {
        await sleep(25);
    }
    if (!frame) throw new Error('no frame in the page');
    return {
        tab: outer.tab,
        evaluate: expression => frame.evaluate(expression),
        async waitFor(expression, what, timeoutMs = 10000) {
            const deadline = Date.now() + timeoutMs;
            for (;;) {
                try {
                    if (await frame.evaluate(`(async () => !!(await (${expression})))()`)) return;
                } catch (error) {
                    if (!/context|destroyed|navigat|realm|not defined/i.test(error.message)) throw error;
                }
                if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
                await sleep(10);
            }
        },
    };
}

function expect(condition, message) { if (!condition) throw new Error(message); }

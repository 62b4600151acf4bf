// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the web version as a school would meet it, served locally to headless chromium.
// Prints one JSON object:
//   first_screen_ms         navigation to the program's first screen (median of the loads)
//   static_first_screen_ms  the same first screen as a trivial static page (its text in a
//                           <pre>, the same font), measured in the same run: the reference
//   first_screen_ratio      the two divided (target at most 2)
//   bare_program_first_screen_ms  the program alone on an empty page (its script and wasm, the
//                           page's calls answered by stand-ins that draw nothing): what the
//                           program's own start costs, without the page; with its ratio too
//   page_vs_bare_program_ratio  first_screen_ms over bare_program_first_screen_ms, the page's
//                           own cost on top of the program's (target at most 1.2)
//   first_screen_parts_ms   where the page's first screen goes: page.js running, the
//                           program's main() starting, its first screen handed to the page
//   repeat_visit_first_screen_ms  a second visit, the files from the offline cache
//   transfer_bytes          everything the page loads; transfer_brotli_bytes as the site's
//                           precompressed .br copies would send it
//   idle_*                  the page's work while the program waits at the main menu and
//                           at an answer field (cursor and "?" blinking; target 1 ms/s)
//   node web/bench.mjs SITE_DIR [--short]
// --short: one load of each and one-second idle windows instead of five loads and three seconds.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, pressKey, serve } from '../tests/web/browser.mjs';

const [siteDir, ...options] = process.argv.slice(2);
const short = options.includes('--short');
const idleMs = short ? 1000 : 3000;
const runs = short ? 1 : 5;

// CPU seconds (user + system) of a process and all its descendants, from /proc.
function treeCpuSeconds(rootPid) {
    const parents = new Map();
    const cpu = new Map();
    for (const entry of readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            parents.set(Number(entry), Number(fields[1]));
            cpu.set(Number(entry), Number(fields[11]) + Number(fields[12]));
        } catch { /* the process has gone */ }
    }
    let ticks = 0;
    for (const [pid, own] of cpu) {
        for (let p = pid; p > 1; p = parents.get(p)) {
            if (p === rootPid) { ticks += own; break; }
            if (!parents.has(p)) break;
        }
    }
    return ticks / 100;  // USER_HZ
}

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The page's main-thread work per second over a window, and the whole browser's CPU.
async function idleCost(browser, page) {
    const devtools = await page.tab.createCDPSession();
    await devtools.send('Performance.enable', {});
    // Enabling the metrics costs the page a few ms of its own; let that pass.
    await new Promise(resolve => setTimeout(resolve, 1000));
    const metric = async name => (await devtools.send('Performance.getMetrics', {})).metrics
        .find(m => m.name === name).value;
    // Reading the metric is itself a task in the page: two readings back to back give its
    // cost, which is taken off the window's.
    const cpuBefore = treeCpuSeconds(browser.pid);
    const first = await metric('TaskDuration');
    const taskBefore = await metric('TaskDuration');
    const scriptBefore = await metric('ScriptDuration');
    await new Promise(resolve => setTimeout(resolve, idleMs));
    const taskAfter = await metric('TaskDuration');
    const scriptAfter = await metric('ScriptDuration');
    const cpuAfter = treeCpuSeconds(browser.pid);
    const busyMs = Math.max(0, (taskAfter - taskBefore) - (taskBefore - first)) * 1000;
    await devtools.detach();
    return {
        busy: Number((busyMs / (idleMs / 1000)).toFixed(3)),
        script: Number(((scriptAfter - scriptBefore) * 1000 / (idleMs / 1000)).toFixed(3)),
        // A process that ended within the window takes its time along: never below 0.
        cpu: Number(Math.max(0, 100 * (cpuAfter - cpuBefore) / (idleMs / 1000)).toFixed(2)),
    };
}

const site = await serve(siteDir);
const browser = await launch();
const firstScreens = [];
const staticScreens = [];
const bareScreens = [];
const parts = [];
let transfer = 0;
let transferBrotli = 0;
let menu = null;
let repeatScreen = null;
let answer = null;
try {
    // The reference: the program's first screen as plain text on a static page, with the font.
    const probe = await openPage(browser, site.url);
    await probe.waitFor('parabolaris_page.state.askedAt === 0', 'the first screen', 20000);
    const rows = (await probe.evaluate('parabolaris_page.grid()')).rows;
    await probe.close();
    const escape = text => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');
    site.extra.set('/statisch.html', ['text/html; charset=utf-8', `<!doctype html><html lang="nl"><head>
<meta charset="utf-8"><title>Parabolaris</title>
<link rel="preload" href="dejavu-sans-mono.woff2" as="font" type="font/woff2" crossorigin>
<style>@font-face { font-family: M; src: url("dejavu-sans-mono.woff2") format("woff2"); font-display: block; }
body { background: #000; color: #aaa; } pre { font: 16px/1.1641 M, monospace; }</style></head>
<body><pre>${escape(rows.join('\n'))}</pre>
<script>document.fonts.load('16px M').then(() => { window.shownAt = performance.now(); });</script></body></html>`]);

    // The program alone: the same script and wasm on a page that only answers its calls.
    site.extra.set('/kaal.html', ['text/html; charset=utf-8', `<!doctype html><html lang="nl"><head>
<meta charset="utf-8"><title>Parabolaris</title>
<link rel="preload" href="parabolaris.wasm" as="fetch" type="application/wasm" crossorigin></head>
<body style="background: #000"><script>
const compiling = WebAssembly.compileStreaming(fetch('parabolaris.wasm', { credentials: 'same-origin' }));
const state = { firstScreenMs: null };
const never = () => new Promise(() => {});
window.parabolaris_klas = { code: () => '', list: () => null, start: () => null };
window.parabolaris_page = {
  state, present() { if (state.firstScreenMs === null) state.firstScreenMs = performance.now(); },
  waitKey: never, takeKey: () => -1, keyWaiting: () => false, expectKeys() {}, shouldYield: () => false,
  yieldToPage: () => Promise.resolve(), sleep: ms => new Promise(resolve => setTimeout(resolve, ms)), speaker() {}, bell() {},
  now() { const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(), 0]; },
  printerWrite: () => 0, printerEndJob: () => 0, setGlyphs() {}, setDefaultList() {}, storageLoaded: never, ended: never,
  lockFile: () => 0, unlockFile: () => 0, holdsLock: () => false, workUnderWay() {},
};
window.Module = { instantiateWasm(imports, receive) { compiling.then(m => WebAssembly.instantiate(m, imports)).then(receive); return {}; } };
</script><script async src="parabolaris.js"></script></body></html>`]);

    for (let run = 0; run < runs; ++run) {
        // Every load a first visit, in a browser context of its own: no cache (the server sends
        // no-store) and no service worker of the site, which would stand between the static
        // page and the server.
        const referenceContext = await browser.puppeteer.createBrowserContext();
        const reference = await openPage(browser, site.url + 'statisch.html', { context: referenceContext });
        await reference.waitFor('window.shownAt', 'the static page');
        staticScreens.push(await reference.evaluate('window.shownAt'));
        await referenceContext.close();

        const bareContext = await browser.puppeteer.createBrowserContext();
        const bare = await openPage(browser, site.url + 'kaal.html', { context: bareContext });
        await bare.waitFor('parabolaris_page.state.firstScreenMs !== null', 'the program alone', 20000);
        bareScreens.push(await bare.evaluate('parabolaris_page.state.firstScreenMs'));
        await bareContext.close();

        // A first visit: a context of its own, without the service worker's cache.
        const context = await browser.puppeteer.createBrowserContext();
        const page = await openPage(browser, site.url, { context });
        await page.waitFor('parabolaris_page.state.askedAt === 0 && parabolaris_page.state.firstScreenMs !== null', 'the first screen', 20000);
        firstScreens.push(await page.evaluate('parabolaris_page.state.firstScreenMs'));
        parts.push(await page.evaluate(`Object.fromEntries(performance.getEntriesByType('mark')
            .filter(m => m.name.startsWith('parabolaris-')).map(m => [m.name.slice(12), m.startTime]))`));
        // What the page itself loaded until then (the service worker fills its cache afterwards).
        const loaded = await page.evaluate(`[performance.getEntriesByType('navigation')[0],
            ...performance.getEntriesByType('resource')].filter(e => e.responseEnd <= parabolaris_page.state.firstScreenMs)
            .map(e => [new URL(e.name).pathname, e.encodedBodySize])`);
        transfer = loaded.reduce((sum, [, bytes]) => sum + bytes, 0);
        transferBrotli = loaded.reduce((sum, [path, bytes]) => {
            const compressed = join(siteDir, (path.endsWith('/') ? path + 'index.html' : path) + '.br');
            return sum + (existsSync(compressed) ? statSync(compressed).size : bytes);
        }, 0);
        if (run === runs - 1) {
            // A second visit: the files from the service worker's cache.
            await page.waitFor('navigator.serviceWorker.controller', 'the service worker', 20000);
            await page.reload();
            await page.waitFor('parabolaris_page.state.askedAt === 0 && parabolaris_page.state.firstScreenMs !== null', 'the first screen again', 20000);
            repeatScreen = await page.evaluate('parabolaris_page.state.firstScreenMs');
            menu = await idleCost(browser, page);
            // Exercise 3's first question: the cursor and a "?" blink at the answer field.
            const keys = ['1', 'Enter', 'Enter', '3', '3'];
            for (let k = 0; k < keys.length; ++k) {
                await page.waitFor(`parabolaris_page.state.consumed === ${k} && parabolaris_page.state.askedAt === ${k}`,
                                   `the request for key ${k + 1}`, 20000);
                await pressKey(page, keys[k]);
            }
            await page.waitFor(`parabolaris_page.state.askedAt === ${keys.length}`, 'the first question', 20000);
            answer = await idleCost(browser, page);
        }
        await context.close();
    }
} finally {
    await browser.close();
    site.close();
}
const firstScreen = median(firstScreens);
const staticScreen = median(staticScreens);
console.log(JSON.stringify({
    first_screen_ms: Math.round(firstScreen),
    static_first_screen_ms: Math.round(staticScreen),
    first_screen_ratio: Number((firstScreen / staticScreen).toFixed(2)),
    first_screen_ratio_target: 2,
    bare_program_first_screen_ms: Math.round(median(bareScreens)),
    bare_program_first_screen_ratio: Number((median(bareScreens) / staticScreen).toFixed(2)),
    page_vs_bare_program_ratio: Number((firstScreen / median(bareScreens)).toFixed(2)),
    page_vs_bare_program_ratio_target: 1.2,
    first_screen_parts_ms: Object.fromEntries(['page', 'program', 'drawn'].map(name =>
        [name, Math.round(median(parts.map(p => p[name])))])),
    repeat_visit_first_screen_ms: Math.round(repeatScreen),
    loads: runs,
    transfer_bytes: transfer,
    transfer_brotli_bytes: transferBrotli,
    transfer_target_bytes: 1000000,
    idle_window_ms: idleMs,
    // The page's main thread while the program waits for a key: 0 means no polling.
    idle_menu_page_busy_ms_per_s: menu.busy,
    idle_menu_page_script_ms_per_s: menu.script,
    idle_answer_page_busy_ms_per_s: answer.busy,
    idle_answer_page_script_ms_per_s: answer.script,
    idle_answer_target_ms_per_s: 1,
    // The whole browser (all its processes), for comparison.
    idle_menu_browser_cpu_percent: menu.cpu,
    idle_answer_browser_cpu_percent: answer.cpu,
}));

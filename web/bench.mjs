// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the web version as a school would meet it, served locally to headless chromium:
// the time from navigation to the first screen (the program's first request for a key),
// the bytes transferred (uncompressed), and the CPU the page uses while it waits for a key.
// Prints one JSON object.   node web/bench.mjs SITE_DIR [--short]
// --short: one load and a one-second idle window instead of three loads and three seconds.
import { readFileSync, readdirSync } from 'node:fs';
import { launch, openPage, serve } from '../tests/web/browser.mjs';

const [siteDir, ...options] = process.argv.slice(2);
const short = options.includes('--short');
const idleMs = short ? 1000 : 3000;
const runs = short ? 1 : 3;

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

const site = await serve(siteDir);
const browser = await launch();
const firstScreens = [];
let transfer = 0;
let idle = null;
try {
    for (let run = 0; run < runs; ++run) {
        site.stats.bytes = 0;
        // A fresh tab each time; the server sends no cache headers, so every file comes again.
        const page = await openPage(browser, site.url);
        await page.waitFor('parabolaris_page.state.askedAt === 0', 'the first screen', 20000);
        firstScreens.push(await page.evaluate('parabolaris_page.state.firstScreenMs'));
        transfer = site.stats.bytes;
        if (run === runs - 1) {
            await page.send('Performance.enable', {});
            // Enabling the metrics costs the page a few ms of its own; let that pass.
            await new Promise(resolve => setTimeout(resolve, 1000));
            const metric = async name => (await page.send('Performance.getMetrics', {})).metrics
                .find(m => m.name === name).value;
            // Reading the metric is itself a task in the page: two readings back to back give
            // its cost, which is taken off the idle window's.
            const cpuBefore = treeCpuSeconds(browser.pid);
            const first = await metric('TaskDuration');
            const taskBefore = await metric('TaskDuration');
            await new Promise(resolve => setTimeout(resolve, idleMs));
            const taskAfter = await metric('TaskDuration');
            const cpuAfter = treeCpuSeconds(browser.pid);
            const busyMs = Math.max(0, (taskAfter - taskBefore) - (taskBefore - first)) * 1000;
            const script = await metric('ScriptDuration');
            idle = {
                idle_window_ms: idleMs,
                // The page's main thread while the program waits for a key: 0 means no polling.
                idle_page_busy_ms_per_s: Number((busyMs / (idleMs / 1000)).toFixed(3)),
                idle_page_script_ms: Number((script * 1000).toFixed(3)),
                // The whole browser (all its processes), for comparison.
                idle_browser_cpu_percent: Number((100 * (cpuAfter - cpuBefore) / (idleMs / 1000)).toFixed(2)),
            };
        }
        await browser.send('Target.closeTarget', { targetId: page.targetId });
    }
} finally {
    await browser.close();
    site.close();
}
firstScreens.sort((a, b) => a - b);
console.log(JSON.stringify({
    first_screen_ms: Math.round(firstScreens[Math.floor(runs / 2)]),
    loads: runs,
    first_screen_target_ms: 1000,
    transfer_bytes: transfer,
    transfer_target_bytes: 1000000,
    ...idle,
}));

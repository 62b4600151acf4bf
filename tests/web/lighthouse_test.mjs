// SPDX-License-Identifier: GPL-3.0-or-later
// Lighthouse (pinned in package.json) on Debian's chromium, on its mobile and its desktop
// preset: performance, accessibility and best practices at 95 or more, and a layout shift
// of at most 0.02. The school's site, served as a school gets it: by klasserver --site when its
// program is given (the precompressed copies it sends), else by a static server that sends the
// .br copies and lets the browser keep the files for an hour.
//   node tests/web/lighthouse_test.mjs SITE_DIR [KLASSERVER]
import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';
import * as chromeLauncher from 'chrome-launcher';
import { browserPath, serve, serveByKlasserver } from './browser.mjs';
import { check, expect, finish } from './checks.mjs';

const [siteDir, klasserver] = process.argv.slice(2);
const MARK = 0.95;
const MAX_SHIFT = 0.02;

let site;
if (klasserver) {
    site = await serveByKlasserver(klasserver, siteDir);
} else {
    site = await serve(siteDir, { cache: 'max-age=3600' });
    site.compress = true;
}
console.log(`     served by ${klasserver ? 'klasserver --site' : 'a static server'}`);
const flags = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--mute-audio'];
if (process.getuid?.() === 0) flags.unshift('--no-sandbox');
const chrome = await chromeLauncher.launch({ chromePath: browserPath('chrome'), chromeFlags: flags, logLevel: 'silent' });
try {
    for (const [preset, config] of [['mobile', undefined], ['desktop', desktopConfig]]) {
        await check(`Lighthouse ${preset}: performance, accessibility and best practices at ${MARK * 100} or more, layout shift at most ${MAX_SHIFT}`, async () => {
            const result = await lighthouse(site.url, {
                port: chrome.port, output: 'json', logLevel: 'error',
                onlyCategories: ['performance', 'accessibility', 'best-practices'],
            }, config);
            const { categories, audits } = result.lhr;
            const marks = Object.values(categories).map(c => `${c.title} ${Math.round(c.score * 100)}`);
            const weak = Object.values(audits).filter(a => a.score !== null && a.score < 0.9 &&
                ['binary', 'numeric', 'metricSavings'].includes(a.scoreDisplayMode))
                .map(a => `${a.id} ${a.displayValue || a.score}`);
            console.log(`     ${preset}: ${marks.join(', ')}; layout shift ${audits['cumulative-layout-shift'].numericValue.toFixed(4)}`);
            expect(Object.values(categories).every(c => c.score >= MARK), `${marks.join(', ')}; weak: ${weak.join(', ')}`);
            expect(audits['cumulative-layout-shift'].numericValue <= MAX_SHIFT,
                   `layout shift ${audits['cumulative-layout-shift'].numericValue}`);
        });
    }
} finally {
    await chrome.kill();
    await site.close();
}
finish();

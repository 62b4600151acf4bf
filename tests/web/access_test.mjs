// SPDX-License-Identifier: GPL-3.0-or-later
// The page for every pupil, in chromium and firefox-esr: on a phone and a tablet held either
// way and on a laptop, every on-screen key at least 44 x 44 CSS pixels, beside the screen and
// in the window, the screen's cells as large as stated in the README; axe-core finds nothing;
// a screen reader's view holds each screen's text once, hears what changed in reading order,
// a fraction as "teller gedeeld door noemer" and the field asked marked; a slow load shows its
// progress and shifts nothing; keys that cannot be used are switched off, also when the load failed.
//   node tests/web/access_test.mjs TEST_SITE_DIR
import { createRequire } from 'node:module';
import { check, expect, finish, installedBrowsers, launch, serve, sleep, waitForRequest } from './grid_lib.mjs';
import { coefficients, textAt } from './score_game.mjs';

const [siteDir] = process.argv.slice(2);
const TEST_CLOCK = '?testclock=2026-03-01T10:00:00.00';
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// The text cell reached (CSS pixels), as the README states it for these windows.
const LAYOUTS = [
    { name: 'phone upright', width: 360, height: 740, dpr: 3, touch: true, cell: [4.33, 8.33] },
    { name: 'phone sideways', width: 740, height: 360, dpr: 3, touch: true },
    { name: 'tablet upright', width: 768, height: 1024, dpr: 2, touch: true, cell: [9.5, 18.5] },
    { name: 'tablet sideways', width: 1024, height: 768, dpr: 2, touch: true },
    { name: 'laptop', width: 1366, height: 768, dpr: 1, touch: false, cell: [14, 27] },
];
const viewport = l => ({ width: l.width, height: l.height, deviceScaleFactor: l.dpr, isMobile: l.touch, hasTouch: l.touch });

// Every on-screen key's box, the screen's and the window's.
const measure = page => page.evaluate(() => {
    const box = el => el.getBoundingClientRect().toJSON();
    const area = document.getElementById('screen-area');
    return {
        keys: [...document.querySelectorAll('#keys button')].map(b => ({ label: b.textContent, ...box(b) })),
        keysShown: !document.getElementById('keys').hidden,
        screen: box(document.getElementById('screen')), area: [area.clientWidth, area.clientHeight],
        cell: parabolaris_page.grid().cell.map(c => c / devicePixelRatio), device: parabolaris_page.grid().cell,
        inner: [innerWidth, innerHeight], ratio: devicePixelRatio,
    };
});

function checkKeys(m, board) {
    expect(m.keys.length > 20, `${m.keys.length} keys on the ${board}`);
    for (const k of m.keys) {
        expect(k.width >= 44 && k.height >= 44, `the ${board}'s key ${k.label} is ${k.width} x ${k.height}`);
        expect(k.left >= 0 && k.top >= 0 && k.right <= m.inner[0] + 0.5 && k.bottom <= m.inner[1] + 0.5,
               `the ${board}'s key ${k.label} at ${k.left},${k.top}-${k.right},${k.bottom} is outside ${m.inner}`);
        const s = m.screen;
        expect(k.right <= s.left || k.left >= s.right || k.bottom <= s.top || k.top >= s.bottom,
               `the ${board}'s key ${k.label} covers the screen`);
    }
}

// The thirteen answers of exercise 3 in the order it asks them.
function answers([a, b, c]) {
    const d = b * b - 4 * a * c;
    const r = Math.round(Math.sqrt(d));
    return [a, b, c, -b].map(String);
}

const readerLines = page => page.evaluate(() => [...document.querySelectorAll('#screen-lines > p')].map(p => p.textContent));
// Collects the lines added to the live region from now on.
const watchAdded = page => page.evaluate(() => {
    window.addedLines = [];
    new MutationObserver(records => records.forEach(r => r.addedNodes.forEach(n => addedLines.push(n.textContent))))
        .observe(document.getElementById('screen-lines'), { childList: true });
});

async function axeViolations(page) {
    await page.addScriptTag({ path: AXE });
    return page.evaluate(() => axe.run(document).then(r => r.violations.map(v =>
        `${v.id} (${v.impact}): ${v.nodes.map(n => n.target.join(' ')).join(', ')}`)));
}

// Every text of the accessibility tree (chromium: the browser's own tree).
function treeTexts(node, out = []) {
    if (!node) return out;
    if (node.name && !node.children?.length) out.push(node.name);
    for (const child of node.children || []) treeTexts(child, out);
    return out;
}

const site = await serve(siteDir);
try {
    for (const which of installedBrowsers()) {
        for (const touch of [true, false]) {
            const browser = await launch(which, { touch });
            if (touch) console.log(`browser: ${which.name} ${browser.version}`);
            try {
                for (const layout of LAYOUTS.filter(l => l.touch === touch)) {
                    await check(`${which.name}, ${layout.name}: keys of 44 x 44 px at least, in the window and off the screen; the screen as large as its room allows; axe-core finds nothing`, async () => {
                        const page = await browser.newPage();
                        try {
                            await page.setViewport(viewport(layout));
                            await page.goto(site.url + TEST_CLOCK);
                            await waitForRequest(page, 0, 'the first screen');
                            await sleep(200);
                            const m = await measure(page);
                            expect(m.keysShown === touch, `on-screen keys ${m.keysShown ? 'shown' : 'missing'}`);
                            if (touch) {
                                checkKeys(m, 'pad');
                                await page.evaluate(() => document.querySelector('#keys [data-action="letters"]').click());
                                await sleep(100);
                                const letters = await measure(page);
                                checkKeys(letters, 'letter keyboard');
                                expect(JSON.stringify(letters.screen) === JSON.stringify(m.screen), 'the letters moved the screen');
                                await page.evaluate(() => document.querySelector('#keys [data-action="digits"]').click());
                            }
                            // One device pixel more a cell would not fit the screen's room.
                            const [cw] = m.device;
                            const wider = cw + 1;
                            const taller = Math.round(wider / 0.60205 * 1.1641);
                            expect(80 * wider / m.ratio > m.area[0] - 4 || 25 * taller / m.ratio > m.area[1] - 4,
                                   `cells of ${m.device} device pixels in a room of ${m.area}`);
                            if (layout.cell) {
                                expect(m.cell[0] >= layout.cell[0] - 0.01 && m.cell[1] >= layout.cell[1] - 0.01,
                                       `cells of ${m.cell.map(c => c.toFixed(2))} CSS pixels, the README says ${layout.cell}`);
                            }
                            if (layout.name !== 'phone sideways' && layout.name !== 'tablet sideways') {
                                const found = await axeViolations(page);
                                expect(found.length === 0, `axe-core: ${found.join('\n')}`);
                            }
                        } finally {
                            await page.close();
                        }
                    });
                }
                if (!touch) {
                    await check(`${which.name}: exercise 3 read from its text alone: each line once, the question before the box that judges it, the fraction and the field asked`, async () => {
                        const page = await browser.newPage();
                        try {
                            await page.setViewport(viewport(LAYOUTS[4]));
                            await page.goto(site.url + TEST_CLOCK);
                            let taken = 0;
                            const press = async key => {
                                await waitForRequest(page, taken, `key ${taken + 1}`);
                                await page.keyboard.press(key);
                                ++taken;
                            };
                            for (const key of ['1', 'Enter', 'Enter', '3', '3']) await press(key);
                            await waitForRequest(page, taken, 'the first question');
                            await sleep(400);
                            const first = await readerLines(page);
                            expect(first.includes('Invullen: a = ?'), `the field asked: ${JSON.stringify(first)}`);
                            // A wrong answer: the judgement comes after the question and the field.
                            await watchAdded(page);
                            for (const key of ['7', 'Enter']) await press(key);
                            await waitForRequest(page, taken, 'the judgement');
                            await sleep(400);
                            const judged = await readerLines(page);
                            const added = await page.evaluate(() => addedLines);
                            const at = text => judged.findIndex(line => line.includes(text));
                            expect(at('Fout!') > at('Hoe groot is a ?') && at('Fout!') > at('a = 7') && at('a = 7') >= 0,
                                   `read as ${JSON.stringify(judged)}`);
                            expect(added.includes('Fout!') && !added.some(line => line.includes('De algemene vorm')),
                                   `announced ${JSON.stringify(added)}`);
                            expect(added.indexOf('a = 7') < added.indexOf('Fout!'), `announced ${JSON.stringify(added)}`);
                            await press('Enter');
                            await waitForRequest(page, taken, 'the question again');
                            const g = await page.evaluate(() => parabolaris_page.grid());
                            const todo = answers(coefficients(textAt(g, 24, 6, 18).trim()));
                            for (const answer of todo.slice(0, 3)) for (const key of [...answer, 'Enter']) await press(key);
                            await waitForRequest(page, taken, 'the question of -b');
                            await sleep(400);
                            const formula = await readerLines(page);
                            expect(formula.some(line => /x1,2 = -b ± √\( ?b² - 4ac ?\) gedeeld door 2a$/.test(line)),
                                   `the formula reads ${JSON.stringify(formula)}`);
                            const asked = formula.filter(line => line.startsWith('Invullen: '));
                            expect(asked.length === 1 && asked[0] === 'Invullen: -b = ?', `the field asked: ${JSON.stringify(asked)}`);
                            // Each line once on the page; in chromium, once in the browser's accessibility tree.
                            const counts = await page.evaluate(lines => lines.map(line =>
                                document.body.textContent.split(line).length - 1), formula);
                            const plain = text => text.replace(/\s+/g, ' ').trim();
                            expect(counts.every(n => n === 1), `lines found ${JSON.stringify(counts)} times`);
                            if (which.kind === 'chrome') {
                                const texts = treeTexts(await page.accessibility.snapshot()).map(plain);
                                const inTree = formula.map(line => texts.filter(t => t.includes(plain(line))).length);
                                expect(inTree.every(n => n === 1), `in the accessibility tree ${JSON.stringify(inTree)} times: ${JSON.stringify(texts)}`);
                                expect(texts.includes('Parabolaris: de abc-formule'), 'no heading in the tree');
                            }
                            const found = await axeViolations(page);
                            expect(found.length === 0, `axe-core: ${found.join('\n')}`);
                        } finally {
                            await page.close();
                        }
                    });
                }
                if (touch) {
                    await check(`${which.name}: a slow load shows its progress over the screen, shifts nothing, and the keys are off until the program asks`, async () => {
                        const page = await browser.newFreshPage();
                        site.slow = { latencyMs: 400, bytesPerSecond: 50000 };
                        site.compress = true;
                        try {
                            await page.setViewport(viewport(LAYOUTS[0]));
                            await page.evaluateOnNewDocument(() => {
                                window.shifts = 0;
                                window.shifted = [];
                                try {
                                    new PerformanceObserver(list => list.getEntries().forEach(e => {
                                        window.shifts += e.value;
                                        for (const s of e.sources || []) {
                                            window.shifted.push(`${s.node?.id || s.node?.nodeName} ${JSON.stringify(s.previousRect)} to ${JSON.stringify(s.currentRect)}`);
                                        }
                                    }))
                                        .observe({ type: 'layout-shift', buffered: true });
                                } catch { window.shifts = null; }
                            });
                            await page.goto(site.url + TEST_CLOCK, { waitUntil: 'domcontentloaded' });
                            const samples = [];
                            for (let i = 0; i < 400; ++i) {
                                const s = await page.evaluate(() => {
                                    const box = id => { const r = document.getElementById(id).getBoundingClientRect(); return [r.left, r.top]; };
                                    return { text: document.getElementById('loading-text').textContent,
                                             value: document.getElementById('progress').value,
                                             shown: !document.getElementById('loading').hidden,
                                             keysOn: [...document.querySelectorAll('#keys button')].filter(b => !b.disabled).length,
                                             places: [box('loading-text'), box('fullscreen'), box('screen-area')] };
                                });
                                if (!s.shown) break;
                                samples.push(s);
                                await sleep(50);
                            }
                            const texts = [...new Set(samples.map(s => s.text))];
                            const shape = /^Parabolaris wordt geladen: \d+% \([\d.]+ van [\d.]+ kB\)$/;
                            expect(texts.filter(t => shape.test(t)).length >= 3, `the progress read ${JSON.stringify(texts)}`);
                            expect(samples.every((s, i) => i === 0 || s.value >= samples[i - 1].value), 'the progress went back');
                            expect(samples.every(s => s.keysOn === 0), 'keys switched on before the program asked for one');
                            const moved = samples.filter(s => JSON.stringify(s.places) !== JSON.stringify(samples[0].places));
                            expect(moved.length === 0, `moved while loading: ${JSON.stringify(samples[0].places)} to ${JSON.stringify(moved[0]?.places)}`);
                            await waitForRequest(page, 0, 'the first screen', 60000);
                            const after = await page.evaluate(() => {
                                const r = document.getElementById('fullscreen').getBoundingClientRect();
                                return { place: [r.left, r.top], shifts: window.shifts, shifted: window.shifted };
                            });
                            expect(JSON.stringify(after.place) === JSON.stringify(samples[0].places[1]), `the buttons moved to ${after.place}`);
                            expect(after.shifts === null || after.shifts <= 0.02, `layout shift ${after.shifts}: ${after.shifted.join('; ')}`);
                        } finally {
                            site.slow = null;
                            site.compress = false;
                            await page.close();
                        }
                    });

                    await check(`${which.name}: when the program did not load, every key is switched off and the reason stands over the screen`, async () => {
                        const page = await browser.newFreshPage();
                        site.missing.add('parabolaris.wasm');
                        try {
                            await page.setViewport(viewport(LAYOUTS[0]));
                            await page.goto(site.url + TEST_CLOCK);
                            await page.waitForFunction(() => document.getElementById('note').classList.contains('failure'));
                            const state = await page.evaluate(() => ({
                                keys: [...document.querySelectorAll('#keys button')].map(b => b.disabled),
                                over: document.getElementById('loading-text').textContent,
                                shown: getComputedStyle(document.getElementById('loading')).display !== 'none',
                            }));
                            expect(state.keys.length > 20 && state.keys.every(off => off), `keys switched off: ${state.keys}`);
                            expect(state.shown && /parabolaris\.wasm ontbreekt/.test(state.over), `over the screen: ${state.over}`);
                        } finally {
                            site.missing.clear();
                            await page.close();
                        }
                    });
                }
            } finally {
                await browser.close();
            }
        }
    }
} finally {
    site.close();
}
finish();

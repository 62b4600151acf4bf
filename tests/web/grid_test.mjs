// SPDX-License-Identifier: GPL-3.0-or-later
// The screen as the browser paints it, in chromium and firefox-esr: at every device pixel
// ratio, on desktop and phone viewports, fresh and after the window changed size, blank
// cells are their background colour to the last pixel (no seams) and double frames are
// unbroken lines that join at their corners; the grid keeps its proportions and fits the
// window; blinking cells and the cursor blink; a screen reader gets the text once.
//   node tests/web/grid_test.mjs SITE_DIR
import { check, decodePng, expect, finish, hex, installedBrowsers, launch, serve, sleep,
         waitForRequest } from './grid_lib.mjs';

const [siteDir] = process.argv.slice(2);
const TEST_CLOCK = '?testclock=2026-03-01T10:00:00.00';
const VGA = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
             0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
const BLANKS = new Set([' ', '\u00a0', '\0']);
const RATIOS = [1, 1.25, 1.5, 2, 3];
// [name, first size, size after the change, touch device, ratios]
const FORMS = [
    ['desktop', [1024, 768], [1280, 700], false, RATIOS],
    ['phone', [390, 844], [844, 390], true, [...RATIOS, 2.625]],   // turned from portrait to landscape
    ['tablet', [768, 1024], [1024, 768], true, [1.5, 2]],
    // The browser's zoom steps on a plain screen.
    ['zoomed desktop', [1024, 768], [1280, 700], false, [1.1, 1.75]],
];

// The screen's place in device pixels and its model, with a screenshot of the window.
async function capture(page) {
    await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const info = await page.evaluate(() => {
        const canvas = document.querySelector('#screen canvas');
        const r = canvas.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height, ratio: devicePixelRatio,
                 grid: parabolaris_page.grid(),
                 inner: [innerWidth, innerHeight] };
    });
    const shot = decodePng(Buffer.from(await page.screenshot({ encoding: 'binary' })));
    return { ...info, shot };
}

// Every pixel problem of one screen: seams or stray pixels in blank cells, breaks in
// double frames. Returns the list of what is wrong (empty when clean).
function screenFaults({ left, top, width, height, ratio, grid, shot }) {
    const faults = [];
    const x0 = Math.round(left * ratio);
    const y0 = Math.round(top * ratio);
    // One canvas pixel on one device pixel, else the browser resamples the grid.
    // (Within the layout's own rounding of positions: a 64th of a CSS pixel.)
    if (Math.abs(left * ratio - x0) > 0.05 || Math.abs(top * ratio - y0) > 0.05) {
        faults.push(`the screen starts at device pixel ${left * ratio}, ${top * ratio}`);
    }
    const [cw, ch] = grid.cell;
    // The cells, and at most a few device pixels of backdrop beside them.
    const spare = [width * ratio - 80 * cw, height * ratio - 25 * ch];
    if (spare.some(d => d < -0.05 || d > 24)) {
        faults.push(`the screen is ${width * ratio} x ${height * ratio} device pixels for cells of ${cw} x ${ch}`);
    }
    const cell = (col, row) => [...grid.rows[row]][col];
    const attr = (col, row) => grid.attrs[row * 80 + col];
    const cursorCell = grid.cursor ? [Math.round(parseFloat(/calc\(([\d.]+)/.exec(grid.cursor[0])[1])),
                                      Math.floor(parseFloat(/calc\(([\d.]+)/.exec(grid.cursor[1])[1]))] : null;

    let stray = 0;
    const strayAt = [];
    for (let row = 0; row < 25; ++row) {
        for (let col = 0; col < 80; ++col) {
            if (!BLANKS.has(cell(col, row))) continue;
            if (cursorCell && cursorCell[0] === col && cursorCell[1] === row) continue;
            const bg = VGA[(attr(col, row) >> 4) & 7];
            for (let y = y0 + row * ch; y < y0 + (row + 1) * ch; ++y) {
                for (let x = x0 + col * cw; x < x0 + (col + 1) * cw; ++x) {
                    const seen = shot.pixel(x, y);
                    if (seen !== bg) {
                        if (strayAt.length < 4) strayAt.push(`(${x}, ${y}) ${hex(seen)} in blank cell (${col + 1}, ${row + 1}) of ${hex(bg)}`);
                        ++stray;
                    }
                }
            }
        }
    }
    if (stray) faults.push(`${stray} pixels of blank cells are not their background: ${strayAt.join('; ')}`);

    // Frames: from each ╔ (or ┌), its top and left lines to ╗ and ╚ (┐ and └).
    const FRAMES = { '╔': ['╗', '╚', 2], '┌': ['┐', '└', 1] };
    let frames = 0;
    for (let row = 0; row < 25; ++row) {
        for (let col = 0; col < 80; ++col) {
            const frame = FRAMES[cell(col, row)];
            if (!frame) continue;
            const [rightCorner, bottomCorner, strokes] = frame;
            const right = [...grid.rows[row]].indexOf(rightCorner, col + 1);
            let bottom = row + 1;
            while (bottom < 25 && cell(col, bottom) !== bottomCorner) ++bottom;
            if (right < col + 2 || bottom >= 25 || bottom < row + 2) continue;
            ++frames;
            const fg = VGA[attr(col + 1, row) & 15];
            const what = `the frame at (${col + 1}, ${row + 1})`;
            // The lines: the pixel rows of ═ and the pixel columns of ║ in the frame's colour.
            const midX = x0 + (col + 1) * cw + Math.floor(cw / 2);
            const hLines = [];
            for (let y = y0 + row * ch; y < y0 + (row + 1) * ch; ++y) if (shot.pixel(midX, y) === fg) hLines.push(y);
            const midY = y0 + (row + 1) * ch + Math.floor(ch / 2);
            const vLines = [];
            for (let x = x0 + col * cw; x < x0 + (col + 1) * cw; ++x) if (shot.pixel(x, midY) === fg) vLines.push(x);
            const runs = lines => lines.filter((v, i) => i === 0 || lines[i - 1] !== v - 1).length;
            if (runs(hLines) !== strokes || runs(vLines) !== strokes) {
                faults.push(`${what}: ${runs(hLines)} lines across, ${runs(vLines)} down (pixel rows ${hLines}, columns ${vLines})`);
                continue;
            }
            // Every pixel between the corners, and on to the corner where the outer lines meet.
            let breaks = 0;
            const firstBreak = [];
            const expectFg = (x, y) => {
                const seen = shot.pixel(x, y);
                if (seen === fg) return;
                if (firstBreak.length < 3) firstBreak.push(`(${x}, ${y}) ${hex(seen)}`);
                ++breaks;
            };
            const outerX = vLines[0];
            const outerY = hLines[0];
            for (const y of hLines) {
                const fromX = y === outerY ? outerX : x0 + (col + 1) * cw;
                for (let x = fromX; x < x0 + right * cw; ++x) expectFg(x, y);
            }
            for (const x of vLines) {
                const fromY = x === outerX ? outerY : y0 + (row + 1) * ch;
                for (let y = fromY; y < y0 + bottom * ch; ++y) expectFg(x, y);
            }
            if (breaks) faults.push(`${what}: ${breaks} pixels of its lines are not ${hex(fg)}: ${firstBreak.join('; ')}`);
        }
    }
    if (frames === 0) faults.push('no frame on the screen');
    return faults;
}

async function setSize(page, [width, height], ratio, phone) {
    await page.setViewport({ width, height, deviceScaleFactor: ratio, isMobile: phone, hasTouch: phone });
    await sleep(50);
}

const shows = (grid, text) => grid.rows.some(row => row.includes(text));

async function expectClean(page, what) {
    const screen = await capture(page);
    const faults = screenFaults(screen);
    expect(faults.length === 0, `${what}: ${faults.join('\n')}`);
    // The whole screen in the window, with the screen's proportions.
    const { left, top, width, height, inner } = screen;
    expect(left >= 0 && top >= 0 && left + width <= inner[0] && top + height <= inner[1],
           `${what}: the screen (${left}, ${top}, ${width} x ${height}) runs out of the ${inner} window`);
    const shape = (height / 25) / (width / 80);
    expect(Math.abs(shape - 1.1641 / 0.60205) < 0.08, `${what}: cells of ${width / 80} x ${height / 25}`);
    return screen;
}

const site = await serve(siteDir);
try {
    for (const which of installedBrowsers()) {
        const browser = await launch(which);
        console.log(`browser: ${which.name} ${browser.version}`);
        try {
            const page = await browser.newPage();
            const errors = [];
            page.on('pageerror', error => errors.push(error.message));

            for (const [form, first, second, phone, ratios] of FORMS) {
                await check(`${which.name}, ${form}: clean windows and unbroken double frames at ratios ${ratios.join(', ')}, ` +
                            'fresh and after the window changed size', async () => {
                    for (const ratio of ratios) {
                        const at = `ratio ${ratio}`;
                        await setSize(page, first, ratio, phone);
                        await page.goto(site.url + TEST_CLOCK);
                        await waitForRequest(page, 0, 'the root sign choice');
                        await expectClean(page, `${at}, the root sign screen`);
                        for (const [k, key] of ['1', 'Enter', 'Enter'].entries()) {
                            await waitForRequest(page, k, `key ${k + 1}`);
                            await page.keyboard.press(key);
                        }
                        await waitForRequest(page, 3, 'the main menu');
                        const menu = await expectClean(page, `${at}, the main menu`);
                        expect(shows(menu.grid, 'Kies een mogelijkheid.'), `${at}: no main menu:\n${menu.grid.rows.join('\n')}`);
                        await setSize(page, second, ratio, phone);
                        await expectClean(page, `${at}, the main menu after the window changed size`);
                        await page.reload();
                        await waitForRequest(page, 0, 'the root sign choice after a reload');
                        await setSize(page, first, ratio, phone);
                        await expectClean(page, `${at}, the root sign screen after the window changed size`);
                    }
                });
            }

            await check(`${which.name}: blocks, shades and single frames fill their cells; the 16 colours`, async () => {
                await setSize(page, [1024, 768], 1.5, false);
                await page.goto(site.url + TEST_CLOCK);
                await waitForRequest(page, 0, 'the root sign choice');
                // A test picture in the page's screen, as the program would hand it over.
                await page.evaluate(() => {
                    const cells = new Uint8Array(4000);
                    for (let i = 0; i < 2000; ++i) { cells[2 * i] = 32; cells[2 * i + 1] = 0x07; }
                    const put = (col, row, ch, attr) => { cells[2 * (row * 80 + col)] = ch; cells[2 * (row * 80 + col) + 1] = attr; };
                    for (let f = 0; f < 16; ++f) put(2 * f, 0, 219, f | (((f + 1) & 7) << 4));
                    for (let b = 0; b < 8; ++b) put(2 * b, 1, 32, 0x0f | (b << 4));
                    [223, 220, 221, 222].forEach((ch, k) => put(2 * k, 3, ch, 0x1e));
                    [176, 177, 178].forEach((ch, k) => { for (let n = 0; n < 4; ++n) put(10 * k + n, 5, ch, 0x1e); });
                    for (let col = 0; col < 10; ++col) for (let row = 7; row < 11; ++row) {
                        const top = row === 7, bottom = row === 10, left = col === 0, right = col === 9;
                        const ch = top ? (left ? 218 : right ? 191 : 196) : bottom ? (left ? 192 : right ? 217 : 196)
                                 : left || right ? 179 : 32;
                        put(col, row, ch, 0x3f);
                    }
                    parabolaris_page.present(cells, 1, 1, false, 32, 0);
                });
                const screen = await capture(page);
                const faults = screenFaults(screen);
                const { shot, grid } = screen;
                const [cw, ch] = grid.cell;
                const x0 = Math.round(screen.left * screen.ratio);
                const y0 = Math.round(screen.top * screen.ratio);
                // The colours of a cell's pixels, counted.
                const count = (col, row, from = [0, 0], to = [cw, ch]) => {
                    const seen = new Map();
                    for (let y = from[1]; y < to[1]; ++y) for (let x = from[0]; x < to[0]; ++x) {
                        const p = shot.pixel(x0 + col * cw + x, y0 + row * ch + y);
                        seen.set(p, (seen.get(p) || 0) + 1);
                    }
                    return seen;
                };
                const only = (seen, colour) => seen.size === 1 && seen.has(colour);
                for (let f = 0; f < 16; ++f) {
                    if (!only(count(2 * f, 0), VGA[f])) faults.push(`█ in colour ${f}: ${[...count(2 * f, 0).keys()].map(hex)}`);
                }
                const [fg, bg] = [VGA[14], VGA[1]];
                const halfW = Math.floor(cw / 2);
                const halfH = Math.floor(ch / 2);
                const halves = [['▀', [0, 0], [cw, halfH]], ['▄', [0, halfH], [cw, ch]], ['▌', [0, 0], [halfW, ch]],
                                ['▐', [halfW, 0], [cw, ch]]];
                halves.forEach(([name, from, to], k) => {
                    const all = count(2 * k, 3);
                    const lit = count(2 * k, 3, from, to);
                    if (!only(lit, fg) || all.get(fg) !== lit.get(fg) || all.size !== 2) {
                        faults.push(`${name}: ${all.get(fg)} of ${cw * ch} pixels lit, ${lit.get(fg)} in its half`);
                    }
                });
                ['░', '▒', '▓'].forEach((name, k) => {
                    let lit = 0, other = 0;
                    for (let n = 0; n < 4; ++n) {
                        const seen = count(10 * k + n, 5);
                        lit += seen.get(fg) || 0;
                        other += [...seen].filter(([c]) => c !== fg && c !== bg).reduce((sum, [, m]) => sum + m, 0);
                    }
                    const share = lit / (4 * cw * ch);
                    if (Math.abs(share - (k + 1) / 4) > 0.06 || other) faults.push(`${name}: ${share} lit, ${other} pixels of other colours`);
                });
                expect(faults.length === 0, faults.join('\n'));
            });

            await check(`${which.name}: the grid grows with the window, as large as whole device pixel cells allow`, async () => {
                const widths = [];
                for (const [width, height] of [[1600, 900], [800, 1000], [640, 360]]) {
                    await setSize(page, [width, height], 1.25, false);
                    const s = await capture(page);
                    widths.push(s.width);
                    const [cw, ch] = s.grid.cell;
                    // The room the page leaves the screen: the window less what shows above and below it.
                    const around = await page.evaluate(() => [...document.querySelector('main').children]
                        .filter(el => el.id !== 'screen' && el.offsetHeight > 0 && getComputedStyle(el).position !== 'absolute')
                        .reduce((sum, el) => {
                            const style = getComputedStyle(el);
                            return sum + el.offsetHeight + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
                        }, 0));
                    // One device pixel wider cells, with their height, would not fit (in the page's margin of 16).
                    const fontPx = (cw + 1) / 0.60205;
                    expect(80 * (cw + 1) > (width - 16) * 1.25 ||
                           25 * Math.round(fontPx * 1.1641) > (height - around - 16) * 1.25,
                           `in ${width} x ${height} the cells are only ${cw} x ${ch} device pixels`);
                }
                expect(widths[0] > widths[2] && widths[1] > widths[2], `screen widths ${widths}`);
            });

            await check(`${which.name}: blinking cells and the cursor blink, other cells stay`, async () => {
                await setSize(page, [1024, 768], 1, false);
                await page.goto(site.url + TEST_CLOCK);
                // Exercise 3's first question: a blinking "?" and the cursor in the answer field.
                for (const [k, key] of ['1', 'Enter', 'Enter', '3', '3'].entries()) {
                    await waitForRequest(page, k, `key ${k + 1}`);
                    await page.keyboard.press(key);
                }
                await waitForRequest(page, 5, 'the first question');
                const { grid, left: cssLeft, top: cssTop } = await capture(page);
                const left = Math.round(cssLeft);
                const top = Math.round(cssTop);
                const cursor = grid.cursor.map(c => parseFloat(/calc\(([\d.]+)/.exec(c)[1]));
                const glyphAt = i => !BLANKS.has([...grid.rows[Math.floor(i / 80)]][i % 80]);
                const blinking = grid.attrs.findIndex((a, i) => (a & 128) && glyphAt(i));
                expect(blinking >= 0, 'no blinking character on the screen');
                const still = grid.attrs.findIndex((a, i) => !(a & 128) && glyphAt(i));
                const [cw, ch] = grid.cell;
                // The cursor takes the cell's lowest lines (under the baseline), the glyph the rest.
                const cellPixels = (shot, col, row, from, to) => {
                    const out = [];
                    for (let y = Math.floor(from * ch); y < Math.floor(to * ch); ++y) {
                        for (let x = 0; x < cw; ++x) out.push(shot.pixel(left + col * cw + x, top + row * ch + y));
                    }
                    return out.join();
                };
                const looks = [new Set(), new Set(), new Set()];
                for (let i = 0; i < 14; ++i) {
                    const shot = decodePng(Buffer.from(await page.screenshot({ encoding: 'binary' })));
                    looks[0].add(cellPixels(shot, blinking % 80, Math.floor(blinking / 80), 0, 0.7));
                    looks[1].add(cellPixels(shot, still % 80, Math.floor(still / 80), 0, 1));
                    looks[2].add(cellPixels(shot, Math.round(cursor[0]), Math.floor(cursor[1]), 0.85, 1));
                    await sleep(90);
                }
                expect(looks[0].size === 2, `the blinking cell showed ${looks[0].size} different pictures`);
                expect(looks[1].size === 1, `a cell without blink showed ${looks[1].size} pictures`);
                expect(looks[2].size === 2, `the cursor's cell showed ${looks[2].size} pictures`);
            });

            await check(`${which.name}: a screen reader reads the screen's lines once, and hears only the lines that changed`, async () => {
                await setSize(page, [1024, 768], 1, false);
                await page.goto(site.url + TEST_CLOCK);
                const reader = () => page.evaluate(() => ({
                    lines: [...document.querySelectorAll('#screen-lines > p')].map(d => d.textContent),
                    live: document.getElementById('screen-lines').getAttribute('aria-live'),
                    added: window.addedLines || [],
                    hidden: [...document.querySelectorAll('#screen canvas')].every(c => c.getAttribute('aria-hidden') === 'true'),
                }));
                for (const [k, key] of ['1', 'Enter', 'Enter'].entries()) {
                    await waitForRequest(page, k, `key ${k + 1}`);
                    await page.keyboard.press(key);
                }
                await waitForRequest(page, 3, 'the main menu');
                await sleep(400);
                const menu = await reader();
                expect(menu.live === 'polite' && menu.hidden, `live region ${menu.live}, canvases hidden: ${menu.hidden}`);
                expect(menu.lines.some(line => line.includes('Kies een mogelijkheid.')), `the lines read: ${JSON.stringify(menu.lines)}`);
                expect(!menu.lines.join('').match(/[═║╔╗╚╝·]/), `frames or dots read out: ${JSON.stringify(menu.lines)}`);
                // The exercise menu: the region gets exactly its lines that the menu did not have.
                await page.evaluate(() => {
                    window.addedLines = [];
                    new MutationObserver(records => records.forEach(r => r.addedNodes.forEach(n => addedLines.push(n.textContent))))
                        .observe(document.getElementById('screen-lines'), { childList: true, subtree: true, characterData: true });
                });
                await page.keyboard.press('3');
                await waitForRequest(page, 4, 'the exercise menu');
                await sleep(400);
                const exercises = await reader();
                const wanted = exercises.lines.filter(line => !menu.lines.includes(line));
                expect(wanted.length > 0, "no line changed");
                expect(JSON.stringify(exercises.added) === JSON.stringify(wanted),
                       `announced ${JSON.stringify(exercises.added)}\nchanged ${JSON.stringify(wanted)}`);
                expect(exercises.added.some(line => line.includes('Kies uit de volgende 3 oefeningen')),
                       `the exercise menu's question is not announced: ${JSON.stringify(exercises.added)}`);
            });

            await check(`${which.name}: no errors in the page`, async () => {
                expect(errors.length === 0, errors.join('\n'));
            });
        } finally {
            await browser.close();
        }
    }
} finally {
    site.close();
}
finish();

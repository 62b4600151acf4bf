// SPDX-License-Identifier: GPL-3.0-or-later
// The page in a real (headless) chromium: the same keys as on the scripted machine give
// the same screens cell for cell and the same tones on the oscillator's schedule; the
// score list lives in the browser's storage and survives a reload; the page's own list
// buttons and printing work.
// Runs in chromium and in firefox-esr, or in the browsers named (chrome, firefox).
// The test build of the page (build-web/test-site) is driven with a still clock; the
// school's build (build-web/site) is checked to have no such hook.
//   node tests/web/browser_test.mjs TEST_SITE_DIR SCHOOL_SITE_DIR WEB_REFERENCE [chrome|firefox]...
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openPage, pressKey, serve } from './browser.mjs';
import { check as checkNamed, expect, fail, finish } from './checks.mjs';
import { pageChecks } from './page_test.mjs';
import { gameDriver } from './score_game.mjs';

const [siteDir, schoolSiteDir, referenceProgram, ...browserArgs] = process.argv.slice(2);
const browsers = browserArgs.length ? browserArgs : ['chrome', 'firefox'];
const TEST_CLOCK = '?testclock=2026-03-01T10:00:00.00';

function reference(keys) {
    return JSON.parse(execFileSync(referenceProgram, keys, { maxBuffer: 64 << 20 }).toString('utf8'));
}

function differences(grid, snapshot) {
    const out = [];
    for (let row = 0; row < 25; ++row) {
        const seen = [...grid.rows[row]];
        const wanted = [...snapshot.rows[row]];
        for (let col = 0; col < 80; ++col) {
            const i = row * 80 + col;
            if (seen[col] !== wanted[col] || grid.attrs[i] !== snapshot.attrs[i]) {
                out.push(`(${col + 1},${row + 1}) page '${seen[col]}' ${grid.attrs[i].toString(16)}, ` +
                         `scripted '${wanted[col]}' ${snapshot.attrs[i].toString(16)}`);
            }
        }
    }
    return out;
}

// Tone segments [keys pressed before it, Hz, length ms]; a tone still sounding when the
// next key came has no fixed length and is left out.
function segments(events) {
    const out = [];
    for (let i = 0; i + 1 < events.length; ++i) {
        const [at, hz, keys] = events[i];
        const [next, , nextKeys] = events[i + 1];
        if (hz > 0 && keys === nextKeys) out.push([keys, hz, Math.round(next - at)]);
    }
    return out;
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Drives the program as a pupil: whenever it asks for a key, next(grid, k) names the key
// to press (undefined: look again shortly, the screen is still being drawn; null: stop).
// Then runs the scripted machine with the same keys, met at the same pace (so animations
// that run until a key comes ran as often), and checks that the page showed the same
// screen as it whenever the program took a key, and after the last one; with `ends`, the
// last key ends the program, with the same exit code.
async function drive(page, name, next, { ends = false } = {}) {
    const start = await page.evaluate('parabolaris_page.state.consumed');
    expect(start === 0, `${name}: the page had taken ${start} keys before the walk`);
    const keys = [];
    let last;
    let lookedSince = Date.now();
    for (;;) {
        const k = keys.length;
        await page.waitFor(`parabolaris_page.state.ended || (parabolaris_page.state.consumed === ${k} &&
                            parabolaris_page.state.askedAt === ${k})`,
                           `${name}: the request for a key after ${keys.join(' ') || 'no key'}`, 20000);
        last = await page.evaluate('parabolaris_page.grid()');
        if (await page.evaluate('parabolaris_page.state.ended')) break;
        const key = next(last, k);
        if (key === null) break;
        if (key === undefined) {
            expect(Date.now() - lookedSince < 10000,
                   `${name}: nothing to press after ${keys.join(' ')} on\n${last.rows.join('\n')}`);
            await sleep(20);
            continue;
        }
        await pressKey(page, key);
        keys.push(key);
        lookedSince = Date.now();
    }
    const taken = await page.evaluate('parabolaris_page.state.taken');
    const asks = await page.evaluate('Array.from(parabolaris_page.state.emptyAsks, n => n || 0)');
    const expected = reference([`--asks=${asks.join(',')}`, ...keys]);
    const final = expected.snapshots.pop();
    const ended = await page.evaluate('parabolaris_page.state.ended');
    expect(Boolean(ended) === ends, `${name}: the program ${ended ? 'ended' : 'did not end'}`);
    if (ends) {
        expect(ended.code === expected.exit, `${name}: the page ended with ${ended.code}, scripted ${expected.exit}`);
        expected.snapshots.push(final);
    }
    expect(expected.snapshots.length === keys.length + 1 && taken.length === keys.length,
           `${name}: ${keys.length} keys pressed, the page took ${taken.length}, ` +
           `the scripted run showed ${expected.snapshots.length} screens`);
    [...taken, last].forEach((grid, k) => {
        const what = `${name}: the screen ${k < keys.length ? 'taking' : 'after'} key ${Math.min(k + 1, keys.length)} ` +
                     `(${keys.slice(Math.max(0, k - 4), k + 1).join(' ')})`;
        const snapshot = expected.snapshots[k];
        const diff = differences(grid, snapshot);
        expect(diff.length === 0, `${what} differs in ${diff.length} cells:\n${diff.slice(0, 8).join('\n')}\n` +
                                  `page:\n${grid.rows.join('\n')}\nscripted:\n${snapshot.rows.join('\n')}`);
        const [col, row, visible] = snapshot.cursor;
        expect(visible ? grid.cursor && grid.cursor[0] === `calc(${col - 1} * var(--cw))` &&
                         grid.cursor[1] === `calc(${row - 1 + 6 / 8} * var(--ch))`
                       : grid.cursor === null,
               `${what}: cursor ${JSON.stringify(grid.cursor)}, scripted ${JSON.stringify(snapshot.cursor)}`);
    });
    return { expected, keys };
}

function walk(page, name, keys, options) {
    return drive(page, name, (grid, k) => (k < keys.length ? keys[k] : null), options);
}

async function waitForRequest(page, keys, what) {
    await page.waitFor(`parabolaris_page.state.consumed === ${keys} && parabolaris_page.state.askedAt === ${keys}`,
                       what, 20000);
}

const site = await serve(siteDir);
const profileFiles = mkdtempSync(join(tmpdir(), 'parabolaris-web-test-'));

// The page on paper of `format` (A4, Letter) with the browser's own default margins (about
// 1 cm in chromium, half an inch in firefox), as a PDF file; its number of pages.
const MARGINS = { chrome: '0.4in', firefox: '0.5in' };
async function onPaper(page, kind, format) {
    const file = join(profileFiles, `afdruk-${format}.pdf`);
    const m = MARGINS[kind];
    writeFileSync(file, await page.tab.pdf({ format, margin: { top: m, bottom: m, left: m, right: m } }));
    const pages = Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file]).toString())[1]);
    return { file, pages, text: execFileSync('pdftotext', ['-layout', file, '-']).toString('utf8') };
}

// Whether the bracket's vertical stroke runs unbroken at 1200 dpi from its top corner (┌)
// through the line under it to its bottom corner (└) two lines down: some column of device
// pixels dark all the way from the middle of the one line to the middle of the other.
function bracketJoined(file) {
    const words = [...execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', file, '-']).toString('utf8')
        .matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
        .map(([, x0, y0, x1, y1, text]) => ({ x0: +x0, y0: +y0, x1: +x1, y1: +y1, text }));
    const top = words.find(w => w.text === '┌' && words.some(o => o.text === '└' && Math.abs(o.x0 - w.x0) < 0.5 && o.y0 > w.y1));
    if (!top) throw new Error('no bracket on the printout');
    const bottom = words.find(o => o.text === '└' && Math.abs(o.x0 - top.x0) < 0.5 && o.y0 > top.y1);
    const dpi = 1200;
    const px = pt => Math.round(pt * dpi / 72);
    const y0 = px((top.y0 + top.y1) / 2);
    const y1 = px((bottom.y0 + bottom.y1) / 2);
    const x0 = px(top.x0);
    const width = px(top.x1) - x0;
    const out = join(profileFiles, 'haak');
    execFileSync('pdftoppm', ['-r', String(dpi), '-f', '1', '-l', '1', '-x', String(x0), '-y', String(y0), '-W', String(width),
                              '-H', String(y1 - y0), '-gray', '-singlefile', file, out]);
    const pgm = readFileSync(`${out}.pgm`);
    const [, w, h] = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.toString('latin1', 0, 64)).map(Number);
    const data = pgm.subarray(pgm.length - w * h);
    for (let x = 0; x < w; ++x) {
        let dark = true;
        for (let y = 0; y < h && dark; ++y) dark = data[y * w + x] < 128;
        if (dark) return true;
    }
    return false;
}

// Both printouts on one page of A4 and of Letter, their bracket strokes joined on paper.
async function checkPaper(page, kind, wanted) {
    for (const format of ['A4', 'Letter']) {
        const printed = await onPaper(page, kind, format);
        expect(printed.pages === 1, `the printout takes ${printed.pages} pages on ${format}`);
        expect(printed.text.includes(wanted), `on ${format} paper: ${printed.text}`);
        if (printed.text.includes('┌')) expect(bracketJoined(printed.file), `the bracket is broken on ${format} paper at 1200 dpi`);
    }
}

// Every check once in each browser; a browser that does not start fails its whole run.
async function runIn(kind) {
    let browser;
    try {
        browser = await launch(kind);
    } catch (error) {
        fail(`${kind} does not start`, error);
        return;
    }
    console.log(`browser: ${browser.version}`);
    const check = (name, body) => checkNamed(`${kind}: ${name}`, body);
try {
    const page = await openPage(browser, site.url + TEST_CLOCK);

    // Root sign, the animated title, sound on, the exercise menu, exercise 3 with a refused
    // empty answer, a wrong try, the help screen and from there the theory, back to the main menu.
    const startKeys = ['1', 'Enter', 'j'];
    // The instructions' first text, leafed through with the paging keys.
    const instructionKeys = ['1', '1', 'PageDown', 'PageDown', 'ArrowUp', 'Home', 'Escape', 'Escape'];
    const exerciseKeys = ['3', '3', 'Enter', '2', 'Enter', 'Enter', 'F1', 'F1', 'PageDown', 'Escape', 'Escape', 'Escape'];
    // The theory menu, the quiz with a right and a second answer, back, and the end (9).
    const quizKeys = ['2', '2', '1', 'Enter', '2', 'Escape', 'Escape', '9'];
    let expected;
    await check('start-up, title, instructions, exercise 3, the quiz and the end look as on the scripted machine', async () => {
        ({ expected } = await walk(page, 'walk', [...startKeys, ...instructionKeys, ...exerciseKeys, ...quizKeys],
                                   { ends: true }));
    });

    await check('the tones of the walk are on the oscillator schedule with their lengths', async () => {
        expect(expected, 'the walk did not run');
        const wanted = segments(expected.tones);
        expect(wanted.length > 0, 'the walk made no tones');
        const log = await page.evaluate('parabolaris_page.toneLog');
        const heard = segments(log);
        expect(JSON.stringify(heard) === JSON.stringify(wanted),
               `page ${JSON.stringify(heard)}\nscripted ${JSON.stringify(wanted)}`);
        // What the oscillator was told: the same changes, at the same distances on the audio clock.
        const schedule = await page.evaluate('parabolaris_page.schedule');
        expect(schedule.length === log.length, `${schedule.length} oscillator changes for ${log.length} tone changes`);
        for (let i = 0; i + 1 < log.length; ++i) {
            if (log[i][1] === 0 || log[i][2] !== log[i + 1][2]) continue;
            const audioMs = (schedule[i + 1][0] - schedule[i][0]) * 1000;
            expect(schedule[i][1] === log[i][1], `oscillator at ${schedule[i][1]} Hz for a ${log[i][1]} Hz tone`);
            expect(Math.abs(audioMs - (log[i + 1][0] - log[i][0])) < 0.5,
                   `a ${log[i][1]} Hz tone lasts ${audioMs.toFixed(2)} ms on the audio clock`);
        }
        expect(await page.evaluate('parabolaris_page.audioState()') === 'running', 'the audio context is not running');
    });

    await check('the score list is put in the browser storage in its 2580-byte form, the default list first', async () => {
        await page.evaluate('parabolaris_page.saved()');
        const bytes = await page.evaluate('Array.from(parabolaris_page.listBytes() || [])');
        expect(bytes.length === 2580, `toplijst.dat has ${bytes.length} bytes`);
        expect(bytes[0] + 256 * bytes[1] === 900, `the first score is ${bytes[0] + 256 * bytes[1]}`);
    });

    await check('printed before any printout, the page says how to print from the program, on one page', async () => {
        await page.reload();
        await waitForRequest(page, 0, 'the first screen');
        for (const format of ['A4', 'Letter']) {
            const printed = await onPaper(page, browser.kind, format);
            expect(printed.pages === 1 && /drukt de browser alleen de uitdraaien van Parabolaris af/.test(printed.text.replace(/\s+/g, ' ')),
                   `${printed.pages} pages on ${format}: ${printed.text}`);
        }
    });

    // The derivation with eleven right picks, printed under a name, then back and the end.
    await check('the derivation and its printout are as on the scripted machine, on one page of A4 and of Letter', async () => {
        await page.reload();
        // Headless chromium holds its print dialog open: the paper comes from page.pdf instead.
        await page.evaluate('window.print = () => {}');
        const picks = [2, 3, 3, 1, 1, 3, 2, 3, 2, 2, 3].flatMap(pick => [String(pick), 'Enter']);
        const keys = ['1', 'Enter', 'Enter', '2', '3', 'j', ...picks, 'Enter', 'j', 'A', 'd', 'a', 'Enter', 'Enter',
                      'Escape', '9'];
        const { expected: printed } = await walk(page, 'derivation', keys, { ends: true });
        expect(printed.printouts.length === 1, `the scripted machine printed ${printed.printouts.length} times`);
        const printouts = await page.evaluate('parabolaris_page.printouts');
        expect(JSON.stringify(printouts) === JSON.stringify(printed.printouts),
               `page printed ${JSON.stringify(printouts)}\nscripted ${JSON.stringify(printed.printouts)}`);
        await checkPaper(page, browser.kind, 'Afleiding van de abc-formule door Ada');
    });

    await check('a score game played to the list of best players, printed, as on the scripted machine, on one page of A4 and of Letter', async () => {
        await page.reload();
        await page.evaluate('window.print = () => {}');
        const { expected, keys } = await drive(page, 'score game', gameDriver('Ada'), { ends: true });
        expect(keys.length > 60, `the game took only ${keys.length} keys`);
        const printouts = await page.evaluate('parabolaris_page.printouts');
        expect(expected.printouts.length === 1 && JSON.stringify(printouts) === JSON.stringify(expected.printouts),
               `page printed ${JSON.stringify(printouts)}\nscripted ${JSON.stringify(expected.printouts)}`);
        expect(printouts[0].includes('Ada heeft alles goed beantwoord!'), `the printout: ${printouts[0]}`);
        await checkPaper(page, browser.kind, 'Ada heeft alles goed beantwoord!');
    });

    await check('the list with the new best player survives a reload', async () => {
        await page.evaluate('parabolaris_page.saved()');
        await page.reload();
        await waitForRequest(page, 0, 'the program after the reload');
        const bytes = Buffer.from(await page.evaluate('Array.from(parabolaris_page.listBytes() || [])'));
        expect(bytes.length === 2580, `toplijst.dat has ${bytes.length} bytes`);
        expect(bytes[2] === 3 && bytes.subarray(3, 6).toString() === 'Ada', `the first entry is ${bytes.subarray(2, 20)}`);
        expect(bytes.readUInt16LE(0) > 900, `Ada's score ${bytes.readUInt16LE(0)} is not above the old best`);
        expect(bytes.subarray(258 + 3, 258 + 3 + bytes[258 + 2]).toString() === 'Pythagoras',
               'the old best is not second');
    });

    await check("the program's keys are kept from the browser, the browser's keys are not", async () => {
        await page.evaluate(`(() => {
            window.seenKeys = [];
            addEventListener('keydown', e => {
                if (!['Control', 'Alt', 'Shift'].includes(e.key)) seenKeys.push([e.key, e.defaultPrevented]);
            });
        })()`);
        const programKeys = ['F1', 'ArrowDown', 'PageDown', 'Backspace', ' ', 'Home', 'Escape', 'Enter', '7'];
        // Reload, full screen, developer tools, back and forward, next tab, tab left and
        // right, close tab, reload, the next button.
        const browserKeys = [['F5'], ['F11'], ['F12'], ['ArrowLeft', 1], ['ArrowRight', 1], ['Tab', 2],
                             ['PageUp', 2], ['PageDown', 2], ['F4', 2], ['r', 2], ['Tab']];
        for (const key of programKeys) await pressKey(page, key);
        for (const [key, modifiers] of browserKeys) await pressKey(page, key, modifiers);
        const seen = await page.evaluate('seenKeys');
        const wanted = [...programKeys.map(key => [key, true]), ...browserKeys.map(([key]) => [key, false])];
        expect(JSON.stringify(seen) === JSON.stringify(wanted), `keydown seen as ${JSON.stringify(seen)}`);
        // Tab went to the buttons, which take Enter as a click and leave the program its keys.
        const focused = await page.evaluate('document.activeElement.tagName');
        expect(focused === 'BUTTON', `Tab moved the focus to ${focused}`);
    });

    await check('a printout goes to the print dialog as its lines, code page 437 shown as its characters, no control bytes', async () => {
        const printed = await page.evaluate(`(() => {
            let dialogs = 0;
            window.print = () => ++dialogs;
            const bytes = [0xC9, 0xCD, 0xBB, 13, 10, ...Array.from('x', c => c.charCodeAt(0)), 0xFD, 0x20, 0xFB, 0x34,
                           13, 10, 1, 1, 1, 0x20, 0x35, 0x2D, 0x33, 13, 10];
            const results = [parabolaris_page.printerWrite(bytes.slice(0, 5)),
                             parabolaris_page.printerWrite(bytes.slice(5)), parabolaris_page.printerEndJob()];
            return new Promise(resolve => setTimeout(() => resolve({ results, dialogs,
                text: parabolaris_page.printouts.at(-1) }), 50));
        })()`);
        expect(JSON.stringify(printed.results) === '[0,0,0]', `I/O results ${printed.results}`);
        expect(printed.text === '╔═╗\nx² √4\n 5-3', `printed ${JSON.stringify(printed.text)}`);
        expect(printed.dialogs === 1, `${printed.dialogs} print dialogs`);
        // On paper: the printout's lines and nothing of the screen or the buttons.
        const pdf = join(profileFiles, 'afdruk.pdf');
        writeFileSync(pdf, await page.tab.pdf({ format: 'A4' }));
        const onPaper = execFileSync('pdftotext', ['-layout', pdf, '-']).toString('utf8').replace(/\f/g, '').trimEnd();
        expect(onPaper.split('\n').map(line => line.trimEnd()).join('\n') === printed.text, `on paper: ${JSON.stringify(onPaper)}`);
    });

    await check('a list loaded into the page survives a reload; a reset brings the default back', async () => {
        const bytes = Buffer.alloc(2580);
        for (let i = 0; i < 10; ++i) {
            const name = Buffer.from(`Speler ${i}`);
            bytes.writeUInt16LE(1000 - i, i * 258);
            bytes[i * 258 + 2] = name.length;
            name.copy(bytes, i * 258 + 3);
        }
        const file = join(profileFiles, 'eigen-lijst.dat');
        writeFileSync(file, bytes);
        await loadListFile(page, file);
        await page.waitFor(`/geladen/.test(document.getElementById('note').textContent)`, 'the load to finish');
        await page.evaluate('parabolaris_page.saved()');
        await page.reload();
        await waitForRequest(page, 0, 'the program after the reload');
        const after = await page.evaluate('Array.from(parabolaris_page.listBytes() || [])');
        expect(Buffer.from(after).equals(bytes), 'the loaded list did not survive the reload');

        // A wrong size is refused and the list stays.
        const short = join(profileFiles, 'kort.dat');
        writeFileSync(short, Buffer.alloc(258));
        await loadListFile(page, short);
        await page.waitFor(`/geen lijst/.test(document.getElementById('note').textContent)`, 'the refusal');
        const kept = await page.evaluate('Array.from(parabolaris_page.listBytes() || [])');
        expect(Buffer.from(kept).equals(bytes), 'a 258-byte file replaced the list');

        // Reset, after the confirmation.
        page.acceptDialogs = true;
        await page.evaluate(`document.getElementById('reset').click()`);
        await page.waitFor(`/teruggezet/.test(document.getElementById('note').textContent)`, 'the reset');
        await page.evaluate('parabolaris_page.saved()');
        await page.reload();
        await waitForRequest(page, 0, 'the program after the second reload');
        const reset = await page.evaluate('Array.from(parabolaris_page.listBytes() || [])');
        expect(reset.length === 2580 && reset[0] + 256 * reset[1] === 900, 'the reset did not bring the default list back');
    });

    await pageChecks({ browser, check, siteDir, schoolSiteDir, testClock: TEST_CLOCK, scratch: profileFiles,
                       gameDriver, waitForRequest, loadListFile });
} finally {
    await browser.close();
}
}

try {
    for (const kind of browsers) await runIn(kind);
} finally {
    site.close();
    rmSync(profileFiles, { recursive: true, force: true });
}

async function loadListFile(page, file) {
    const input = await page.tab.$('#list-file');
    await input.uploadFile(file);
    await input.dispose();
}

finish();

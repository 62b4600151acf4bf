// SPDX-License-Identifier: GPL-3.0-or-later
// The page on a phone with touch, in chromium and firefox-esr: the screen fits the width
// with the keys under it, a whole equation of exercise 3 and a score game's name are typed
// by taps on the on-screen keys alone, the keys offered are those the prompt takes, and a
// window too small for readable cells says so.
//   node tests/web/touch_test.mjs SITE_DIR
import { check, expect, finish, installedBrowsers, launch, serve, sleep, waitForRequest } from './grid_lib.mjs';
import { coefficients, shows, textAt } from './score_game.mjs';

const [siteDir] = process.argv.slice(2);
const TEST_CLOCK = '?testclock=2026-03-01T10:00:00.00';
const PHONE = { width: 375, height: 667, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// n / d as a pupil types it: whole, or with one decimal after a comma, a half away from zero.
function decimal(n, d) {
    const tenths = Math.sign(n * d) * Math.round(Math.abs(10 * n / d));
    const whole = Math.trunc(Math.abs(tenths) / 10);
    const rest = Math.abs(tenths) % 10;
    return (tenths < 0 ? '-' : '') + whole + (rest ? `,${rest}` : '');
}

// The thirteen answers of exercise 3 in the order it asks them.
function answers([a, b, c]) {
    const d = b * b - 4 * a * c;
    const r = Math.round(Math.sqrt(d));
    return [a, b, c, -b, b * b, 4 * a * c, d, r, 2 * a, -b - r, -b + r].map(String)
        .concat([decimal(-b - r, 2 * a), decimal(-b + r, 2 * a)]);
}

const CODES = { Enter: 13, Backspace: 8, Escape: 27, '-': 45, ',': 44 };
const codeOf = key => CODES[key] ?? key.charCodeAt(0);

const site = await serve(siteDir);
try {
    for (const which of installedBrowsers()) {
        const browser = await launch(which, { touch: true });
        console.log(`browser: ${which.name} ${browser.version}`);
        try {
            const page = await browser.newPage();
            const errors = [];
            page.on('pageerror', error => errors.push(error.message));
            await page.setViewport(PHONE);
            await page.goto(site.url + TEST_CLOCK);
            let taken = 0;
            const grid = () => page.evaluate(() => parabolaris_page.grid());
            // One tap on the on-screen key of `key`, once the program asks for a key.
            const tap = async key => {
                await waitForRequest(page, taken, `the request for key ${taken + 1}`);
                const selector = `#keys button[data-code="${codeOf(key)}"]`;
                const enabled = await page.$eval(selector, b => !b.disabled).catch(() => null);
                expect(enabled !== null, `no on-screen key ${key}`);
                expect(enabled, `the on-screen key ${key} is switched off`);
                await page.tap(selector);
                await waitForRequest(page, ++taken, `the program to take the tapped ${key}`);
            };
            const offered = () => page.$$eval('#keys button', buttons => buttons.map(b => [b.textContent, !b.disabled]));

            await check(`${which.name}: on a phone the screen fits the width, the keys under it, all in the window`, async () => {
                await waitForRequest(page, 0, 'the root sign choice');
                const layout = await page.evaluate(() => {
                    const box = id => document.getElementById(id).getBoundingClientRect().toJSON();
                    return { screen: box('screen'), keys: box('keys'), keysHidden: document.getElementById('keys').hidden,
                             firstKey: document.querySelector('#keys button').getBoundingClientRect().toJSON(),
                             inner: [innerWidth, innerHeight], cell: parabolaris_page.grid().cell,
                             hint: document.getElementById('hint').innerText };
                });
                const { screen, keys, inner, cell } = layout;
                expect(!layout.keysHidden, 'no on-screen keys on a touch device');
                // No talk of clicking and typing where there is no keyboard.
                expect(layout.hint === 'Tik op de toetsen bij het scherm; het geluid begint bij de eerste tik.',
                       `the hint on a phone reads "${layout.hint}"`);
                // As wide as cells of whole device pixels allow: one more would not fit.
                expect(screen.left >= 0 && screen.right <= inner[0] && 80 * (cell[0] + 1) / PHONE.deviceScaleFactor > inner[0],
                       `the screen spans ${screen.left} to ${screen.right} of ${inner[0]} in cells of ${cell}`);
                expect(Math.abs(screen.height / 25 / (screen.width / 80) - 1.1641 / 0.60205) < 0.1,
                       `cells of ${screen.width / 80} x ${screen.height / 25}`);
                // No key under the screen's edge, all of them in the window.
                expect(layout.firstKey.top >= screen.bottom && keys.bottom <= inner[1] && keys.width > inner[0] * 0.9,
                       `keys from ${layout.firstKey.top} to ${keys.bottom}, ${keys.width} wide, screen to ${screen.bottom}`);
            });

            await check(`${which.name}: a whole equation of exercise 3 typed on the on-screen keys`, async () => {
                for (const key of ['1', 'Enter', 'Enter', '3', '3']) await tap(key);
                let todo = null;
                let question = 0;
                for (let steps = 0; steps < 200; ++steps) {
                    const g = await grid();
                    expect(!shows(g, 'Fout'), `a right answer was refused:\n${g.rows.join('\n')}`);
                    if (shows(g, 'Nog een vergelijking oplossen? (J/N)')) {
                        expect(question === 13, `the equation ended after ${question} questions`);
                        const keys = await offered();
                        expect(keys.some(([label, on]) => label === 'N' && on) &&
                               keys.some(([label, on]) => label === '7' && !on),
                               `at a J/N question the keys are ${JSON.stringify(keys)}`);
                        await tap('N');
                        break;
                    }
                    if (textAt(g, 26, 22, 15) === 'Druk op [Enter]' || [4, 5].some(row => textAt(g, 1, row, 80).includes(' is opgelost'))) {
                        await tap('Enter');
                        continue;
                    }
                    if (!todo) {
                        const shown = textAt(g, 24, 6, 18).trim();
                        todo = answers(coefficients(shown));
                        expect(todo.every(t => /^-?\d+(,\d)?$/.test(t)), `${shown} gives answers ${todo}`);
                    }
                    expect(question < 13, `a fourteenth question:\n${g.rows.join('\n')}`);
                    for (const key of [...todo[question], 'Enter']) await tap(key);
                    ++question;
                }
                const menu = await grid();
                expect(shows(menu, 'Kies uit de volgende 3 oefeningen'), `not back at the exercise menu:\n${menu.rows.join('\n')}`);
                await tap('Escape');
            });

            await check(`${which.name}: a score game's name typed on the letter keyboard that opens for it`, async () => {
                await tap('4');
                const intro = await grid();
                expect(shows(intro, 'Veel succes!'), `no game intro:\n${intro.rows.join('\n')}`);
                await tap('Enter');
                const asked = await grid();
                expect(shows(asked, 'Wat is je naam?'), `no name question:\n${asked.rows.join('\n')}`);
                const board = (await offered()).map(([label]) => label);
                expect(['Q', 'W', 'A', 'Z', 'M', 'spatie'].every(l => board.includes(l)),
                       `the keys for the name: ${board}`);
                // The first letter a capital by itself, then small ones; a slip taken back.
                for (const key of ['A', 'd', 'a', 'x', 'Backspace']) await tap(key);
                const typed = await grid();
                expect(shows(typed, 'Ada') && !shows(typed, 'Adax'), `the name field:\n${typed.rows.join('\n')}`);
                await tap('Enter');
                await sleep(100);
                const after = (await offered()).map(([label]) => label);
                expect(after.includes('↓') && !after.includes('Q'), `after the name the keys are ${after}`);
                const game = await grid();
                expect(shows(game, 'ABC-FORMULE'), `the game did not go on:\n${game.rows.join('\n')}`);
            });

            await check(`${which.name}: a window too small for readable cells says so`, async () => {
                await page.setViewport({ ...PHONE, width: 220, height: 320 });
                await sleep(150);
                const small = await page.evaluate(() => [document.getElementById('screen').hidden,
                    getComputedStyle(document.getElementById('too-small')).display, document.getElementById('too-small').textContent]);
                expect(small[0] && small[1] !== 'none' && /te klein/.test(small[2]), `in 220 x 320: ${JSON.stringify(small)}`);
                await page.setViewport(PHONE);
                await sleep(150);
                const back = await page.evaluate(() => [document.getElementById('screen').hidden,
                    document.getElementById('too-small').hidden]);
                expect(!back[0] && back[1], `back in 375 x 667: ${JSON.stringify(back)}`);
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

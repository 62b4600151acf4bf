// SPDX-License-Identifier: GPL-3.0-or-later
// The page's class mode against the real class server, which serves the page itself:
// a game played in one pupil's browser is replayed and entered by the server and shows in
// another pupil's high scores; the class code from the Klascode field is remembered; a page
// without a code keeps its own list.
//   node tests/web/klas_test.mjs SITE_DIR KLASSERVER [chrome|firefox]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openPage, pressKey } from './browser.mjs';
import { check, expect, finish, freePort, sleep } from './checks.mjs';
import { gameDriver, shows, textAt } from './score_game.mjs';

const [siteDir, klasserver, browserKind = 'chrome'] = process.argv.slice(2);


// Plays as the driver says until it stops or the program ends.
async function play(page, name, next) {
    for (let k = 0; ; ++k) {
        await page.waitFor(`parabolaris_page.state.ended || (parabolaris_page.state.consumed === ${k} &&
                            parabolaris_page.state.askedAt === ${k})`, `${name}: the request for key ${k + 1}`, 20000);
        if (await page.evaluate('parabolaris_page.state.ended')) return;
        let key;
        const since = Date.now();
        while ((key = next(await page.evaluate('parabolaris_page.grid()'), k)) === undefined) {
            expect(Date.now() - since < 10000, `${name}: nothing to press on\n${
                (await page.evaluate('parabolaris_page.grid()')).rows.join('\n')}`);
            await sleep(20);
        }
        if (key === null) return;
        await pressKey(page, key);
    }
}

// A whole game in the page; the score its result screen showed and its high-score screen.
async function playGame(page, name) {
    const seen = {};
    await play(page, name, gameDriver(name, { print: false, seen }));
    expect(seen.result && seen.scores, `${name}: the game did not reach the high scores`);
    const score = Number(textAt(seen.result, 33, 10, 6).replace(/\D/g, ''));
    expect(score > 0, `${name}: no score on\n${seen.result.rows.join('\n')}`);
    return { score, scores: seen.scores };
}

// The high-score rows as "place name score", blanks squeezed.
const scoreRows = grid => grid.rows.slice(10, 20).map(row => textAt({ rows: [row] }, 17, 1, 45).replace(/ +/g, ' ').trim());

const folder = mkdtempSync(join(tmpdir(), 'parabolaris-klas-test-'));
const database = `sqlite:${join(folder, 'klas.db')}`;
const made = execFileSync(klasserver, ['--database', database, 'nieuwe-klas', 'Klas 2C']).toString();
const code = /^klascode: (\S+)$/m.exec(made)?.[1];
const port = await freePort();
const server = spawn(klasserver, ['--database', database, 'serve', '--listen', `127.0.0.1:${port}`, '--site', siteDir],
                     { stdio: ['ignore', 'ignore', 'pipe'] });
// Its messages, without the request log (a JSON line per request).
server.stderr.on('data', (d) => { for (const line of d.toString().split('\n')) if (line && !line.startsWith('{')) process.stderr.write(line + '\n'); });
const site = `http://127.0.0.1:${port}/`;
const classList = async () => (await (await fetch(`${site}api/v1/klassen/${code}/toplijst`)).json()).toplijst;
for (let tries = 0; ; ++tries) {
    try { await classList(); break; } catch (e) { if (tries > 100) throw new Error('klasserver did not answer'); await sleep(100); }
}
const browser = await launch(browserKind);
console.log(`browser: ${browser.version}`);

try {
    expect(code, `nieuwe-klas printed ${made}`);
    let ada;
    await check("a game in one pupil's browser is replayed and entered by the server with the score the page showed", async () => {
        const page = await openPage(browser, `${site}?klas=${code}`, { separate: true });
        await page.waitFor(`document.getElementById('klas-name').textContent === 'Klas: Klas 2C'`, 'the class name');
        expect(await page.evaluate(`document.querySelector('#controls .list').hidden`), "the page's own list buttons show");
        ada = await playGame(page, 'Ada');
        expect(scoreRows(ada.scores)[0] === `1 Ada ${ada.score} punten`, `Ada's high scores:\n${scoreRows(ada.scores).join('\n')}`);
        const list = await classList();
        expect(list[0].naam === 'Ada' && list[0].score === ada.score, `the class list: ${JSON.stringify(list)}`);
        expect(await page.evaluate('parabolaris_klas.queue().length') === 0, 'the game stayed in the queue');
        // The browser's own list is not touched in class mode.
        expect(await page.evaluate('parabolaris_page.listBytes()') === null, 'class mode made toplijst.dat');
    });

    await check("the entry shows in another pupil's high scores, the class code typed in the Klascode field", async () => {
        const page = await openPage(browser, site, { separate: true });
        await page.waitFor(`parabolaris_page.state.askedAt === 0`, 'the program');
        expect(!await page.evaluate(`document.querySelector('#controls .list').hidden`), 'the own list is hidden without a code');
        await page.evaluate(`document.getElementById('klascode').value = '${code.toLowerCase()}'`);
        await page.evaluate(`document.getElementById('klas-go').click()`);
        await page.waitFor(`location.search === '?klas=${code}'`, 'the page with the code');
        await page.waitFor(`window.parabolaris_page && parabolaris_page.state.askedAt === 0`, 'the program');
        // Remembered: the address without the code plays for the class too.
        await page.navigate(site);
        await page.waitFor(`document.getElementById('klascode').value === '${code}'`, 'the remembered code');
        await page.waitFor(`parabolaris_page.state.askedAt === 0`, 'the program');
        const bea = await playGame(page, 'Bea');
        const rows = scoreRows(bea.scores);
        for (const [name, score] of [['Ada', ada.score], ['Bea', bea.score]])
            expect(rows.some(row => new RegExp(`^(10|[1-9]) ${name} ${score} punten$`).test(row)),
                   `${name} not on Bea's high scores:\n${rows.join('\n')}`);
    });

    await check('a wrong class code in the field is refused with a Dutch note and changes nothing', async () => {
        const page = await openPage(browser, site, { separate: true });
        await page.waitFor(`parabolaris_page.state.askedAt === 0`, 'the program');
        await page.evaluate(`document.getElementById('klascode').value = 'ABCD0OIL'`);
        await page.evaluate(`document.getElementById('klas-go').click()`);
        await page.waitFor(`/klascode is 8 tekens/.test(document.getElementById('note').textContent)`, 'the note');
        expect(await page.evaluate('location.search') === '', 'the page moved on');
        expect(await page.evaluate('parabolaris_klas.code()') === '', 'a class code was taken');
    });

    await check('a page whose server has no such class says so in a red box and goes back to the menu', async () => {
        const page = await openPage(browser, `${site}?klas=ZZZZ2222`, { separate: true });
        await play(page, 'unknown class', (grid, k) => {
            if (k < 3) return ['1', 'Enter', 'Enter'][k];
            if (k === 3) return shows(grid, 'Kies een mogelijkheid.') ? '4' : undefined;
            if (k === 4) return shows(grid, 'Er kan nu niet voor de klas worden gespeeld.') ? 'x' : undefined;
            return shows(grid, 'Kies een mogelijkheid.') ? null : undefined;
        });
    });
} finally {
    await browser.close();
    server.kill();
    rmSync(folder, { recursive: true, force: true });
}

finish();

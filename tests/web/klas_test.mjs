// SPDX-License-Identifier: GPL-3.0-or-later
// The page's class mode against the real class server, which serves the page itself:
// a game played in one pupil's browser is replayed and entered by the server and shows in
// another pupil's high scores; a game into GAME OVER and exercise 3 reach the server too, and
// nothing new shows; the class code from the Klascode field is remembered; a page
// without a code keeps its own list. A game finished while the server is down waits in the
// browser and goes at the next start, and so does practice; what the server refuses for good
// is set aside.
//   node tests/web/klas_test.mjs SITE_DIR KLASSERVER [chrome|firefox]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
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
const made = execFileSync(klasserver, ['--database', database, 'nieuwe-klas', 'Klas 2C', '--zonder-live-controle']).toString();
const code = /^klascode: (\S+)$/m.exec(made)?.[1];
const port = await freePort();
const site = `http://127.0.0.1:${port}/`;
const classList = async () => (await (await fetch(`${site}api/v1/klassen/${code}/toplijst`)).json()).toplijst;
// The server on one port and one database throughout, stopped and started again by the checks
// of the queue. Its request log (a JSON line per request) is kept, its other messages shown.
const requests = [];
let server = null;
async function startServer() {
    server = spawn(klasserver, ['--database', database, 'serve', '--listen', `127.0.0.1:${port}`, '--site', siteDir],
                   { stdio: ['ignore', 'ignore', 'pipe'] });
    createInterface({ input: server.stderr }).on('line', line => {
        if (!line.startsWith('{')) process.stderr.write(line + '\n');
        else try { requests.push(JSON.parse(line)); } catch (e) { /* a line cut off at the end */ }
    });
    for (let tries = 0; ; ++tries) {
        try { await classList(); break; } catch (e) { if (tries > 100) throw new Error('klasserver did not answer'); await sleep(100); }
    }
}
async function stopServer() {
    const stopping = server;
    server = null;
    const exited = new Promise(resolve => stopping.once('exit', resolve));
    stopping.kill();
    await exited;
}
// The hand-ins the server logged from the index given on, as their statuses.
const handIns = from => requests.slice(from).filter(r => r.methode === 'POST' && /\/spellen\/…$/.test(r.pad)).map(r => r.status);
await startServer();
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
        // The page sent a checkpoint at every clock reading: the server followed the game live.
        const kept = JSON.parse(execFileSync(klasserver, ['--database', database, 'uitslagen', code]).toString());
        expect(kept.spellen.length === 1 && kept.spellen[0].live_gevolgd === true,
               `Ada's game not followed live: ${JSON.stringify(kept.spellen)}`);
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

    await check('a game into GAME OVER and exercise 3 in the page reach the server, replayed and kept under the ' +
                'name typed, without a new box and outside the class list', async () => {
        const page = await openPage(browser, `${site}?klas=${code}`, { separate: true });
        await page.waitFor(`document.getElementById('klas-name').textContent === 'Klas: Klas 2C'`, 'the class name');
        const game = gameDriver('Dirk', { print: false });
        const plan = [];
        let phase = 'game', faults = 0;
        const screens = [];
        await play(page, 'Dirk', grid => {
            screens.push(grid);
            if (plan.length) return plan.shift();
            switch (phase) {
            case 'game':
                if (shows(grid, 'GAME OVER!!')) {
                    phase = 'over';
                    return 'Enter';
                }
                // Every answer wrong, also the retries.
                if (shows(grid, 'Gegeven') && textAt(grid, 19, 22, 17) === '  Tik een getal i') {
                    ++faults;
                    plan.push('9', '9', 'Enter');
                    return plan.shift();
                }
                return shows(grid, 'Gegeven') && shows(grid, 'Druk op [Enter]') ? 'Enter' : game(grid);
            case 'over':
                if (!shows(grid, 'Kies een mogelijkheid.')) return undefined;
                phase = 'menu';
                return '3';
            case 'menu':
                if (!shows(grid, 'Kies uit de volgende 3 oefeningen:')) return undefined;
                phase = 'exercise';
                return '3';
            case 'exercise':
                if (!shows(grid, 'Gegeven') || !shows(grid, 'Tik een getal in')) return undefined;
                phase = 'leave';
                plan.push('9', '9', 'Enter');
                return plan.shift();
            case 'leave':
                phase = 'back';
                return 'Escape';
            case 'back':
                return shows(grid, 'Kies uit de volgende 3 oefeningen:') ? null : undefined;
            }
            return undefined;
        });
        expect(phase === 'back' && faults >= 10, `Dirk stopped at ${phase} after ${faults} wrong answers`);
        // Nothing said of hand-ins that went well: no box, no line on the screen or beside it.
        expect(!screens.some(grid => shows(grid, 'klasserver') || shows(grid, 'ingeleverd')),
               'a message about a hand-in that went well');
        expect(await page.evaluate('parabolaris_klas.queue().length') === 0, 'something stayed in the queue');
        const kept = JSON.parse(execFileSync(klasserver, ['--database', database, 'uitslagen', code]).toString());
        const over = kept.spellen.filter(g => g.naam === 'Dirk');
        expect(over.length === 1 && over[0].afloop === 'GAME OVER' && over[0].fouten === 10,
               `Dirk's games: ${JSON.stringify(over)}`);
        const practice = kept.oefeningen.filter(p => p.naam === 'Dirk');
        expect(practice.length === 1 && practice[0].soort === 'oefening 3' && practice[0].uitkomst.af === false,
               `Dirk's practice: ${JSON.stringify(practice)}`);
        expect(!(await classList()).some(e => e.naam === 'Dirk'), 'Dirk entered the class list');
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

    // The queue in this browser: a game the server did not take waits there for the next start.
    const QUEUE = `localStorage.getItem('parabolaris.wachtrij')`;
    const ASIDE = `JSON.parse(localStorage.getItem('parabolaris.geweigerd'))`;
    const queueLine = `document.getElementById('klas-wachtrij').textContent`;
    let cas;  // the page that kept Cas's game, the score it showed and the game as kept
    await check('a game finished while the server is down is kept in the browser, and the pupil is told so, ' +
                'also at a start with the server still away', async () => {
        const page = await openPage(browser, `${site}?klas=${code}`, { separate: true });
        await page.waitFor(`document.getElementById('klas-name').textContent === 'Klas: Klas 2C'`, 'the class name');
        const seen = {};
        const game = gameDriver('Cas', { print: false, seen });
        let down = 'no';
        let box = null;
        await play(page, 'Cas', grid => {
            // The ticket was taken as the game began: the server goes once the formula shows,
            // and is gone before the result is handed in.
            if (down === 'no' && shows(grid, 'ABC-FORMULE')) {
                down = 'going';
                stopServer().then(() => { down = 'yes'; });
            }
            if (down === 'going' && shows(grid, 'JE HAD ALLES GOED!!')) return undefined;
            if (!box && shows(grid, 'Je spel kon niet worden ingeleverd.')) {
                box = grid;
                return 'Enter';
            }
            return game(grid);
        });
        expect(box, 'no message that the game was not handed in');
        // The box's text, its lines joined as a pupil reads them.
        const said = box.rows.map(row => textAt({ rows: [row] }, 18, 1, 45).trim()).join(' ').replace(/ +/g, ' ');
        for (const text of ['De klasserver is niet bereikbaar.',
                            'Het is in deze browser bewaard en wordt ingeleverd als je Parabolaris weer start.'])
            expect(said.includes(text), `the box does not say "${text}":\n${box.rows.join('\n')}`);
        const score = Number(textAt(seen.result, 33, 10, 6).replace(/\D/g, ''));
        const kept = JSON.parse(await page.evaluate(QUEUE));
        expect(kept.length === 1 && kept[0].code === code, `the queue: ${JSON.stringify(kept)}`);
        const body = JSON.parse(kept[0].body);
        expect(body.naam === 'Cas' && body.score === score && score > 0, `kept ${kept[0].body} for a score of ${score}`);
        // A start with the server still away, the page from the browser's cache: kept, and said.
        await page.waitFor('navigator.serviceWorker.controller', 'the service worker to take the page', 15000);
        await page.reload();
        await page.waitFor(`${queueLine} === 'Eén bewaard spel wacht nog op de klasserver.'`, 'the line on the waiting game');
        expect(await page.evaluate(QUEUE) === JSON.stringify(kept), `the queue became ${await page.evaluate(QUEUE)}`);
        cas = { page, score, kept: kept[0] };
    });

    await check('at the next start it is handed in with the score the page showed; games refused for good ' +
                'are set aside with the reason and do not hold it up; what is no game is dropped', async () => {
        if (!server) await startServer();
        expect(cas, 'no game was kept');
        const { page, score, kept } = cas;
        const tampered = { ...kept, body: JSON.stringify({ ...JSON.parse(kept.body), score: score + 1 }) };
        // Too long an address: the server refuses it with 414.
        const longTicket = { ...kept, ticket: 'T'.repeat(9000) };
        const junk = ['rommel', 42, null, [], { ticket: kept.ticket }, { ...kept, code: '../../leraar' },
                      { ...kept, body: '{"naam":' }];
        await page.evaluate(`localStorage.setItem('parabolaris.wachtrij', ${
            JSON.stringify(JSON.stringify([tampered, longTicket, ...junk, kept]))})`);
        await page.reload();
        await page.waitFor(`${queueLine}.includes('is ingeleverd')`, 'the queued game handed in');
        const line = await page.evaluate(queueLine);
        for (const part of [`Het bewaarde spel van Cas (${score + 1} punten) is geweigerd: De score klopt niet met de opname.`,
                            `Het bewaarde spel van Cas (${score} punten) is geweigerd: Het adres is te lang.`,
                            'Onleesbare gegevens in de wachtrij van deze browser zijn weggelaten.',
                            `Het bewaarde spel van Cas (${score} punten) is ingeleverd.`])
            expect(line.includes(part), `the page does not say "${part}" but: ${line}`);
        const list = await classList();
        const entries = list.filter(e => e.naam === 'Cas');
        expect(entries.length === 1 && entries[0].score === score, `the class list: ${JSON.stringify(list)}`);
        expect(await page.evaluate(QUEUE) === null, `the queue after: ${await page.evaluate(QUEUE)}`);
        // Nothing typed is lost: the refused games as they were kept, each with the server's reason.
        const aside = await page.evaluate(ASIDE);
        expect(aside?.length === 2 && aside[0].body === tampered.body && aside[1].ticket === longTicket.ticket &&
               aside[0].fout === 'De score klopt niet met de opname.' && aside[1].fout === 'Het adres is te lang.',
               `set aside: ${JSON.stringify(aside)?.slice(0, 600)}`);
    });

    await check('a queued game the server already took (another tab) leaves quietly, the refused are not sent again, ' +
                'and a queue that is no JSON is dropped with the page playing on', async () => {
        expect(cas, 'no game was kept');
        const { page, kept } = cas;
        const cases = [
            { what: 'a game taken before', stored: JSON.stringify([kept]), sent: [409], said: '' },
            { what: 'no JSON', stored: '{"spellen": [niet af', sent: [],
              said: 'Onleesbare gegevens in de wachtrij van deze browser zijn weggelaten.' },
        ];
        for (const { what, stored, sent, said } of cases) {
            await page.evaluate(`localStorage.setItem('parabolaris.wachtrij', ${JSON.stringify(stored)})`);
            const from = requests.length;
            await page.reload();
            await page.waitFor(`${QUEUE} === null`, `the queue emptied of ${what}`);
            await page.waitFor(`parabolaris_page.state.askedAt === 0`, 'the program');
            // The log line follows the answer by a moment.
            for (const until = Date.now() + 5000; handIns(from).length < sent.length && Date.now() < until;) await sleep(20);
            expect(JSON.stringify(handIns(from)) === JSON.stringify(sent), `for ${what} handed in: ${handIns(from)}`);
            expect(await page.evaluate(queueLine) === said, `for ${what} the page says: ${await page.evaluate(queueLine)}`);
            expect((await page.evaluate(ASIDE)).length === 2, 'the games set aside changed');
            expect(page.errors.length === 0, `errors in the page: ${page.errors.join('; ')}`);
        }
        expect((await classList()).filter(e => e.naam === 'Cas').length === 1, 'Cas is in the class list twice');
    });

    await check('practice done while the server is down waits in the browser, one line on the next menu says so, ' +
                'a start with the server still away says that practice waits, and the next start hands it in', async () => {
        if (!server) await startServer();
        const page = await openPage(browser, `${site}?klas=${code}`, { separate: true });
        await page.waitFor(`document.getElementById('klas-name').textContent === 'Klas: Klas 2C'`, 'the class name');
        let phase = 'start', line = null, stopped = false;
        await play(page, 'practice offline', (grid, k) => {
            if (k < 3) return ['1', 'Enter', 'Enter'][k];
            switch (phase) {
            case 'start':
                if (!shows(grid, 'Kies een mogelijkheid.')) return undefined;
                phase = 'menu';
                return '3';
            case 'menu':
                if (!shows(grid, 'Kies uit de volgende 3 oefeningen:')) return undefined;
                phase = 'exercise';
                stopServer().then(() => { stopped = true; });
                return '1';
            case 'exercise':
                if (!shows(grid, 'ABC-FORMULE') || !stopped) return undefined;
                phase = 'back';
                return 'Escape';
            case 'back':
                if (!shows(grid, 'Kies uit de volgende 3 oefeningen:')) return undefined;
                line = grid.rows[0].trim();
                return null;
            }
            return undefined;
        });
        expect(line === 'Je oefening kon niet naar de klasserver en is bewaard voor later.', `the top row: "${line}"`);
        const kept = JSON.parse(await page.evaluate(QUEUE));
        expect(kept.length === 1 && kept[0].kind === 'oefening' && JSON.parse(kept[0].body).soort === 'oefening 1',
               `the queue: ${JSON.stringify(kept).slice(0, 300)}`);
        // Starts with the server still away: the line says what waits, practice or games.
        await page.waitFor('navigator.serviceWorker.controller', 'the service worker to take the page', 15000);
        expect(cas, 'no game was kept');
        const lines = [[kept, 'Eén bewaarde oefening wacht nog op de klasserver.'],
                       [[cas.kept, ...kept], 'Eén bewaard spel en één bewaarde oefening wachten nog op de klasserver.']];
        for (const [queued, said] of lines) {
            await page.evaluate(`localStorage.setItem('parabolaris.wachtrij', ${JSON.stringify(JSON.stringify(queued))})`);
            await page.reload();
            await page.waitFor(`${queueLine} === ${JSON.stringify(said)}`, `the line "${said}"`);
        }
        await page.evaluate(`localStorage.setItem('parabolaris.wachtrij', ${JSON.stringify(JSON.stringify(kept))})`);
        await startServer();
        await page.reload();
        await page.waitFor(`${queueLine} === 'Een bewaarde oefening is ingeleverd.'`, 'the line on the practice handed in');
        expect(await page.evaluate(QUEUE) === null, `the queue after: ${await page.evaluate(QUEUE)}`);
        const results = JSON.parse(execFileSync(klasserver, ['--database', database, 'uitslagen', code]).toString());
        expect(results.oefeningen.some(p => p.soort === 'oefening 1' && p.naam === ''),
               `the practice kept: ${JSON.stringify(results.oefeningen)}`);
    });
} finally {
    await browser.close();
    if (server) await stopServer();
    rmSync(folder, { recursive: true, force: true });
}

finish();

// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's page in chromium and firefox-esr against the real class server with a fresh
// database: two pupils' games and a derivation, handed in from the scripted pupil's records,
// seen on the page; a pupil's own page; tables sorted by their headings; the certificate, and
// its PDF on one A4 and one Letter page; the overview printed without forms or buttons; the
// downloads read as a Dutch spreadsheet reads them; the list reset and an erasure, each after
// its confirmation; wrong keys and another class's code refused (the code stays filled in);
// the session cookie's flags.
// With the web version's folder, also a derivation done in the page for a class reaches the
// teacher (chromium, with the page's own driver):
// its offer "Naar de leraar sturen?" taken with J.
//   node tests/web/leraar_test.mjs KLASSERVER CLASS_RECORDS [SITE_DIR]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { launch, openPage, pressKey } from './browser.mjs';
import { check, expect, finish, freePort, sleep } from './checks.mjs';
import { shows } from './score_game.mjs';

const [klasserver, classRecords, siteDir] = process.argv.slice(2);


const dir = mkdtempSync(join(tmpdir(), 'parabolaris-leraar-'));
const database = `sqlite:${join(dir, 'klas.db')}`;
const clockFile = join(dir, 'klok');
writeFileSync(clockFile, '0\n');
function makeClass(name) {
    const made = execFileSync(klasserver, ['--database', database, 'nieuwe-klas', name, '--zonder-live-controle']).toString();
    return { code: /klascode: (\S+)/.exec(made)[1], key: /sleutel: (\S+)/.exec(made)[1] };
}

const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const server = spawn(klasserver, ['--database', database, 'serve', '--listen', `127.0.0.1:${port}`,
                                  ...(siteDir ? ['--site', siteDir] : [])],
                     { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, KLASSERVER_TEST_CLOCK_FILE: clockFile } });
// Its messages, without the request log (a JSON line per request).
server.stderr.on('data', (d) => { for (const line of d.toString().split('\n')) if (line && !line.startsWith('{')) process.stderr.write(line + '\n'); });
// The server ends with the test, however it ends.
process.on('exit', () => server.kill('SIGKILL'));
for (let tries = 0; ; ++tries) {
    try { await fetch(`${base}/leraar`); break; } catch (e) { if (tries > 100) throw new Error('klasserver did not answer'); await sleep(100); }
}

// What a pupil's program sends: a ticket, the scripted pupil's game with its seed, the hand-in
// once the game's minutes have passed on the server's clock.
let clockOffset = 0;
async function handInGame(klas, name) {
    const ticket = await (await fetch(`${base}/api/v1/klassen/${klas.code}/spellen`, { method: 'POST' })).json();
    let body;
    try {
        body = execFileSync(classRecords, ['game', String(ticket.zaad), name]).toString();
    } catch (e) {
        throw new Error(`the scripted pupil did not finish the game of seed ${ticket.zaad} (exit ${e.status})`);
    }
    clockOffset += 3600;
    writeFileSync(clockFile, `${clockOffset}\n`);
    const answer = await fetch(`${base}/api/v1/klassen/${klas.code}/spellen/${ticket.ticket}`, { method: 'POST', body });
    expect(answer.status === 200, `game of ${name}: ${answer.status} ${await answer.text()}`);
    return JSON.parse(body).score;
}
async function handInDerivation(klas, name) {
    const body = execFileSync(classRecords, ['afleiding', name]).toString();
    const answer = await fetch(`${base}/api/v1/klassen/${klas.code}/afleidingen`, { method: 'POST', body });
    expect(answer.status === 201, `derivation of ${name}: ${answer.status} ${await answer.text()}`);
}

const browsers = [
    ['chromium', { browser: 'chrome', executablePath: '/usr/bin/chromium',
                   args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [] }],
    ['firefox-esr', { browser: 'firefox', executablePath: '/usr/bin/firefox-esr' }],
];

const rowsOf = (page, table) => page.$$eval(`#${table} tr`, rows => rows.slice(1).map(
    row => [...row.querySelectorAll('td')].map(cell => cell.textContent.trim())));
async function submitAndWait(page, selector) {
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click(selector)]);
}
async function signIn(page, code, key) {
    await page.goto(`${base}/leraar`, { waitUntil: 'load' });
    await page.type('input[name=klascode]', code);
    await page.type('input[name=sleutel]', key);
    await submitAndWait(page, 'button[type=submit]');
}
const bodyText = page => page.evaluate(() => document.body.innerText);

// The page printed to PDF with the browsers' default margins (firefox-esr's half inch, a little
// more than chromium's); its number of pages and its text, as poppler reads them.
let printed = 0;
async function printedPdf(page, format) {
    const file = join(dir, `afdruk-${++printed}.pdf`);
    writeFileSync(file, await page.pdf({ format, printBackground: false,
                                         margin: { top: '0.5in', bottom: '0.5in', left: '0.5in', right: '0.5in' } }));
    const pages = Number(/^Pages:\s+(\d+)$/m.exec(execFileSync('pdfinfo', [file]).toString())[1]);
    return { pages, text: execFileSync('pdftotext', ['-layout', file, '-']).toString() };
}

// A CSV as a Dutch spreadsheet reads it: the byte order mark says UTF-8, semicolons part the
// cells, double quotes hold them, CRLF ends a row.
function spreadsheet(bytes) {
    expect(bytes[0] === 0xEF && bytes[1] === 0xBB && bytes[2] === 0xBF, 'no byte order mark');
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes.slice(3));
    const rows = [];
    for (const line of text.split('\r\n')) {
        if (line === '') continue;
        const cells = [];
        let cell = '', quoted = false;
        for (let i = 0; i < line.length; ++i) {
            const c = line[i];
            if (quoted) {
                if (c === '"' && line[i + 1] === '"') { cell += '"'; ++i; } else if (c === '"') quoted = false; else cell += c;
            } else if (c === '"') quoted = true;
            else if (c === ';') { cells.push(cell); cell = ''; } else cell += c;
        }
        cells.push(cell);
        rows.push(cells);
    }
    return rows;
}

for (const [label, options] of browsers) {
    const klas = makeClass(`Klas ${label}`);
    const other = makeClass(`Andere klas ${label}`);
    const annaScore = await handInGame(klas, 'Anna');
    const bertScore = await handInGame(klas, 'Bert');
    await handInDerivation(klas, 'Anna');
    await handInGame(other, 'Otto');

    const browser = await puppeteer.launch({ ...options, headless: true, userDataDir: mkdtempSync(join(dir, `${label}-`)) });
    const page = await browser.newPage();
    try {
        await check(`${label}: a wrong key, and this key with another class's code, are refused`, async () => {
            await signIn(page, klas.code, '0'.repeat(32));
            expect((await bodyText(page)).includes('De klascode of de sleutel klopt niet.'), await bodyText(page));
            const kept = await page.$eval('input[name=klascode]', input => input.value);
            expect(kept === klas.code, `the class code field holds "${kept}" after a wrong key`);
            await page.$eval('input[name=klascode]', input => { input.value = ''; });
            await signIn(page, other.code, klas.key);
            expect((await bodyText(page)).includes('klopt niet'), 'another class opened with this key');
            expect((await page.cookies()).length === 0, 'a cookie after a refused sign-in');
        });

        await check(`${label}: signed in, the page shows the class's list, games, derivation and pupils`, async () => {
            await signIn(page, klas.code, klas.key);
            const cookies = await page.cookies();
            expect(cookies.length === 1, JSON.stringify(cookies));
            const [cookie] = cookies;
            expect(cookie.name === 'leraar_sessie' && cookie.httpOnly && cookie.sameSite === 'Strict' &&
                   cookie.path === '/leraar' && !cookie.secure, JSON.stringify(cookie));
            expect(await page.evaluate(() => document.cookie) === '', 'the session is readable by scripts');

            const games = await rowsOf(page, 'spellen');
            expect(games.length === 2 && games[0][0] === 'Bert' && games[1][0] === 'Anna', JSON.stringify(games));
            expect(games[1][1] === String(annaScore) && games[0][1] === String(bertScore), JSON.stringify(games));
            expect(/^\d\d-\d\d-\d{4}$/.test(games[0][2]) && /^\d\d:\d\d$/.test(games[0][3]), JSON.stringify(games));
            expect(['ja', 'nee'].includes(games[0][6]), JSON.stringify(games));
            const list = await rowsOf(page, 'toplijst');
            expect(list.length === 10 && list.some(r => r[1] === 'Anna' && r[2] === String(annaScore)), JSON.stringify(list));
            const pupils = await rowsOf(page, 'leerlingen');
            expect(JSON.stringify(pupils.map(r => r.slice(0, 4))) ===
                   JSON.stringify([['Anna', '1', String(annaScore), 'gedaan'], ['Bert', '1', String(bertScore), 'nog niet']]),
                   JSON.stringify(pupils));
            const derivations = await rowsOf(page, 'afleidingen');
            expect(derivations.length === 1 && derivations[0][0] === 'Anna', JSON.stringify(derivations));
            expect(!(await bodyText(page)).includes('Otto'), 'another class\'s pupil shown');
        });

        await check(`${label}: a pupil's page holds their games, derivation and weakest questions, nobody else's`, async () => {
            await submitAndWait(page, '#leerlingen a[href="/leraar/leerling?naam=Anna"]');
            expect(await page.$eval('h1', h => h.textContent.startsWith('Anna')), await bodyText(page));
            const games = await rowsOf(page, 'spellen');
            expect(games.length === 1 && games[0][0] === 'Anna' && games[0][1] === String(annaScore), JSON.stringify(games));
            expect((await rowsOf(page, 'afleidingen')).length === 1, 'the derivation is missing');
            const weakest = await rowsOf(page, 'zwakst');
            // Every equation asks -b, b², 4ac, D and the number of solutions; the weakest first.
            expect(weakest.length >= 5 && weakest.every(r => /^\d+%$/.test(r[3])), JSON.stringify(weakest));
            const shares = weakest.map(r => parseInt(r[3]));
            expect(shares.every((s, i) => i === 0 || shares[i - 1] <= s), JSON.stringify(weakest));
            expect(!(await bodyText(page)).includes('Bert'), 'another pupil on Anna\'s page');
            // A game's answers, question by question.
            await submitAndWait(page, '#spellen a[href^="/leraar/spel/"]');
            const first = await rowsOf(page, 'vergelijking-1');
            expect(first.length >= 5 && first[0][0] === '-b' && first[3][0] === 'D', JSON.stringify(first));
            await page.goto(`${base}/leraar`, { waitUntil: 'load' });
        });

        await check(`${label}: the tables sort by their headings`, async () => {
            const names = async () => (await rowsOf(page, 'spellen')).map(r => r[0]).join();
            expect(await names() === 'Bert,Anna', await names());
            await submitAndWait(page, '#spellen th:nth-child(1) a');
            expect(await names() === 'Anna,Bert', await names());
            expect(await page.$eval('#spellen th:nth-child(1)', th => th.getAttribute('aria-sort')) === 'ascending', 'no aria-sort');
            await submitAndWait(page, '#spellen th:nth-child(1) a');
            expect(await names() === 'Bert,Anna', await names());
            await submitAndWait(page, '#leerlingen th:nth-child(3) a');
            const best = (await rowsOf(page, 'leerlingen')).map(r => Number(r[2]));
            expect(best[0] <= best[1], JSON.stringify(best));
            await submitAndWait(page, '#leerlingen th:nth-child(3) a');
            const down = (await rowsOf(page, 'leerlingen')).map(r => Number(r[2]));
            expect(down[0] >= down[1], JSON.stringify(down));
        });

        await check(`${label}: the overview prints without its forms, buttons and management`, async () => {
            const { text } = await printedPdf(page, 'A4');
            expect(text.includes('Toplijst') && text.includes('Anna') && text.includes('Vaakst gemist'), text);
            for (const gone of ['Uitloggen', 'Wissen', 'Beheer', 'Exporteren', 'Opslaan', 'nieuwe sleutel'])
                expect(!text.includes(gone), `"${gone}" printed:\n${text}`);
        });

        await check(`${label}: the certificate shows the printout, the date and the server's check, on one page`, async () => {
            await submitAndWait(page, '#afleidingen a[href^="/leraar/afleiding/"]');
            const text = await bodyText(page);
            expect(text.includes('Afleiding van de abc-formule door Anna'), text);
            expect(text.includes('x1,2 =') && text.includes('b² - 4ac'), text);
            expect(/Ingeleverd op \d\d-\d\d-\d{4} om \d\d:\d\d/.test(text), text);
            expect(text.includes('Controle door de klasserver'), text);
            for (const format of ['A4', 'Letter']) {
                const pdf = await printedPdf(page, format);
                expect(pdf.pages === 1, `${format}: ${pdf.pages} pages`);
                expect(pdf.text.includes('Controle door de klasserver') && pdf.text.includes('Anna'), pdf.text);
                expect(!pdf.text.includes('Terug naar de klas'), `${format}: the link printed`);
            }
            await page.goto(`${base}/leraar`, { waitUntil: 'load' });
        });

        await check(`${label}: the live board shows a pupil's progress as the checkpoint comes in`, async () => {
            await page.goto(`${base}/leraar/live`, { waitUntil: 'load' });
            await page.waitForFunction(() => document.getElementById('verbinding').textContent === 'live', { timeout: 10000 });
            const ground = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
            expect(ground === 'rgb(0, 0, 170)', `the board's ground: ${ground}`);
            const ticket = await (await fetch(`${base}/api/v1/klassen/${klas.code}/spellen`, { method: 'POST' })).json();
            const checkpoint = { volgnummer: 0, toetsen: 3, klaar: 0, klok: 1, digest: 'a'.repeat(64),
                                 voortgang: { naam: 'Carla', fase: 2, vergelijking: 3, punten: 140, fouten: 2 } };
            const sent = await fetch(`${base}/api/v1/klassen/${klas.code}/spellen/${ticket.ticket}/controle`,
                                     { method: 'POST', body: JSON.stringify(checkpoint) });
            expect(sent.status === 202, `checkpoint: ${sent.status}`);
            // Within a second as a rule; the wait is generous so that a busy machine does not fail it.
            await page.waitForFunction(() => document.querySelector('#spelers tbody tr'), { timeout: 10000 });
            const rows = await rowsOf(page, 'spelers');
            expect(JSON.stringify(rows) === JSON.stringify([['Carla', 'vergelijkingen', '3 van 4', '140', '2']]),
                   JSON.stringify(rows));
            // With a player's row the list beside it is narrow: each score still stands in its own
            // place's line, never pushed into the next place's nor past the screen's edge.
            const misplaced = await page.$$eval('#toplijst li', items => items.filter(li => {
                const place = li.getBoundingClientRect(), score = li.querySelector('.score').getBoundingClientRect();
                return score.top < place.top - 0.5 || score.bottom > place.bottom + 0.5 ||
                       score.right > document.documentElement.clientWidth + 0.5;
            }).map(li => li.textContent));
            expect(misplaced.length === 0, `scores outside their place's line: ${JSON.stringify(misplaced)}`);
            await page.goto(`${base}/leraar`, { waitUntil: 'load' });
        });

        // The downloads as the browser's session fetches them (the page's policy lets no script of it fetch).
        const download = async (path, cookie) => {
            const [session] = cookie ? [cookie] : await page.cookies();
            return fetch(`${base}${path}`, { headers: { Cookie: `${session.name}=${session.value}` }, redirect: 'manual' });
        };
        let session;
        await check(`${label}: the CSV and JSON downloads`, async () => {
            [session] = await page.cookies();
            const csv = await download('/leraar/uitslagen.csv');
            expect(csv.headers.get('content-disposition') === `attachment; filename="uitslagen-${klas.code}.csv"`,
                   csv.headers.get('content-disposition'));
            const rows = spreadsheet(new Uint8Array(await csv.arrayBuffer()));
            expect(rows.length === 4, JSON.stringify(rows));
            expect(rows[0].join('|') === 'Soort|Naam|Score|Datum|Tijd|Speeltijd (s)|Fouten|Foutloos|Live gevolgd|Wacht op leraar', rows[0].join('|'));
            expect(rows[1][1] === 'Bert' && rows[2][1] === 'Anna' && rows[2][2] === String(annaScore), JSON.stringify(rows));
            expect(rows.slice(1).every(r => /^\d\d-\d\d-\d{4}$/.test(r[3])), JSON.stringify(rows));
            expect(rows[3][0] === 'afleiding' && rows[3][1] === 'Anna' && rows[3][7] === 'ja', JSON.stringify(rows));
            const all = await (await download('/leraar/uitslagen.json')).json();
            expect(all.klascode === klas.code && all.spellen.length === 2 && all.afleidingen.length === 1, JSON.stringify(all));
        });

        // A destructive action's button is red and white; its confirmation's too.
        const looksDangerous = selector => page.$eval(selector, b => {
            const style = getComputedStyle(b);
            return style.backgroundColor === 'rgb(164, 0, 29)' && style.color === 'rgb(255, 255, 255)';
        });
        await check(`${label}: the list is reset only after its confirmation, which names what goes`, async () => {
            const reset = 'form[action="/leraar/lijst-herstellen"] button';
            expect(await looksDangerous(reset), 'the reset button looks like any other');
            await submitAndWait(page, reset);
            expect((await bodyText(page)).includes('De toplijst herstellen'), await bodyText(page));
            const going = await page.$$eval('#verdwijnt li', items => items.map(li => li.textContent));
            expect(going.length === 10 && going.includes(`Anna (${annaScore})`), JSON.stringify(going));
            expect(await looksDangerous('button[name=bevestigd]'), 'the confirmation looks like any other button');
            await submitAndWait(page, 'a[href="/leraar"]');  // "Nee, terug"
            expect((await rowsOf(page, 'toplijst')).some(r => r[1] === 'Anna'), 'reset without confirmation');
            await submitAndWait(page, reset);
            await submitAndWait(page, 'button[name=bevestigd]');
            expect((await bodyText(page)).includes('De toplijst is hersteld'), await bodyText(page));
            const list = await rowsOf(page, 'toplijst');
            expect(list[0][1] === 'Pythagoras' && !list.some(r => r[1] === 'Anna'), JSON.stringify(list));
            expect((await rowsOf(page, 'spellen')).length === 2, 'the reset took the games');
        });

        await check(`${label}: erasing a pupil, after its confirmation, leaves nothing of them`, async () => {
            await submitAndWait(page, '#leerlingen a[href="/leraar/leerling?naam=Anna"]');
            expect(await looksDangerous('button.gevaar'), 'the erase button looks like any other');
            await submitAndWait(page, 'button.gevaar');
            const asked = await page.$eval('#verdwijnt', p => p.textContent);
            expect(asked.includes('1 spel, 0 oefeningen, 1 afleiding, 0 plaatsen in de toplijst'), asked);
            await submitAndWait(page, 'button[name=bevestigd]');
            const done = await page.$eval('#melding', p => p.textContent);
            expect(done === 'gewist van Anna: 1 spel, 0 oefeningen, 1 afleiding, 0 plaatsen in de toplijst.', done);
            const games = await rowsOf(page, 'spellen');
            expect(games.length === 1 && games[0][0] === 'Bert', JSON.stringify(games));
            expect(!(await page.$('#afleidingen')), 'a derivation left');
            expect((await rowsOf(page, 'leerlingen')).map(r => r[0]).join() === 'Bert', 'Anna still listed');
        });

        await check(`${label}: signed out, the downloads need a new sign-in`, async () => {
            await submitAndWait(page, 'nav button');
            const { status } = await download('/leraar/uitslagen.json', session);
            expect(status === 303, `status ${status}`);
            expect((await page.cookies()).length === 0, 'the cookie stayed');
        });
    } finally {
        await browser.close();
    }
}

if (siteDir) {
    const klas = makeClass('Klas web');
    const browser = await launch();
    try {
        await check('a faultless derivation in the page goes to the teacher at the print offer', async () => {
            const page = await openPage(browser, `${base}/?klas=${klas.code}`, { separate: true });
            // [what the screen shows first, or null; the key]
            const steps = [[null, '1'], [null, 'Enter'], [null, 'Enter'], ['Theorie', '2'], ['Parabolaris afleiden', '3'],
                           ['Weet je zeker', 'J']];
            for (const pick of '23311323223') steps.push(['Kies het juiste antwoord', pick], ['is goed!', 'Enter']);
            steps.push(['De Parabolaris is nu afgeleid!', 'Enter'], ['Naar de leraar sturen? (J/N)', 'J'], ['Wat is je naam?', 'A'], [null, 'd'], [null, 'a'],
                       [null, 'Enter'], ['Je afleiding is naar de leraar gestuurd', 'x'],
                       ['Wil je de afleiding uitprinten?', 'N']);
            for (const [k, [text, key]] of steps.entries()) {
                await page.waitFor(`parabolaris_page.state.consumed === ${k} && parabolaris_page.state.askedAt === ${k}`,
                                   `the request for key ${k + 1}`, 20000);
                if (text) {
                    const grid = await page.evaluate('parabolaris_page.grid()');
                    expect(shows(grid, text), `"${text}" not on\n${grid.rows.join('\n')}`);
                }
                await pressKey(page, key);
            }
            const kept = JSON.parse(execFileSync(klasserver, ['--database', database, 'uitslagen', klas.code]).toString());
            expect(kept.afleidingen.length === 1 && kept.afleidingen[0].naam === 'Ada', JSON.stringify(kept.afleidingen));
        });
    } finally {
        await browser.close();
    }
}

server.kill('SIGTERM');
rmSync(dir, { recursive: true, force: true });
finish();

// SPDX-License-Identifier: GPL-3.0-or-later
// The page's class mode (src/apps/web/web_klas.cpp is the program's half): with a
// class code, from the address (?klas=CODE) or typed in the Klascode field and remembered
// by this browser, every game gets its ticket from the class server that serves this page,
// is handed in there, and the list of best players is the class's. Without a code the
// browser's own list, as ever. A game the server did not take waits in this browser's
// storage and goes at the page's next start; the server answers a second hand-in with 409.
// A game it refuses for good is set aside in this browser, with the reason, and not sent again.
// A game that ends in GAME OVER or is left goes the same way, marked so, and so does every
// practice run (exercises, quiz, each derivation attempt), to the class's practice route.
'use strict';

window.parabolaris_klas = (() => {
    const CODE_KEY = 'parabolaris.klascode';
    const QUEUE_KEY = 'parabolaris.wachtrij';
    const ASIDE_KEY = 'parabolaris.geweigerd';
    const CODE_SHAPE = /^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{8}$/;
    // Relative: the server that serves the page, also under a path prefix.
    const API = 'api/v1/klassen/';

    function storage() {
        try { return window.localStorage; } catch (e) { return null; }
    }
    function stored(key) {
        const s = storage();
        try { return s ? s.getItem(key) : null; } catch (e) { return null; }
    }
    function store(key, value) {
        const s = storage();
        try {
            if (!s) return false;
            if (value === null) s.removeItem(key); else s.setItem(key, value);
            return true;
        } catch (e) { return false; }
    }

    // The code: ?klas=CODE sets and remembers it, ?klas= forgets it, else the one remembered.
    const params = new URLSearchParams(location.search);
    let code = '';
    let codeProblem = '';
    if (params.has('klas')) {
        const given = (params.get('klas') || '').trim().toUpperCase();
        if (given === '') store(CODE_KEY, null);
        else if (CODE_SHAPE.test(given)) { code = given; store(CODE_KEY, given); }
        else codeProblem = `"${given}" is geen klascode: een klascode is 8 tekens uit 23456789ABCDEFGHJKMNPQRSTUVWXYZ.`;
    } else {
        const remembered = (stored(CODE_KEY) || '').toUpperCase();
        if (CODE_SHAPE.test(remembered)) code = remembered;
    }

    async function call(method, path, body) {
        try {
            const response = await fetch(API + path, {
                method,
                headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
                body,
                cache: 'no-store',
            });
            let json = null;
            try { json = await response.json(); } catch (e) { /* not JSON */ }
            if (response.ok && (json === null || typeof json !== 'object'))
                return { status: 0, json: null, reason: 'De klasserver gaf een onleesbaar antwoord.' };
            const reason = response.ok ? '' :
                json && typeof json.fout === 'string' ? json.fout : `De klasserver antwoordt met fout ${response.status}.`;
            return { status: response.status, json, reason };
        } catch (e) {
            return { status: 0, json: null, reason: 'De klasserver is niet bereikbaar.' };
        }
    }

    function oneLine(text) { return String(text).replace(/[\r\n\t]+/g, ' '); }

    // Ten lines "score TAB name", as the program reads them.
    function listLines(json) {
        const list = json && Array.isArray(json.toplijst) ? json.toplijst : [];
        return list.slice(0, 10).map(e => `${Number(e.score) | 0}\t${oneLine(e.naam)}`).join('\n');
    }

    let className = '';
    function showClass(json) {
        if (json && typeof json.klas === 'string') className = json.klas;
        const nameEl = document.getElementById('klas-name');
        if (nameEl) nameEl.textContent = className ? `Klas: ${className}` : '';
    }

    // The queue: the games this page kept, each { code, ticket, body } with the hand-in's JSON
    // as sent; a practice run has kind 'oefening' and an id of this page's own as its ticket.
    // Anything else found there (edited by hand, a half-written value) is no game of ours and
    // cannot be handed in: it is dropped, and the page says so.
    function isGame(g) {
        if (!g || typeof g !== 'object' || typeof g.code !== 'string' || !CODE_SHAPE.test(g.code) ||
            typeof g.ticket !== 'string' || g.ticket === '' || typeof g.body !== 'string' ||
            (g.kind !== undefined && g.kind !== 'oefening')) return false;
        try {
            const body = JSON.parse(g.body);
            return !!body && typeof body === 'object' && !Array.isArray(body);
        } catch (e) { return false; }
    }
    function readQueue() {
        const text = stored(QUEUE_KEY);
        if (text === null) return { games: [], dropped: 0 };
        let all;
        try { all = JSON.parse(text); } catch (e) { return { games: [], dropped: 1 }; }
        if (!Array.isArray(all)) return { games: [], dropped: 1 };
        const games = all.filter(isGame).map(g => g.kind ? { code: g.code, ticket: g.ticket, body: g.body, kind: g.kind }
                                                         : { code: g.code, ticket: g.ticket, body: g.body });
        return { games, dropped: all.length - games.length };
    }
    function queue() { return readQueue().games; }
    function setQueue(games) { return store(QUEUE_KEY, games.length ? JSON.stringify(games) : null); }
    const sameGame = (a, b) => a.code === b.code && a.ticket === b.ticket && a.body === b.body;
    // Read again for each change: another tab may have added or taken a game meanwhile.
    function removeQueued(game) { setQueue(queue().filter(g => !sameGame(g, game))); }

    // Games refused for good, with the server's reason: kept aside in this browser rather than
    // lost, and never sent again. Should that not be stored, the game stays in the queue.
    function setAside(game, reason) {
        let aside = [];
        try { aside = JSON.parse(stored(ASIDE_KEY) || '[]'); } catch (e) { /* unreadable: start afresh */ }
        if (!Array.isArray(aside)) aside = [];
        aside.push({ ...game, fout: reason });
        if (store(ASIDE_KEY, JSON.stringify(aside))) removeQueued(game);
    }

    // As the terminal's queue: taken now (200) or before (409, a hand-in whose answer was lost,
    // or another tab) leaves the queue; any other 4xx is a refusal for good, bar a time-out and
    // "too many"; no connection, 408, 429 and 5xx try again at the next start.
    function outcome(status) {
        if (status === 200 || status === 201 || status === 409) return 'taken';
        if (status >= 400 && status < 500 && status !== 408 && status !== 429) return 'refused';
        return 'waiting';
    }
    function settle(game, r) {
        const result = outcome(r.status);
        if (result === 'taken') removeQueued(game);
        else if (result === 'refused') setAside(game, r.reason);
        if (r.status === 200) showClass(r.json);
        return result;
    }
    const handInGame = game => game.kind === 'oefening'
        ? call('POST', `${game.code}/oefeningen`, game.body)
        : call('POST', `${game.code}/spellen/${encodeURIComponent(game.ticket)}`, game.body);

    // "het spel van NAAM (SCORE punten)", from the hand-in as kept.
    function described(game) {
        try {
            const body = JSON.parse(game.body);
            if (game.kind === 'oefening')
                return body.naam ? `de bewaarde oefening van ${oneLine(body.naam)}` : 'een bewaarde oefening';
            if (typeof body.naam === 'string' && Number.isInteger(body.score))
                return `het bewaarde spel van ${oneLine(body.naam)} (${body.score} punten)`;
        } catch (e) { /* said plainly below */ }
        return 'een bewaard spel';
    }
    function tellQueue(lines) {
        const el = document.getElementById('klas-wachtrij');
        if (!el) return;
        el.textContent = lines.join(' ');
        el.hidden = lines.length === 0;
    }
    const capital = text => text.charAt(0).toUpperCase() + text.slice(1);

    // Games left from earlier visits, handed in at the page's start and before each game; one
    // pass at a time in this page. The pupil reads beside the class name what became of them.
    let pass = null;
    function handInQueued() {
        if (!pass) pass = queuePass().finally(() => { pass = null; });
        return pass;
    }
    async function queuePass() {
        const { games, dropped } = readQueue();
        if (dropped) setQueue(games);
        const lines = dropped ? ['Onleesbare gegevens in de wachtrij van deze browser zijn weggelaten.'] : [];
        const waiting = [];
        for (const [i, game] of games.entries()) {
            const r = await handInGame(game);
            const result = settle(game, r);
            if (result === 'refused') lines.push(`${capital(described(game))} is geweigerd: ${oneLine(r.reason)}`);
            else if (result === 'taken' && (r.status === 200 || r.status === 201))
                lines.push(`${capital(described(game))} is ingeleverd.` + (waits(r) ? ` ${oneLine(r.json.melding)}` : ''));
            else if (result === 'waiting') {
                // One server for all: unreachable for one game, unreachable for the rest.
                if (r.status === 0) { waiting.push(...games.slice(i)); break; }
                waiting.push(game);
            }
        }
        if (waiting.length) lines.push(stillWaiting(waiting));
        if (games.length || dropped) tellQueue(lines);
    }
    // "Eén bewaard spel en 2 bewaarde oefeningen wachten nog op de klasserver.": games and
    // practice named apart, as the pupil knows them.
    function stillWaiting(items) {
        const practice = items.filter(g => g.kind === 'oefening').length;
        const counted = [[items.length - practice, 'bewaard spel', 'bewaarde spellen'],
                         [practice, 'bewaarde oefening', 'bewaarde oefeningen']]
            .filter(([n]) => n > 0)
            .map(([n, one, more], i) => n === 1 ? `${i === 0 ? 'Eén' : 'één'} ${one}` : `${n} ${more}`);
        return `${counted.join(' en ')} ${items.length === 1 ? 'wacht' : 'wachten'} nog op de klasserver.`;
    }

    let ticket = '';
    async function start() {
        await handInQueued();
        const r = await call('POST', `${code}/spellen`, '{}');
        if (r.status !== 201 && r.status !== 200) return `fout\n${oneLine(r.reason)}`;
        const seed = r.json.zaad;
        if (typeof r.json.ticket !== 'string' || !Number.isInteger(seed) || seed < 0 || seed > 0xFFFFFFFF)
            return 'fout\nDe klasserver gaf een onleesbaar ticket.';
        ticket = r.json.ticket;
        return `ok\n${seed}`;
    }

    // What the game saw at a clock reading, sent at once and never waited for: a lost one only
    // leaves the game not followed live, and one sent late would look like time left out.
    function checkpoint(body) {
        if (!ticket) return;
        fetch(API + `${code}/spellen/${encodeURIComponent(ticket)}/controle`, {
            method: 'POST', headers: { 'Content-Type': 'application/json' }, body, cache: 'no-store',
        }).catch(() => { /* unwitnessed, not lost */ });
    }
    // A hand-in taken but not followed live: it waits for the teacher.
    const waits = r => r.status === 200 && r.json && r.json.wacht === true && typeof r.json.melding === 'string';

    // The record as the server reads it: its fields in the program's own order.
    function recordJson(record) {
        return {
            formaat: 1, zaad: record.seed, geluid: record.sound, wortel: record.root,
            toetsen: Array.from(record.keys), klaar: Array.from(record.ready), klok: Array.from(record.clock),
        };
    }

    async function handIn(name, score, record) {
        const body = JSON.stringify({ naam: name, score, opname: recordJson(record) });
        const game = { code, ticket, body };
        // Kept before it is sent: a closed tab or a lost connection keeps it for the next start.
        const kept = setQueue(queue().concat([game]));
        const r = await handInGame(game);
        const waiting = (kept ? settle(game, r) : outcome(r.status)) === 'waiting';
        if (!kept && r.status === 200) showClass(r.json);
        const place = r.status === 200 && Number.isInteger(r.json.plaats) ? r.json.plaats : 0;
        const reason = waits(r) ? r.json.melding : r.reason;
        return `${r.status}\n${place}\n${kept && waiting ? 1 : 0}\n${oneLine(reason)}\n` +
            (r.status === 200 ? listLines(r.json) : '');
    }

    // Kept before it is sent, as a finished game; "status\nkept\nreason" for the program, which
    // shows a line only where it failed.
    async function handInKept(game) {
        const kept = setQueue(queue().concat([game]));
        const r = await handInGame(game);
        const waiting = (kept ? settle(game, r) : outcome(r.status)) === 'waiting';
        return `${r.status}\n${kept && waiting ? 1 : 0}\n${oneLine(r.reason)}`;
    }
    // A game that ended in GAME OVER or was left ("GAME OVER", "afgebroken"), on its ticket.
    function handInLeft(name, score, ending, record) {
        const body = JSON.stringify({ naam: name, score, afloop: ending, opname: recordJson(record) });
        return handInKept({ code, ticket, body });
    }
    // A practice run ("oefening 1" .. "afleiding"), under the name typed last or none.
    function handInPractice(name, kind, record) {
        const body = JSON.stringify({ naam: name, soort: kind, opname: recordJson(record) });
        const id = Array.from(crypto.getRandomValues(new Uint8Array(8)), b => b.toString(16).padStart(2, '0')).join('');
        return handInKept({ code, ticket: `oefening-${id}`, body, kind: 'oefening' });
    }

    // A faultless derivation, where the printout is offered: "status\nreason".
    async function handInDerivation(name, record) {
        const body = JSON.stringify({ naam: name, opname: recordJson(record) });
        const r = await call('POST', `${code}/afleidingen`, body);
        return `${r.status}\n${oneLine(r.reason)}`;
    }

    async function list() {
        const r = await call('GET', `${code}/toplijst`);
        if (r.status === 200) showClass(r.json);
        return `${r.status}\n${oneLine(r.reason)}\n` + (r.status === 200 ? listLines(r.json) : '');
    }

    // --- the Klascode field under the screen ---
    function addField() {
        const controls = document.getElementById('controls');
        if (!controls) return;
        const box = document.createElement('span');
        box.className = 'klas';
        const label = document.createElement('label');
        label.textContent = 'Klascode: ';
        const input = document.createElement('input');
        input.id = 'klascode';
        input.maxLength = 8;
        input.size = 9;
        input.autocomplete = 'off';
        input.spellcheck = false;
        input.value = code;
        label.appendChild(input);
        const button = document.createElement('button');
        button.id = 'klas-go';
        button.type = 'button';
        button.textContent = code ? 'Wijzigen' : 'Spelen voor de klas';
        const nameEl = document.createElement('span');
        nameEl.id = 'klas-name';
        box.append(label, ' ', button, ' ', nameEl);
        const queueEl = document.createElement('span');
        queueEl.id = 'klas-wachtrij';
        queueEl.setAttribute('role', 'status');
        queueEl.hidden = true;
        controls.append(box, queueEl);
        const go = () => {
            const typed = input.value.trim().toUpperCase();
            if (typed !== '' && !CODE_SHAPE.test(typed)) {
                const note = document.getElementById('note');
                if (note) note.textContent = 'Een klascode is 8 tekens uit 23456789ABCDEFGHJKMNPQRSTUVWXYZ.';
                return;
            }
            const next = new URL(location.href);
            next.searchParams.set('klas', typed);
            location.assign(next.toString());
        };
        button.addEventListener('click', go);
        input.addEventListener('keydown', e => { if (e.key === 'Enter') go(); });
        // The page's own list does not count while the class's list does.
        if (code) {
            const own = controls.querySelector('.list');
            if (own) own.hidden = true;
            handInQueued();
            list();
        }
        if (codeProblem) {
            const note = document.getElementById('note');
            if (note) note.textContent = codeProblem;
        }
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', addField);
    else addField();

    return {
        code: () => code, start, checkpoint, handIn, handInLeft, handInPractice, handInDerivation, list, queue,
        className: () => className,
    };
})();

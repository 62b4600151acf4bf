// SPDX-License-Identifier: GPL-3.0-or-later
// The page's half of the web machine (src/platform/web/web_machine.cpp): the 80 x 25
// text grid, the DOS key stream, the speaker on WebAudio, the clock, the print dialog,
// and toplijst.dat in the browser's storage (IndexedDB behind the program's files).
'use strict';

window.parabolaris_page = (() => {
    const COLS = 80;
    const ROWS = 25;
    const LIST_FILE = 'toplijst.dat';
    const LIST_BYTES = 2580;  // ten records of 258 bytes
    const STORAGE_DIR = '/parabolaris';

    const params = new URLSearchParams(location.search);
    // Only the browser tests set this: a clock that stands still, so every draw that the
    // program seeds from the clock comes out the same. Form: 2026-03-01T10:00:00.00
    const testClock = parseTestClock(params.get('testclock'));

    function parseTestClock(text) {
        const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{2})$/.exec(text || '');
        return m ? m.slice(1).map(Number) : null;
    }

    const screenEl = document.getElementById('screen');
    const cursorEl = document.getElementById('cursor');
    const noteEl = document.getElementById('note');

    // --- the text grid ---
    let glyphs = [];
    let glyphToByte = new Map();
    const cellEls = [];
    const shown = new Uint8Array(COLS * ROWS * 2);
    for (let row = 0; row < ROWS; ++row) {
        const line = document.createElement('div');
        line.className = 'row';
        for (let col = 0; col < COLS; ++col) {
            const cell = document.createElement('span');
            cell.className = 'f7 b0';
            cell.textContent = ' ';
            line.appendChild(cell);
            cellEls.push(cell);
        }
        screenEl.insertBefore(line, cursorEl);
    }
    for (let i = 0; i < shown.length; i += 2) { shown[i] = 32; shown[i + 1] = 7; }

    function setGlyphs(table) {
        glyphs = Array.from(table, cp => String.fromCodePoint(cp));
        // Typed characters: the printable range only; the glyphs of 1-31 and 127 are not keys.
        glyphToByte = new Map();
        for (let byte = 32; byte < 256; ++byte)
            if (byte !== 127 && byte !== 255) glyphToByte.set(glyphs[byte], byte);
    }

    function cellClass(attr) {
        return 'f' + (attr & 15) + ' b' + ((attr >> 4) & 7) + ((attr & 128) ? ' k' : '');
    }

    // The grid as the user sees it: each row's characters, the attribute each cell's
    // colours stand for, the cursor's place (for the tests).
    function grid() {
        const rows = [];
        const attrs = [];
        for (let row = 0; row < ROWS; ++row) {
            let text = '';
            for (let col = 0; col < COLS; ++col) {
                const cell = cellEls[row * COLS + col];
                text += cell.textContent;
                const f = /\bf(\d+)\b/.exec(cell.className);
                const b = /\bb(\d)\b/.exec(cell.className);
                attrs.push(Number(f[1]) | (Number(b[1]) << 4) | (cell.classList.contains('k') ? 128 : 0));
            }
            rows.push(text);
        }
        return { rows, attrs, cursor: cursorEl.hidden ? null : [cursorEl.style.left, cursorEl.style.top] };
    }

    let blinkingCells = 0;
    let cursorShown = false;
    function present(cells, col, row, visible, start, end) {
        for (let i = 0; i < COLS * ROWS; ++i) {
            const ch = cells[2 * i];
            const attr = cells[2 * i + 1];
            if (ch === shown[2 * i] && attr === shown[2 * i + 1]) continue;
            if ((attr & 128) !== (shown[2 * i + 1] & 128)) blinkingCells += (attr & 128) ? 1 : -1;
            if (ch !== shown[2 * i]) cellEls[i].textContent = glyphs[ch];
            if (attr !== shown[2 * i + 1]) cellEls[i].className = cellClass(attr);
            shown[2 * i] = ch;
            shown[2 * i + 1] = attr;
        }
        // Start line 32 hides the cursor; the lines count as eight per cell, as on the colour card.
        cursorShown = visible && (start & 32) === 0 && col >= 1 && col <= COLS && row >= 1 && row <= ROWS;
        if (cursorShown) {
            const top = Math.min(start & 31, 7);
            const bottom = end < top ? 7 : Math.min(end & 31, 7);
            cursorEl.style.left = `calc(${col - 1} * var(--cw))`;
            cursorEl.style.top = `calc(${row - 1 + top / 8} * var(--ch))`;
            cursorEl.style.height = `calc(${(bottom - top + 1) / 8} * var(--ch))`;
            cursorEl.className = 'f' + (shown[2 * ((row - 1) * COLS + col - 1) + 1] & 15);
        }
        cursorEl.hidden = !cursorShown;
        updateBlinkTimer();
        if (state.presents++ === 0) {
            note('');
            state.firstScreenMs = performance.now();
        }
    }

    // Blinking text and the cursor blink together from one timer, and only while there is
    // something to blink: a still screen costs nothing.
    let blinkTimer = null;
    let blinkPhase = 0;
    function updateBlinkTimer() {
        const needed = blinkingCells > 0 || cursorShown;
        if (needed && blinkTimer === null) {
            blinkTimer = setInterval(() => {
                blinkPhase = (blinkPhase + 1) & 3;
                screenEl.classList.toggle('cursor-off', (blinkPhase & 1) === 1);
                screenEl.classList.toggle('blink-off', (blinkPhase & 2) === 2);
            }, 233);
        } else if (!needed && blinkTimer !== null) {
            clearInterval(blinkTimer);
            blinkTimer = null;
            screenEl.classList.remove('cursor-off', 'blink-off');
        }
    }

    // The grid keeps the PC's proportions and fills as much of the window as it can. Cells
    // are whole pixels wide, so lines of box drawing characters meet without seams.
    function fitToWindow() {
        const style = getComputedStyle(document.documentElement);
        const cwEm = parseFloat(style.getPropertyValue('--cw-em'));
        const chEm = parseFloat(style.getPropertyValue('--ch-em'));
        const bar = document.getElementById('controls').offsetHeight + 16;
        const size = Math.min((innerWidth - 16) / (COLS * cwEm), (innerHeight - bar) / (ROWS * chEm));
        const cw = Math.max(3, Math.floor(size * cwEm));
        const fontSize = cw / cwEm;
        screenEl.style.fontSize = fontSize + 'px';
        screenEl.style.setProperty('--cw', cw + 'px');
        screenEl.style.setProperty('--ch', Math.round(fontSize * chEm) + 'px');
    }
    addEventListener('resize', fitToWindow);
    fitToWindow();
    screenEl.focus();

    // --- keys: the DOS key stream; an extended key is 256 + its scan code ---
    const EXTENDED = {
        F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68, F11: 133, F12: 134,
        Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79, ArrowDown: 80,
        PageDown: 81, Insert: 82, Delete: 83,
    };
    const CONTROL = { Enter: 13, Backspace: 8, Escape: 27, Tab: 9 };
    const MAX_QUEUED = 256;
    const keys = [];
    let keyWaiter = null;
    // For the tests: keys taken, the key count at the last request for a key, and how often a
    // test for a key found none before each key (the program's own pace between keys).
    // With the test clock, also the grid as it stood when the program took each key.
    const state = { consumed: 0, askedAt: -1, blocked: false, presents: 0, ended: null, emptyAsks: [],
                    firstScreenMs: null, taken: [] };
    function delivered() {
        if (testClock) state.taken.push(grid());
        ++state.consumed;
    }

    function keyCode(e) {
        if (e.key in EXTENDED) {
            // A modified arrow or function key is no key of the program.
            return e.ctrlKey || e.altKey || e.metaKey || e.shiftKey ? null : 256 + EXTENDED[e.key];
        }
        if (e.key === 'Tab' && e.shiftKey) return e.ctrlKey || e.altKey || e.metaKey ? null : 256 + 15;
        if (e.key in CONTROL) return e.ctrlKey || e.altKey || e.metaKey ? null : CONTROL[e.key];
        if ([...e.key].length !== 1) return undefined;
        // AltGr arrives as Ctrl+Alt with the character it makes; other Ctrl/Alt/Meta
        // combinations are the browser's shortcuts.
        const altGr = e.ctrlKey && e.altKey;
        if ((e.ctrlKey || e.altKey || e.metaKey) && !altGr) return undefined;
        return glyphToByte.has(e.key) ? glyphToByte.get(e.key) : null;
    }

    document.addEventListener('keydown', e => {
        if (e.target instanceof HTMLInputElement || e.target instanceof HTMLButtonElement) return;
        if (e.isComposing) return;
        const code = keyCode(e);
        if (code === undefined) return;  // left to the browser
        e.preventDefault();
        startAudio();
        if (code === null || state.ended) return;
        if (keyWaiter) {
            const resolve = keyWaiter;
            keyWaiter = null;
            state.blocked = false;
            delivered();
            resolve(code);
        } else if (keys.length < MAX_QUEUED) {
            keys.push(code);
        }
    });

    // A click on the screen gives it the keys back (after the buttons had them) and, being
    // something the user did, may start the sound as a key press does.
    screenEl.addEventListener('pointerdown', () => {
        screenEl.focus();
        startAudio();
    });

    let lastYield = performance.now();
    function keyWaiting() {
        if (keys.length === 0) {
            state.askedAt = state.consumed;
            state.emptyAsks[state.consumed] = (state.emptyAsks[state.consumed] || 0) + 1;
        }
        return keys.length > 0;
    }
    function takeKey() {
        if (keys.length === 0) return -1;
        delivered();
        return keys.shift();
    }
    function waitKey() {
        state.askedAt = state.consumed;
        state.blocked = true;
        saveStorageIfChanged();
        return new Promise(resolve => {
            keyWaiter = code => {
                lastYield = performance.now();
                programMs = lastYield;  // the program's time starts again from the key
                resolve(code);
            };
        });
    }
    function shouldYield() { return performance.now() - lastYield > 30; }
    function yieldToPage() {
        return new Promise(resolve => setTimeout(() => { lastYield = performance.now(); resolve(); }, 0));
    }

    // --- the program's time: waits run from deadline to deadline, so a late timer is made
    // up by the next wait and the tones keep their lengths on the audio clock ---
    let programMs = performance.now();
    // Further behind than a timer runs late, even on a busy machine: the program was busy.
    const CATCH_UP_MS = 60;
    function programTime() {
        const now = performance.now();
        if (now - programMs > CATCH_UP_MS) programMs = now;
        return programMs;
    }
    function sleep(ms) {
        programMs = programTime() + ms;
        return new Promise(resolve => setTimeout(() => {
            lastYield = performance.now();
            resolve();
        }, Math.max(0, programMs - performance.now())));
    }

    function now() {
        if (testClock) return testClock;
        const d = new Date();
        return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(),
                Math.floor(d.getMilliseconds() / 10)];
    }

    // --- the speaker: one square-wave oscillator, switched on the audio clock ---
    // How far ahead of the audio clock tone changes are scheduled: more than the program's
    // time may lag behind (CATCH_UP_MS), so a late timer does not push a tone off the clock.
    const LEAD_S = 0.08;
    const VOLUME = 0.08;
    const toneLog = [];       // [program ms, Hz, consumed keys], for the tests
    const schedule = [];      // [audio s, Hz] as handed to the oscillator
    let audio = null;
    let oscillator = null;
    let gain = null;
    let audioOffset = null;   // audio time minus program time, in seconds
    let lastHz = 0;

    function startAudio() {
        if (audio) {
            if (audio.state === 'suspended') audio.resume();
            return;
        }
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return;
        audio = new Context();
        oscillator = audio.createOscillator();
        oscillator.type = 'square';
        gain = audio.createGain();
        gain.gain.value = 0;
        oscillator.connect(gain).connect(audio.destination);
        oscillator.start();
        if (lastHz) scheduleTone(programTime(), lastHz);
    }

    function scheduleTone(ms, hz) {
        if (!audio) return;
        let at = audioOffset === null ? -1 : ms / 1000 + audioOffset;
        // Off the clock (the first tone, a stalled tab, a drifting audio clock): line up again.
        if (at < audio.currentTime + 0.005 || at > audio.currentTime + 1) {
            audioOffset = audio.currentTime + LEAD_S - ms / 1000;
            at = ms / 1000 + audioOffset;
        }
        if (hz > 0) oscillator.frequency.setValueAtTime(hz, at);
        gain.gain.setValueAtTime(hz > 0 ? VOLUME : 0, at);
        schedule.push([at, hz]);
        if (schedule.length > 4096) schedule.splice(0, 2048);
    }

    function speaker(hz) {
        const ms = programTime();
        lastHz = hz;
        toneLog.push([ms, hz, state.consumed]);
        if (toneLog.length > 4096) toneLog.splice(0, 2048);
        scheduleTone(ms, hz);
    }

    let bells = 0;
    function bell() {
        ++bells;
        if (!audio) return;
        const beep = audio.createOscillator();
        const level = audio.createGain();
        beep.frequency.value = 750;
        level.gain.value = VOLUME;
        beep.connect(level).connect(audio.destination);
        beep.start();
        beep.stop(audio.currentTime + 0.12);
    }

    // --- the printer: each job becomes the printed lines in the browser's print dialog ---
    let job = null;
    const printouts = [];
    function printerWrite(bytes) {
        if (typeof window.print !== 'function') return 160;  // device write fault
        job = job || [];
        for (const b of bytes) job.push(b);
        return 0;
    }
    function printerEndJob() {
        if (!job) return 0;
        const lines = [];
        let line = '';
        // What a line printer prints: the control bytes (the closing line's three 1s) leave no mark.
        for (const b of job) {
            if (b === 10) { lines.push(line); line = ''; continue; }
            if (b === 12) line += '\f';
            else if (b >= 32 && b !== 127) line += glyphs[b];
        }
        if (line) lines.push(line);
        job = null;
        const text = lines.join('\n');
        printouts.push(text);
        document.getElementById('printout').textContent = text;
        // After the program's turn, so the screen is painted behind the dialog.
        setTimeout(() => window.print(), 0);
        return 0;
    }

    // --- the score list in the browser's storage ---
    let defaultList = null;
    let storageOk = true;
    let savedPrint = '';
    let saving = Promise.resolve();
    function setDefaultList(bytes) { defaultList = bytes; }

    // What the folder holds: names, sizes and a hash of the contents (a rewrite within the
    // same millisecond keeps the time, an in-place one the inode). The files are small.
    function storagePrint() {
        const FS = Module.FS;
        return FS.readdir(STORAGE_DIR).filter(n => n !== '.' && n !== '..').sort().map(name => {
            const path = STORAGE_DIR + '/' + name;
            const st = FS.stat(path);
            let hash = 2166136261;
            try {
                if (FS.isFile(st.mode) && st.size <= 1 << 20) {
                    for (const byte of FS.readFile(path)) hash = Math.imul(hash ^ byte, 16777619) >>> 0;
                }
            } catch (e) { /* unreadable: its size and time still tell */ }
            return `${name}:${st.size}:${st.mtime.getTime()}:${hash}`;
        }).join('|');
    }
    function syncStorage(populate) {
        return new Promise(resolve => Module.FS.syncfs(populate, err => {
            if (err && storageOk) {
                storageOk = false;
                note('De lijst van beste spelers kan in deze browser niet worden bewaard.');
            }
            resolve();
        }));
    }
    // Writes that the program made go to IndexedDB before it waits for the next key.
    function saveStorageIfChanged() {
        let print;
        try { print = storagePrint(); } catch (e) { return saving; }
        if (print === savedPrint) return saving;
        savedPrint = print;
        saving = saving.then(() => syncStorage(false));
        return saving;
    }
    function mountStorage() {
        const FS = Module.FS;
        FS.mkdir(STORAGE_DIR);
        FS.mount(Module.IDBFS, {}, STORAGE_DIR);
        FS.chdir(STORAGE_DIR);
        Module.addRunDependency('storage');
        syncStorage(true).then(() => {
            try { savedPrint = storagePrint(); } catch (e) { /* an empty folder */ }
            Module.removeRunDependency('storage');
        });
    }
    // The whole file at once, beside the old one and then in its place, as the program does.
    function replaceList(bytes) {
        const FS = Module.FS;
        const temporary = STORAGE_DIR + '/' + LIST_FILE + '.nieuw';
        FS.writeFile(temporary, bytes);
        FS.rename(temporary, STORAGE_DIR + '/' + LIST_FILE);
        return saveStorageIfChanged();
    }
    function listBytes() {
        try { return Module.FS.readFile(STORAGE_DIR + '/' + LIST_FILE); } catch (e) { return null; }
    }

    function note(text) { noteEl.textContent = text; }

    function ended(code, report) {
        state.ended = { code, report };
        cursorEl.hidden = true;
        updateBlinkTimer();
        const text = report ? report + ' ' : '';
        note(text + (code === 0 ? 'Parabolaris is afgesloten.' : `Parabolaris is gestopt (code ${code}).`));
        document.getElementById('restart').hidden = false;
        return saveStorageIfChanged();
    }

    // --- the buttons under the screen ---
    function afterClick(button) { button.blur(); }
    document.getElementById('download').addEventListener('click', e => {
        afterClick(e.currentTarget);
        const bytes = listBytes();
        if (!bytes) { note('Er is nog geen lijst van beste spelers.'); return; }
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        link.download = LIST_FILE;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    });
    const fileInput = document.getElementById('list-file');
    document.getElementById('load').addEventListener('click', e => {
        afterClick(e.currentTarget);
        fileInput.value = '';
        fileInput.click();
    });
    fileInput.addEventListener('change', async () => {
        const file = fileInput.files[0];
        fileInput.blur();
        if (!file) return;
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (bytes.length !== LIST_BYTES) {
            note(`${file.name} is geen lijst van beste spelers: zo'n lijst is precies ${LIST_BYTES} bytes lang.`);
            return;
        }
        await replaceList(bytes);
        note(`De lijst van beste spelers is geladen uit ${file.name}.`);
    });
    document.getElementById('reset').addEventListener('click', async e => {
        afterClick(e.currentTarget);
        if (!defaultList) return;
        if (!confirm('De lijst van beste spelers wissen en de standaardlijst terugzetten?')) return;
        await replaceList(defaultList);
        note('De standaardlijst van beste spelers is teruggezet.');
    });
    document.getElementById('restart').addEventListener('click', () => location.reload());

    window.Module = {
        preRun: [mountStorage],
        print: text => console.log(text),
        printErr: text => console.warn(text),
        onAbort: what => note('Parabolaris is vastgelopen: ' + what),
    };

    return {
        present, waitKey, takeKey, keyWaiting, shouldYield, yieldToPage, sleep, speaker, bell, now,
        printerWrite, printerEndJob, setGlyphs, setDefaultList, ended,
        // For the tests and the benchmark.
        state, grid, toneLog, schedule, printouts, listBytes, audioState: () => audio && audio.state,
        bells: () => bells, saved: () => saving,
    };
})();

// SPDX-License-Identifier: GPL-3.0-or-later
// The page's half of the web machine (src/platform/web/web_machine.cpp): the 80 x 25
// text grid, the DOS key stream, the speaker on WebAudio, the clock, the print dialog,
// and toplijst.dat in the browser's storage (IndexedDB behind the program's files).
'use strict';

window.parabolaris_page = (() => {
    // Marks for the benchmark's account of the first screen (see web/bench.mjs).
    performance.mark('parabolaris-page');
    const COLS = 80;
    const ROWS = 25;
    const LIST_FILE = 'toplijst.dat';
    const LIST_BYTES = 2580;  // ten records of 258 bytes
    // One list per page location: the folder of index.html names the storage (IndexedDB
    // calls its database after the mount point), so two classes on one server keep two lists.
    const FOLDER = location.pathname.replace(/[^/]*$/, '');
    const STORAGE_DIR = '/parabolaris' + FOLDER.replace(/\/$/, '');

    // The download's progress over the screen: the bytes of the program and the font as they
    // come in (load.js fetches them, from the head of the page on).
    const downloads = window.parabolaris_loading;
    const loaded = downloads.loaded;
    const compiling = downloads.compiling;
    const loadingEl = document.getElementById('loading');
    const loadingTextEl = document.getElementById('loading-text');
    const progressEl = document.getElementById('progress');
    // Set once loading or the program failed for good (see fail).
    let failed = false;
    let progressQueued = false;
    function showProgress() {
        if (progressQueued || failed) return;
        progressQueued = true;
        requestAnimationFrame(() => {
            progressQueued = false;
            if (failed || loadingEl.hidden) return;
            const done = loaded.wasm[0] + loaded.font[0];
            const total = Math.max(done, loaded.wasm[1] + loaded.font[1]);
            if (!total) return;
            const percent = Math.min(100, Math.floor(100 * done / total));
            progressEl.value = percent;
            const kB = bytes => Math.round(bytes / 1000).toLocaleString('nl-NL');
            loadingTextEl.textContent = `Parabolaris wordt geladen: ${percent}% (${kB(done)} van ${kB(total)} kB)`;
        });
    }
    downloads.onProgress(showProgress);
    showProgress();

    // The database behind the program's folder is opened from here on too (a new one takes
    // the browser tens of milliseconds to make); the folder's mount takes it over. Opened as
    // the runtime's own file system opens it: same version, same store and index.
    const DB_VERSION = 21;
    const DB_STORE = 'FILE_DATA';
    const opening = openStorage();
    function openStorage() {
        return new Promise(resolve => {
            let request;
            try {
                request = indexedDB.open(STORAGE_DIR, DB_VERSION);
            } catch (e) {
                resolve(null);
                return;
            }
            request.onupgradeneeded = () => {
                const db = request.result;
                const store = db.objectStoreNames.contains(DB_STORE) ? request.transaction.objectStore(DB_STORE)
                                                                     : db.createObjectStore(DB_STORE);
                if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', { unique: false });
            };
            request.onsuccess = () => resolve(request.result);
            // The mount tries again and reports what fails.
            request.onerror = e => { e.preventDefault(); resolve(null); };
            request.onblocked = () => resolve(null);
        });
    }

    let testClock = null;
    // test build: begin
    // Only in the test build of the page: a clock that stands still, so every draw that the
    // program seeds from the clock comes out the same. Form: 2026-03-01T10:00:00.00
    const TEST_BUILD = true;
    testClock = parseTestClock(new URLSearchParams(location.search).get('testclock'));
    function parseTestClock(text) {
        const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{2})$/.exec(text || '');
        return m ? m.slice(1).map(Number) : null;
    }
    // test build: end

    const screenEl = document.getElementById('screen');
    const cursorEl = document.getElementById('cursor');
    const noteEl = document.getElementById('note');

    // --- the text grid (drawn by grid.js) ---
    let glyphs = [];
    let glyphToByte = new Map();
    const shown = new Uint8Array(COLS * ROWS * 2);
    for (let i = 0; i < shown.length; i += 2) { shown[i] = 32; shown[i + 1] = 7; }
    const screenGrid = parabolaris_grid.create(screenEl);
    const mirror = parabolaris_grid.createMirror(document.getElementById('screen-lines'));

    function setGlyphs(table) {
        glyphs = Array.from(table, cp => String.fromCodePoint(cp));
        // Typed characters: the printable range only; the glyphs of 1-31 and 127 are not keys.
        glyphToByte = new Map();
        for (let byte = 32; byte < 256; ++byte)
            if (byte !== 127 && byte !== 255) glyphToByte.set(glyphs[byte], byte);
        if (state.presents > 0) screenGrid.draw(shown, glyphs);
    }
    // Cells drawn before the font was there are drawn again with it; the first screen stands
    // once both are there.
    let fontIn = false;
    const fontCame = () => {
        fontIn = true;
        if (state.presents === 0) return;
        screenGrid.draw(shown, glyphs);
        if (state.firstScreenMs === null) state.firstScreenMs = performance.now();
    };
    // Fetched and added by load.js rather than by the style sheet, so that its bytes count in the progress.
    downloads.font.then(fontCame, fontCame);

    // The grid as the user sees it: each row's characters, each cell's attribute, the
    // cursor's place (for the tests).
    function grid() {
        const rows = [];
        const attrs = [];
        for (let row = 0; row < ROWS; ++row) {
            let text = '';
            for (let col = 0; col < COLS; ++col) {
                const i = row * COLS + col;
                text += glyphs[shown[2 * i]] ?? ' ';
                attrs.push(shown[2 * i + 1]);
            }
            rows.push(text);
        }
        return { rows, attrs, cursor: cursorEl.hidden ? null : [cursorEl.style.left, cursorEl.style.top],
                 cell: screenGrid.cell() };
    }

    let blinkingCells = 0;
    let cursorShown = false;
    let cursorPlace = -1;
    function present(cells, col, row, visible, start, end) {
        const changed = [];
        for (let i = 0; i < COLS * ROWS; ++i) {
            const ch = cells[2 * i];
            const attr = cells[2 * i + 1];
            if (ch === shown[2 * i] && attr === shown[2 * i + 1]) continue;
            if ((attr & 128) !== (shown[2 * i + 1] & 128)) blinkingCells += (attr & 128) ? 1 : -1;
            shown[2 * i] = ch;
            shown[2 * i + 1] = attr;
            changed.push(i);
        }
        if (changed.length > 0) screenGrid.draw(shown, glyphs, changed);
        // Start line 32 hides the cursor; the lines count as eight per cell, as on the colour card.
        const wasShown = cursorShown;
        cursorShown = visible && (start & 32) === 0 && col >= 1 && col <= COLS && row >= 1 && row <= ROWS;
        if (cursorShown) {
            const top = Math.min(start & 31, 7);
            const bottom = end < top ? 7 : Math.min(end & 31, 7);
            cursorEl.style.left = `calc(${col - 1} * var(--cw))`;
            cursorEl.style.top = `calc(${row - 1 + top / 8} * var(--ch))`;
            cursorEl.style.height = `calc(${(bottom - top + 1) / 8} * var(--ch))`;
            cursorEl.className = 'f' + (shown[2 * ((row - 1) * COLS + col - 1) + 1] & 15);
            // In step with the blinking cells (see grid.js).
            if (!wasShown) cursorEl.style.animationDelay = `-${performance.now() % 466}ms`;
        }
        cursorEl.hidden = !cursorShown;
        const place = cursorShown ? (row - 1) * COLS + col - 1 : -1;
        if (changed.length > 0 || place !== cursorPlace) {
            cursorPlace = place;
            mirror.update(shown, glyphs, () => (cursorPlace < 0 ? null : [cursorPlace % COLS, Math.floor(cursorPlace / COLS)]));
        }
        updateBlink();
        if (state.presents++ === 0) {
            loadingEl.hidden = true;
            screenEl.classList.remove('waiting');
            // Unseen it could not take the focus; now it takes the keys, unless the user went elsewhere.
            // In the next frame: focusing makes the browser lay the page out at once, which the
            // frame does anyway (keys go to the document, focused or not).
            requestAnimationFrame(() => {
                if (!document.activeElement || document.activeElement === document.body) screenEl.focus();
            });
            performance.mark('parabolaris-drawn');
            if (fontIn) state.firstScreenMs = performance.now();
            setTimeout(registerWorker, 0);
        }
    }

    // Blinking cells and the cursor blink by CSS animations, running only while they are shown.
    function updateBlink() { screenGrid.setBlinking(blinkingCells > 0 && !state.ended); }

    // The grid keeps the PC's proportions and fills as much of its area as it can, in cells
    // of whole device pixels. On a touch device the keys go under the screen or beside it,
    // whichever leaves the larger screen, at least 44 x 44 CSS pixels each; they get the room
    // the screen leaves over.
    const tooSmallEl = document.getElementById('too-small');
    const keysEl = document.getElementById('keys');
    const stageEl = document.getElementById('stage');
    const areaEl = document.getElementById('screen-area');
    const KEY_PX = 44;
    const KEY_MAX_PX = 56;
    const KEY_GAP = 4;
    let fitted = '';
    function layOutKeys() {
        const width = stageEl.clientWidth;
        const height = stageEl.clientHeight;
        const scale = (w, h) => Math.max(0, Math.min(w / (COLS * 0.60205), h / (ROWS * 1.1641)));
        const keysAcross = n => n * (KEY_PX + KEY_GAP) + KEY_GAP;
        let columns = Math.max(3, Math.min(10, Math.floor((width - KEY_GAP) / (KEY_PX + KEY_GAP))));
        let rows = touchKeys.rows(columns);
        // Under the screen: its room with the margin for the cells' rounding (see screenHeight).
        let best = { place: 'below', columns, rows, scale: scale(width - 4, height - keysAcross(rows) - 12) };
        for (columns = 3; columns <= 10; ++columns) {
            rows = touchKeys.rows(columns);
            if (keysAcross(rows) > height) continue;
            const s = scale(width - keysAcross(columns) - 4, height - 4);
            if (s > best.scale * 1.001) best = { place: 'beside', columns, rows, scale: s };
        }
        // With room for the rounding of the cells' height to whole device pixels.
        const screenHeight = ROWS * 1.1641 * best.scale + 12;
        const room = best.place === 'below' ? height - screenHeight : height;
        const keyHeight = Math.max(KEY_PX, Math.min(KEY_MAX_PX, Math.floor((room - KEY_GAP) / best.rows - KEY_GAP)));
        stageEl.className = best.place;
        // Under the screen the keys follow it at once (see page.css).
        areaEl.style.flex = best.place === 'below' ? 'none' : '';
        areaEl.style.height = best.place === 'below' ? `${Math.ceil(screenHeight)}px` : '';
        keysEl.style.setProperty('--key-cols', String(best.columns));
        keysEl.style.setProperty('--key-rows', String(best.rows));
        keysEl.style.setProperty('--key-h', `${keyHeight}px`);
        keysEl.classList.add('placed');
    }
    function fitToWindow() {
        const touch = document.documentElement.classList.contains('touch');
        if (touch) layOutKeys();
        else stageEl.className = '';
        const margin = touch ? 4 : 16;
        const width = areaEl.clientWidth - margin;
        const height = areaEl.clientHeight - margin;
        const key = `${width}x${height}@${devicePixelRatio}`;
        if (key !== fitted) {
            fitted = key;
            const readable = screenGrid.fit(width, height);
            screenEl.hidden = !readable;
            tooSmallEl.hidden = readable;
        }
        screenGrid.snap();
    }
    let fitQueued = false;
    function queueFit() {
        if (fitQueued) return;
        fitQueued = true;
        requestAnimationFrame(() => { fitQueued = false; fitToWindow(); });
    }
    addEventListener('resize', queueFit);
    // A zoom changes the device pixel ratio; the page's own parts above or beside the screen
    // change its place.
    (function watchRatio() {
        matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
            queueFit();
            watchRatio();
        }, { once: true });
    })();
    for (const id of ['hint', 'storage-warning', 'controls']) new ResizeObserver(queueFit).observe(document.getElementById(id));
    const touchKeys = parabolaris_touch.create(keysEl, code => giveKey(code), queueFit);
    fitToWindow();
    screenEl.focus();

    // --- keys: the DOS key stream; an extended key is 256 + its scan code ---
    // Only the keys that the program reads; every other key (F5, F11, F12, Tab, and all
    // that come with Ctrl, Alt or Meta) stays the browser's.
    const EXTENDED = {
        F1: 59, Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79, ArrowDown: 80,
        PageDown: 81, Insert: 82, Delete: 83,
    };
    const CONTROL = { Enter: 13, Backspace: 8, Escape: 27 };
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
        hinted = false;
    }

    // The keys the next read takes, for the on-screen keys; a read without this takes any key.
    let hinted = false;
    function expectKeys(allowed, extended) {
        hinted = true;
        touchKeys.expect(allowed, extended);
    }
    // Called with every key the program is given, by the touch keys too.
    function giveKey(code) {
        startAudio();
        if (state.ended) return;
        if (keyWaiter) {
            const resolve = keyWaiter;
            keyWaiter = null;
            state.blocked = false;
            delivered();
            resolve(code);
        } else if (keys.length < MAX_QUEUED) {
            keys.push(code);
        }
    }

    function keyCode(e) {
        // With a modifier an arrow or a function key is the browser's (Alt-Left, Ctrl-PageDown).
        if (e.key in EXTENDED) return e.ctrlKey || e.altKey || e.metaKey || e.shiftKey ? undefined : 256 + EXTENDED[e.key];
        if (e.key in CONTROL) return e.ctrlKey || e.altKey || e.metaKey ? undefined : CONTROL[e.key];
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
        if (code === null) {
            startAudio();
            return;
        }
        giveKey(code);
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
        if (!hinted) touchKeys.expect(null, true);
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
        const printoutEl = document.getElementById('printout');
        printoutEl.textContent = text;
        printoutEl.classList.remove('placeholder');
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
    // Beside the grid and kept there: the first screen clears the note line, not this.
    function storageFailed() {
        if (!storageOk) return;
        storageOk = false;
        const warning = document.getElementById('storage-warning');
        warning.textContent = 'De lijst van beste spelers kan in deze browser niet worden bewaard: ' +
                              'hij is weg zodra deze pagina sluit.';
        warning.hidden = false;
        fitToWindow();
    }
    function syncStorage(populate) {
        return new Promise(resolve => {
            try {
                Module.FS.syncfs(populate, err => {
                    if (err) storageFailed();
                    resolve();
                });
            } catch (e) {
                storageFailed();
                resolve();
            }
        });
    }
    // Writes that the program made go to IndexedDB before it waits for the next key.
    function saveStorageIfChanged() {
        // Nothing goes back before the stored files have come in: that would erase them.
        if (!storageIn) return saving;
        let print;
        try { print = storagePrint(); } catch (e) { return saving; }
        if (print === savedPrint) return saving;
        savedPrint = print;
        saving = saving.then(() => syncStorage(false));
        return saving;
    }
    // The folder is mounted before the program starts, and filled from IndexedDB while it
    // draws its first screen; it waits for that before its first key (storageLoaded).
    let storageIn = false;
    let loading = Promise.resolve();
    function mountStorage() {
        const FS = Module.FS;
        FS.mkdirTree(STORAGE_DIR);
        FS.mount(Module.IDBFS, {}, STORAGE_DIR);
        FS.chdir(STORAGE_DIR);
        loading = opening.then(db => {
            if (db && Module.IDBFS.dbs && !Module.IDBFS.dbs[STORAGE_DIR]) Module.IDBFS.dbs[STORAGE_DIR] = db;
            return syncStorage(true);
        }).then(() => {
            try { savedPrint = storagePrint(); } catch (e) { /* an empty folder */ }
            storageIn = true;
        });
        saving = loading;
    }
    function storageLoaded() { return loading; }

    // One file as IndexedDB has it now, put in the program's folder if another tab changed
    // it; the same node keeps its contents, so a descriptor open on it reads the new bytes.
    function reloadFile(path) {
        const IDBFS = Module.IDBFS;
        return new Promise(resolve => {
            if (!storageOk) { resolve(); return; }
            try {
                IDBFS.getDB(STORAGE_DIR, (err, db) => {
                    if (err) { resolve(); return; }
                    const store = db.transaction([IDBFS.DB_STORE_NAME], 'readonly').objectStore(IDBFS.DB_STORE_NAME);
                    IDBFS.loadRemoteEntry(store, path, (error, entry) => {
                        let local = null;
                        try { local = Module.FS.stat(path); } catch (e) { /* not here yet */ }
                        if (error || !entry || !Module.FS.isFile(entry.mode) ||
                            (local && local.mtime.getTime() === entry.timestamp.getTime())) {
                            resolve();
                            return;
                        }
                        IDBFS.storeLocalEntry(path, entry, () => resolve());
                    });
                });
            } catch (e) {
                resolve();
            }
        });
    }

    // Record locks of the program's files, one at a time across all tabs of this browser
    // (Web Locks), as the terminal version locks the file. Under the lock the file is read
    // again, and before an update's lock goes the new list is in IndexedDB: two tabs that
    // end a game together both keep their entries. Without Web Locks (an old browser, a page
    // not served over HTTPS) the read and the write still happen at the lock's edges.
    const LOCK_WAIT_MS = 3100;  // past the program's own wait, so it gives up at once
    const locks = new Map();    // descriptor -> { release, exclusive }
    function lockName(path) { return 'parabolaris:' + path; }
    function requestLock(name, exclusive) {
        if (!navigator.locks) return Promise.resolve(() => {});
        return new Promise(resolve => {
            const timeout = new AbortController();
            const timer = setTimeout(() => timeout.abort(), LOCK_WAIT_MS);
            navigator.locks.request(name, { mode: exclusive ? 'exclusive' : 'shared', signal: timeout.signal },
                () => {
                    clearTimeout(timer);
                    return new Promise(release => resolve(release));
                }).catch(error => {
                    clearTimeout(timer);
                    // Busy past the wait: the other tab keeps it. Refused (a sandboxed frame has no
                    // locks): there is no other tab of this page to wait for.
                    resolve(timeout.signal.aborted ? null : () => {});
                });
        });
    }
    // 0: locked; 1: another tab holds it.
    async function lockFile(fd, exclusive) {
        const stream = Module.FS.getStream(fd);
        if (!stream) return 1;
        if (locks.has(fd)) unlockFile(fd);
        const release = await requestLock(lockName(stream.path), exclusive);
        if (!release) return 1;
        locks.set(fd, { release, exclusive });
        await reloadFile(stream.path);
        return 0;
    }
    // Returns at once (a descriptor may close while an exception unwinds, where the program
    // cannot wait); the lock goes once an update is in IndexedDB, so the next tab reads it.
    function unlockFile(fd) {
        const held = locks.get(fd);
        if (!held) return;
        locks.delete(fd);
        if (held.exclusive) saveStorageIfChanged().then(held.release, held.release);
        else held.release();
    }
    // The page's own changes of the list (Laden, Terugzetten) take the same lock.
    async function withListLock(change) {
        const release = await requestLock(lockName(STORAGE_DIR + '/' + LIST_FILE), true);
        if (!release) return false;
        try {
            change();
            await saveStorageIfChanged();
        } finally {
            release();
        }
        return true;
    }
    // The whole file at once, beside the old one and then in its place, as the program does.
    function replaceList(bytes) {
        return withListLock(() => {
            const FS = Module.FS;
            const temporary = STORAGE_DIR + '/' + LIST_FILE + '.nieuw';
            FS.writeFile(temporary, bytes);
            FS.rename(temporary, STORAGE_DIR + '/' + LIST_FILE);
        });
    }
    function listBytes() {
        try { return Module.FS.readFile(STORAGE_DIR + '/' + LIST_FILE); } catch (e) { return null; }
    }

    function note(text) { noteEl.textContent = text; }

    function ended(code, report) {
        state.ended = { code, report };
        cursorEl.hidden = true;
        touchKeys.stop();
        updateBlink();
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
        if (!await replaceList(bytes)) { note('De lijst is nu in gebruik in een ander tabblad; probeer het zo opnieuw.'); return; }
        note(`De lijst van beste spelers is geladen uit ${file.name}.`);
    });
    document.getElementById('reset').addEventListener('click', async e => {
        afterClick(e.currentTarget);
        if (!defaultList) return;
        if (!confirm('De lijst van beste spelers wissen en de standaardlijst terugzetten?')) return;
        if (!await replaceList(defaultList)) { note('De lijst is nu in gebruik in een ander tabblad; probeer het zo opnieuw.'); return; }
        note('De standaardlijst van beste spelers is teruggezet.');
    });
    document.getElementById('restart').addEventListener('click', () => location.reload());

    // The whole page on the screen; the browser's own Esc (or F11) makes it small again.
    const fullscreenButton = document.getElementById('fullscreen');
    fullscreenButton.hidden = !document.fullscreenEnabled;
    fullscreenButton.addEventListener('click', e => {
        afterClick(e.currentTarget);
        if (document.fullscreenElement) document.exitFullscreen();
        else document.documentElement.requestFullscreen().catch(() => {});
        screenEl.focus();
    });

    // A game or a derivation under way is lost with the page: the browser asks first.
    let workUnderWay = false;
    function setWorkUnderWay(underWay) { workUnderWay = underWay; }
    addEventListener('beforeunload', e => {
        if (!workUnderWay || failed || state.ended) return;
        e.preventDefault();
        e.returnValue = '';
    });

    // Offline use: the service worker keeps this build's files (see sw.js); registered once
    // the program has shown its first screen, so that a build that does not start is never kept.
    let workerRegistered = false;
    function registerWorker() {
        if (workerRegistered || !('serviceWorker' in navigator) || location.protocol === 'file:') return;
        workerRegistered = true;
        try {
            const hadWorker = Boolean(navigator.serviceWorker.controller);
            navigator.serviceWorker.register('sw.js').catch(() => {});
            // A new build took over: before the first key the page starts again on its files.
            navigator.serviceWorker.addEventListener('controllerchange', () => {
                if (hadWorker && state.consumed === 0 && !failed) location.reload();
            });
        } catch (e) {
            // A frame without an origin of its own has no service workers: online only.
        }
    }

    // --- loading the program, and every way that can fail: one Dutch line, and the restart
    // button where trying again can help ---
    function fail(text, restartHelps) {
        if (failed) return;
        failed = true;
        state.failed = text;
        keyWaiter = null;
        cursorEl.hidden = true;
        touchKeys.stop();
        note(text);
        noteEl.classList.add('failure');
        // Over the screen too, where the progress stood (read out once: from the note).
        if (state.presents === 0) {
            loadingTextEl.textContent = text;
            loadingEl.classList.add('failure');
            loadingEl.setAttribute('aria-hidden', 'true');
        }
        document.getElementById('restart').hidden = !restartHelps;
    }
    const LOAD_FAILED = 'Parabolaris kon niet worden geladen: ';
    function loadProgram() {
        if (location.protocol === 'file:') {
            fail('Parabolaris werkt niet als bestand op deze computer: zet de map op een webserver en open ' +
                 'het adres daarvan (bijvoorbeeld met scripts/web.sh).', false);
            return;
        }
        if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
            fail('Deze browser is te oud voor Parabolaris (of WebAssembly staat uit): gebruik een recente ' +
                 'Firefox, Chrome, Edge of Safari.', false);
            return;
        }
        // load.js has started the program; it waits for the page's half.
        downloads.pageReady({
            preRun: mountStorage,
            // The program's turn starts now, not when the page was read: else its first test of
            // whether to yield would hand the page a turn before anything was drawn.
            onRuntimeInitialized: () => {
                performance.mark('parabolaris-program');
                lastYield = programMs = performance.now();
            },
            instantiateFailed,
            abort: () => programFault(),
            scriptFailed: () => fail(LOAD_FAILED + 'het bestand parabolaris.js ontbreekt of de verbinding viel weg.', true),
        });
    }

    // The program could not be made from the compile load.js started: why, as far as can be told.
    function instantiateFailed(error) {
        if (error && error.parabolarisMissing && self.origin === 'null') {
            // A sandboxed frame has no origin of its own: the server must allow it the file.
            fail(LOAD_FAILED + 'deze pagina staat in een afgeschermd kader (iframe) van een andere site. ' +
                 'Open Parabolaris op zijn eigen adres.', false);
        } else if (error && error.parabolarisMissing) {
            fail(LOAD_FAILED + 'het bestand parabolaris.wasm ontbreekt of de verbinding viel weg.', true);
        } else if (error instanceof WebAssembly.CompileError && /eval|CSP|Content Security/i.test(String(error.message))) {
            fail('Deze pagina mag geen WebAssembly uitvoeren (een beveiligingsinstelling van de browser of ' +
                 'de school blokkeert het): vraag de beheerder om WebAssembly toe te staan.', false);
        } else {
            fail(LOAD_FAILED + 'het bestand parabolaris.wasm is beschadigd of onvolledig.', true);
        }
    }

    // An exception in the program (or in the page while it runs it) stops it for good: the
    // screen would otherwise stand still with every key lost.
    function programFault() {
        fail('Parabolaris is vastgelopen door een fout in het programma' +
             (storageOk ? '; de lijst van beste spelers is bewaard.' : '.') + ' Start het opnieuw.', true);
        saveStorageIfChanged();
    }
    addEventListener('error', e => {
        // A file that did not load is handled where it is loaded.
        if (e.target !== window) return;
        programFault();
    }, true);
    addEventListener('unhandledrejection', () => programFault());

    // After the page's other scripts (the class mode), which the program may call at once: the
    // deferred scripts have all run when the document's content is loaded.
    if (document.readyState === 'complete') loadProgram();
    else document.addEventListener('DOMContentLoaded', loadProgram);

    return {
        present, waitKey, takeKey, keyWaiting, expectKeys, shouldYield, yieldToPage, sleep, speaker, bell, now,
        printerWrite, printerEndJob, setGlyphs, setDefaultList, storageLoaded, ended, lockFile, unlockFile,
        holdsLock: fd => locks.has(fd), giveKey, workUnderWay: setWorkUnderWay,
        // For the tests and the benchmark.
        state, grid, toneLog, schedule, printouts, listBytes, audioState: () => audio && audio.state,
        bells: () => bells, saved: () => saving,
    };
})();

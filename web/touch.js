// SPDX-License-Identifier: GPL-3.0-or-later
// On-screen keys for a touch device: the keys the program's prompt takes, beside or under the
// screen, and a letter keyboard that opens when the program asks for a name. A tap goes into the
// same key stream as the keyboard (DOS codes: the character, or 256 + the scan code).
'use strict';

window.parabolaris_touch = (() => {
    const EXT = 256;
    const SCAN = { F1: 59, Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79,
                   ArrowDown: 80, PageDown: 81 };
    const ch = c => c.charCodeAt(0);

    // label: what the key shows; name: what a screen reader calls it, which starts with what it
    // shows where that is a word (a symbol is named in words); width: 1, or 2 for a wide key.
    // The keys flow into as many columns as the room allows (page.js: --key-cols).
    const key = (label, name, code, width = 1) => ({ label, name, code, width });
    const digits = [...'1234567890'].map(d => key(d, d, ch(d)));
    const PAD = [
        ...digits,
        key('−', 'min', ch('-')), key(',', 'komma', ch(',')), key('J', 'J', ch('J')), key('N', 'N', ch('N')),
        key('⌫', 'wissen', 8), key('Enter', 'Enter', 13, 2), key('ABC', 'ABC, letters', 'letters'),
        key('Esc', 'Esc', 27), key('F1', 'F1, hulp', EXT + SCAN.F1),
        key('PgUp', 'PgUp, bladzijde terug', EXT + SCAN.PageUp), key('PgDn', 'PgDn, bladzijde verder', EXT + SCAN.PageDown),
        key('Home', 'Home, begin', EXT + SCAN.Home), key('End', 'End, einde', EXT + SCAN.End),
        key('←', 'pijl links', EXT + SCAN.ArrowLeft), key('↑', 'pijl omhoog', EXT + SCAN.ArrowUp),
        key('↓', 'pijl omlaag', EXT + SCAN.ArrowDown), key('→', 'pijl rechts', EXT + SCAN.ArrowRight),
    ];
    const letterRow = letters => [...letters].map(l => key(l, l, ch(l)));
    const LETTERS = [
        ...letterRow('QWERTYUIOP'), ...letterRow('ASDFGHJKL'), key('⇧', 'hoofdletter', 'shift'),
        ...letterRow('ZXCVBNM'), key('⌫', 'wissen', 8), key('123', '123, cijfers', 'digits'), key('Esc', 'Esc', 27),
        key('spatie', 'spatie', ch(' '), 2), key('Enter', 'Enter', 13, 2),
    ];

    // How many rows a board takes in `columns` columns, packed as the page's grid packs them
    // (each key in the first place it fits).
    function rowsOf(board, columns) {
        const taken = [];
        for (const k of board) {
            for (let at = 0; ; ++at) {
                const row = Math.floor(at / columns);
                const col = at % columns;
                if (col + k.width > columns) continue;
                let free = true;
                for (let c = col; c < col + k.width; ++c) if (taken[row * columns + c]) free = false;
                if (!free) continue;
                for (let c = col; c < col + k.width; ++c) taken[row * columns + c] = true;
                break;
            }
        }
        return Math.ceil(taken.length / columns);
    }

    function isTouchDevice() {
        return matchMedia('(any-pointer: coarse)').matches || navigator.maxTouchPoints > 0;
    }

    // keysEl: the element to fill; feed(code): one key into the program's key stream;
    // changed(): the keys' height changed (the screen fits itself again).
    function create(keysEl, feed, changed) {
        let board = 'pad';
        let shift = false;
        let allowed = null;      // the prompt's codes, null for a read of any key
        let extended = false;
        let nameAsked = false;
        // Until the program asks for its first key, and after it stopped, no key is of use.
        let live = false;

        function takes(code) {
            if (!live) return false;
            if (code === 27) return true;  // Esc always ends a dialogue or is its key
            if (allowed === null) return true;
            const inSet = c => (allowed[c >> 3] >> (c & 7)) & 1;
            if (code >= EXT) return extended && inSet(code - EXT) === 1;
            return inSet(code) === 1;
        }

        function letterCode(k) {
            const upper = k.code;
            return shift ? upper : upper + 32;
        }

        function codeOf(k) {
            if (typeof k.code !== 'number') return null;
            // A letter of the keyboard: as the shift key says, or whichever case the prompt takes.
            if (board === 'letters' && k.code >= 65 && k.code <= 90) return letterCode(k);
            if (board === 'pad' && (k.code === ch('J') || k.code === ch('N')) && !takes(k.code) &&
                takes(k.code + 32)) return k.code + 32;
            if (k.code === ch(',') && !takes(k.code) && takes(ch('.'))) return ch('.');
            return k.code;
        }

        function render() {
            const keys = board === 'letters' ? LETTERS : PAD;
            keysEl.replaceChildren(...keys.map(k => {
                const button = document.createElement('button');
                button.type = 'button';
                button.tabIndex = -1;
                if (k.width === 2) button.className = 'wide';
                const label = k.code === 'shift' ? k.label :
                    board === 'letters' && typeof k.code === 'number' && k.code >= 65 && k.code <= 90 && !shift
                        ? k.label.toLowerCase() : k.label;
                button.textContent = label;
                if (k.name !== k.label) button.setAttribute('aria-label', k.name.replace(k.label, label));
                const code = codeOf(k);
                if (code !== null) {
                    button.dataset.code = String(code);
                    button.disabled = !takes(code);
                } else {
                    button.dataset.action = k.code;
                    button.disabled = !live;
                    if (k.code === 'shift') button.setAttribute('aria-pressed', String(shift));
                }
                return button;
            }));
        }

        // Taps keep the focus where it is (the screen keeps the keyboard's keys).
        keysEl.addEventListener('pointerdown', e => e.preventDefault());
        keysEl.addEventListener('click', e => {
            const button = e.target.closest('button');
            if (!button || button.disabled) return;
            const action = button.dataset.action;
            if (action === 'letters' || action === 'digits') {
                board = action === 'letters' ? 'letters' : 'pad';
                render();
                changed();
                return;
            }
            if (action === 'shift') {
                shift = !shift;
                render();
                return;
            }
            const code = Number(button.dataset.code);
            feed(code);
            if (shift && board === 'letters' && code >= 65 && code <= 90) {
                shift = false;
                render();
            }
        });

        // The hint above the screen says how to type, by the class (see page.css).
        function show(on) {
            keysEl.hidden = !on;
            document.documentElement.classList.toggle('touch', on);
            changed();
        }

        // A touch anywhere also counts: a laptop with a touch screen reports a mouse first.
        addEventListener('touchstart', () => { if (keysEl.hidden) show(true); }, { passive: true, once: true });
        show(isTouchDevice());
        render();

        return {
            // The rows the larger board takes in `columns` columns (page.js keeps room for it).
            rows: columns => Math.max(rowsOf(PAD, columns), rowsOf(LETTERS, columns)),
            shown: () => !keysEl.hidden,
            // The program stopped or never came: every key switched off.
            stop() {
                live = false;
                render();
            },
            // What the program's next read takes (see expectKeys in page.js); null: any key.
            expect(codes, withExtended) {
                live = true;
                allowed = codes;
                extended = withExtended;
                // A name: the letters and digits and nothing else but the editing keys.
                const asksName = codes !== null && takes(ch('A')) && takes(ch('z')) && takes(ch('0')) &&
                    !takes(ch('-'));
                const opened = asksName && !nameAsked;
                nameAsked = asksName;
                if (opened) {
                    shift = true;
                    board = 'letters';
                } else if (!asksName && board === 'letters' && codes !== null && !takes(ch('A'))) {
                    board = 'pad';
                }
                if (!keysEl.hidden) {
                    render();
                    changed();
                }
            },
        };
    }

    return { create };
})();

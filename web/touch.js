// SPDX-License-Identifier: GPL-3.0-or-later
// On-screen keys for a touch device: the keys the program's prompt takes, under the screen,
// and a letter keyboard that opens when the program asks for a name. A tap goes into the
// same key stream as the keyboard (DOS codes: the character, or 256 + the scan code).
'use strict';

window.parabolaris_touch = (() => {
    const EXT = 256;
    const SCAN = { F1: 59, Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79,
                   ArrowDown: 80, PageDown: 81 };
    const ch = c => c.charCodeAt(0);

    // [label, what a screen reader calls it, code, the code the prompt must take (for a
    // scan code: with extended keys), width in key units]
    const key = (label, name, code, width = 1) => ({ label, name, code, width });
    const digits = [...'1234567890'].map(d => key(d, d, ch(d)));
    const PAD = [
        digits,
        [key('−', 'min', ch('-')), key(',', 'komma', ch(',')), key('J', 'J', ch('J')), key('N', 'N', ch('N')),
         key('⌫', 'Backspace', 8, 2), key('Enter', 'Enter', 13, 2), key('ABC', 'letters', 'letters', 2)],
        [key('Esc', 'Esc', 27, 2), key('F1', 'F1', EXT + SCAN.F1, 2), key('PgUp', 'Page Up', EXT + SCAN.PageUp, 2),
         key('PgDn', 'Page Down', EXT + SCAN.PageDown, 2), key('Home', 'Home', EXT + SCAN.Home, 2)],
        [key('←', 'pijl links', EXT + SCAN.ArrowLeft, 2), key('↑', 'pijl omhoog', EXT + SCAN.ArrowUp, 2),
         key('↓', 'pijl omlaag', EXT + SCAN.ArrowDown, 2), key('→', 'pijl rechts', EXT + SCAN.ArrowRight, 2),
         key('End', 'End', EXT + SCAN.End, 2)],
    ];
    const letterRow = letters => [...letters].map(l => key(l, l, ch(l)));
    const LETTERS = [
        letterRow('QWERTYUIOP'),
        letterRow('ASDFGHJKL'),
        [key('⇧', 'hoofdletter', 'shift', 1.5), ...letterRow('ZXCVBNM'), key('⌫', 'Backspace', 8, 1.5)],
        [key('123', 'cijfers', 'digits', 2), key('spatie', 'spatie', ch(' '), 4), key('Enter', 'Enter', 13, 2),
         key('Esc', 'Esc', 27, 2)],
    ];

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

        function takes(code) {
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
            const rows = board === 'letters' ? LETTERS : PAD;
            keysEl.replaceChildren(...rows.map(row => {
                const line = document.createElement('div');
                line.className = 'key-row';
                for (const k of row) {
                    const button = document.createElement('button');
                    button.type = 'button';
                    button.tabIndex = -1;
                    button.style.flexGrow = String(k.width);
                    const label = k.code === 'shift' ? k.label :
                        board === 'letters' && typeof k.code === 'number' && k.code >= 65 && k.code <= 90 && !shift
                            ? k.label.toLowerCase() : k.label;
                    button.textContent = label;
                    button.setAttribute('aria-label', k.name);
                    const code = codeOf(k);
                    if (code !== null) {
                        button.dataset.code = String(code);
                        button.disabled = !takes(code);
                    } else {
                        button.dataset.action = k.code;
                        if (k.code === 'shift') button.setAttribute('aria-pressed', String(shift));
                    }
                    line.appendChild(button);
                }
                return line;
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

        // The hint under the title says how to type: with the keyboard, or on these keys.
        const hintEl = document.getElementById('hint');
        const keyboardHint = hintEl.textContent;
        const TOUCH_HINT = 'Tik op de toetsen bij het scherm; het geluid begint bij de eerste tik.';
        function show(on) {
            keysEl.hidden = !on;
            document.documentElement.classList.toggle('touch', on);
            hintEl.textContent = on ? TOUCH_HINT : keyboardHint;
            changed();
        }

        // A touch anywhere also counts: a laptop with a touch screen reports a mouse first.
        addEventListener('touchstart', () => { if (keysEl.hidden) show(true); }, { passive: true, once: true });
        show(isTouchDevice());
        render();

        return {
            // What the program's next read takes (see expectKeys in page.js); null: any key.
            expect(codes, withExtended) {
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

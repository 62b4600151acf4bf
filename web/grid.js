// SPDX-License-Identifier: GPL-3.0-or-later
// The 80 x 25 text screen on two canvases sized in device pixels: every cell a whole number
// of device pixels at every pixel ratio and zoom, so backgrounds have no seams. Line drawing,
// shade and block characters are drawn as rectangles that reach the cell edges, so frames
// join as on the VGA screen; text glyphs are the font's. Blinking cells draw their
// foreground on a second canvas whose visibility a CSS animation toggles, so blinking costs
// no script. The text is mirrored for screen readers in reading order (see readScreen).
'use strict';

window.parabolaris_grid = (() => {
    const COLS = 80;
    const ROWS = 25;
    // The font's advance and line height in em, and its ascent (the baseline from the top).
    const CW_EM = 0.60205;
    const CH_EM = 1.1641;
    const ASCENT_EM = 0.9282;
    const FONT = '"Parabolaris Mono", monospace';
    // Smaller than this (CSS pixels of font size) a cell is not readable.
    const MIN_READABLE_FONT = 6;
    const PALETTE = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
                     '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];

    // Box drawing characters 179-218 as their arms: up, down, left, right; 1 single, 2 double.
    const BOX = {
        179: [1, 1, 0, 0], 180: [1, 1, 1, 0], 181: [1, 1, 2, 0], 182: [2, 2, 1, 0], 183: [0, 2, 1, 0],
        184: [0, 1, 2, 0], 185: [2, 2, 2, 0], 186: [2, 2, 0, 0], 187: [0, 2, 2, 0], 188: [2, 0, 2, 0],
        189: [2, 0, 1, 0], 190: [1, 0, 2, 0], 191: [0, 1, 1, 0], 192: [1, 0, 0, 1], 193: [1, 0, 1, 1],
        194: [0, 1, 1, 1], 195: [1, 1, 0, 1], 196: [0, 0, 1, 1], 197: [1, 1, 1, 1], 198: [1, 1, 0, 2],
        199: [2, 2, 0, 1], 200: [2, 0, 0, 2], 201: [0, 2, 0, 2], 202: [2, 0, 2, 2], 203: [0, 2, 2, 2],
        204: [2, 2, 0, 2], 205: [0, 0, 2, 2], 206: [2, 2, 2, 2], 207: [1, 0, 2, 2], 208: [2, 0, 1, 1],
        209: [0, 1, 2, 2], 210: [0, 2, 1, 1], 211: [2, 0, 0, 1], 212: [1, 0, 0, 2], 213: [0, 1, 0, 2],
        214: [0, 2, 0, 1], 215: [2, 2, 1, 1], 216: [1, 1, 2, 2], 217: [1, 0, 1, 0], 218: [0, 1, 0, 1],
    };
    // Shades: which of the four pixels of a 2 x 2 tile are lit, as on the VGA font.
    const SHADES = { 176: [1, 0, 0, 0], 177: [1, 0, 0, 1], 178: [0, 1, 1, 1] };
    // Not read out: blanks, frames, shades, blocks and the backdrop's dots.
    const SILENT = new Set([0, 32, 255, 250, ...Object.keys(BOX).map(Number), 176, 177, 178, 219, 220, 221, 222, 223]);

    // The stroke bands along one axis of a cell of `size` pixels with strokes of `t` pixels:
    // a single line on [s, s + t), a double one on [s - t, s) and [s + t, s + 2t).
    function bands(size, t) {
        const s = Math.floor((size - t) / 2);
        return { s, a: s - t, b: s + t, t, size };
    }

    // One arm of a box character (type 1 single, 2 double), from the cell edge to where it
    // meets the crossing arms (crossBefore: up or left, crossAfter: down or right): for each
    // of its strokes, [place across, from, to) along the arm's axis. `side` is the edge the
    // arm starts at: 0 the top or left, 1 the bottom or right.
    function armStrokes(type, side, across, along, crossBefore, crossAfter) {
        const cross = Math.max(crossBefore, crossAfter);
        const both = crossBefore > 0 && crossAfter > 0;
        const strokes = [];
        // Where the arm ends, given which crossing stroke it runs to.
        const toStroke = pos => side === 0 ? pos + along.t : pos;
        const edge = side === 0 ? 0 : along.size;
        const spans = end => side === 0 ? [edge, end] : [end, edge];
        if (type === 1) {
            let end;
            if (cross === 2) {
                // Into a double crossing: the nearer stroke when it runs on, else the farther.
                const near = side === 0 ? along.a : along.b;
                const far = side === 0 ? along.b : along.a;
                end = toStroke(both ? near : far);
            } else {
                end = toStroke(along.s);
            }
            strokes.push([across.s, ...spans(end)]);
        } else {
            for (const [pos, crossingHere] of [[across.a, crossBefore], [across.b, crossAfter]]) {
                let end;
                if (cross === 2) {
                    // A stroke on the side where a double crossing arm leaves stops at its near
                    // stroke; otherwise it turns the corner at the far one.
                    const near = side === 0 ? along.a : along.b;
                    const far = side === 0 ? along.b : along.a;
                    end = toStroke(crossingHere === 2 ? near : far);
                } else {
                    end = toStroke(along.s);
                }
                strokes.push([pos, ...spans(end)]);
            }
        }
        return strokes;
    }

    function create(screenEl) {
        const base = document.createElement('canvas');
        const blink = document.createElement('canvas');
        base.className = 'grid-layer';
        blink.className = 'grid-layer blink-layer';
        for (const canvas of [base, blink]) {
            canvas.setAttribute('aria-hidden', 'true');
            screenEl.insertBefore(canvas, screenEl.firstChild);
        }
        screenEl.insertBefore(base, blink);
        const baseCtx = base.getContext('2d', { alpha: false });
        const blinkCtx = blink.getContext('2d');

        let cells = new Uint8Array(COLS * ROWS * 2);
        // Until the first cells come, the canvases stay as made (black): a canvas drawn on
        // costs every frame the browser paints before the program's first screen.
        let drawn = false;
        let glyphs = [];
        let cw = 8;
        let ch = 16;
        let fontPx = cw / CW_EM;
        let baseline = 13;
        let h = bands(ch, 1);
        let v = bands(cw, 1);
        let patterns = new Map();

        function shadePattern(code, colour) {
            const key = code + colour;
            let pattern = patterns.get(key);
            if (!pattern) {
                const dot = h.t;
                const tile = document.createElement('canvas');
                tile.width = tile.height = 2 * dot;
                const tileCtx = tile.getContext('2d');
                tileCtx.fillStyle = colour;
                SHADES[code].forEach((lit, i) => {
                    if (lit) tileCtx.fillRect((i & 1) * dot, (i >> 1) * dot, dot, dot);
                });
                pattern = baseCtx.createPattern(tile, 'repeat');
                patterns.set(key, pattern);
            }
            return pattern;
        }

        // The foreground of a character that shows (see `shows`).
        function drawForeground(ctx, code, colour, x, y) {
            const box = BOX[code];
            if (box) {
                const [up, down, left, right] = box;
                ctx.fillStyle = colour;
                // Vertical arms: strokes across the width (v), along the height (h).
                if (up) for (const [px, from, to] of armStrokes(up, 0, v, h, left, right)) ctx.fillRect(x + px, y + from, v.t, to - from);
                if (down) for (const [px, from, to] of armStrokes(down, 1, v, h, left, right)) ctx.fillRect(x + px, y + from, v.t, to - from);
                if (left) for (const [py, from, to] of armStrokes(left, 0, h, v, up, down)) ctx.fillRect(x + from, y + py, to - from, h.t);
                if (right) for (const [py, from, to] of armStrokes(right, 1, h, v, up, down)) ctx.fillRect(x + from, y + py, to - from, h.t);
                return;
            }
            if (SHADES[code]) {
                // The dots start at the cell's corner, as in a character of the VGA font.
                const pattern = shadePattern(code, colour);
                pattern.setTransform(new DOMMatrix([1, 0, 0, 1, x, y]));
                ctx.fillStyle = pattern;
                ctx.fillRect(x, y, cw, ch);
                return;
            }
            const halfW = Math.floor(cw / 2);
            const halfH = Math.floor(ch / 2);
            const block = { 219: [0, 0, cw, ch], 220: [0, halfH, cw, ch - halfH], 221: [0, 0, halfW, ch],
                            222: [halfW, 0, cw - halfW, ch], 223: [0, 0, cw, halfH] }[code];
            ctx.fillStyle = colour;
            if (block) {
                ctx.fillRect(x + block[0], y + block[1], block[2], block[3]);
                return;
            }
            // A glyph stays inside its cell, so a cell drawn again leaves no trace in its neighbours.
            ctx.save();
            ctx.beginPath();
            ctx.rect(x, y, cw, ch);
            ctx.clip();
            ctx.fillText(glyphs[code] || '', x, y + baseline);
            ctx.restore();
        }

        // Each look (character and colour) is drawn once into a cell of an atlas and copied from
        // there: a copy is a fraction of a clipped fillText, and the first screen alone has a
        // couple of thousand cells. The atlas is started again when the cells or the font change.
        const ATLAS_COLS = 32;
        const ATLAS_ROWS = 16;
        let atlases = [];
        let looks = new Map();
        function resetAtlas() {
            atlases = [];
            looks = new Map();
        }
        function look(code, colour) {
            const key = code * 16 + colour;
            let slot = looks.get(key);
            if (slot) return slot;
            const index = looks.size % (ATLAS_COLS * ATLAS_ROWS);
            if (index === 0) {
                const page = document.createElement('canvas');
                page.width = ATLAS_COLS * cw;
                page.height = ATLAS_ROWS * ch;
                const pageCtx = page.getContext('2d');
                pageCtx.font = `${fontPx}px ${FONT}`;
                pageCtx.textBaseline = 'alphabetic';
                atlases.push({ canvas: page, ctx: pageCtx });
            }
            const page = atlases[atlases.length - 1];
            slot = { canvas: page.canvas, x: (index % ATLAS_COLS) * cw, y: Math.floor(index / ATLAS_COLS) * ch };
            drawForeground(page.ctx, code, PALETTE[colour], slot.x, slot.y);
            looks.set(key, slot);
            return slot;
        }
        const shows = code => code !== 0 && code !== 32 && code !== 255;

        // Which cells have a foreground on the blink layer, so that others need no clearing there.
        const onBlinkLayer = new Uint8Array(COLS * ROWS);
        // Whether anything was drawn on the blink layer: a canvas never drawn on has no pixels
        // yet, and a clear would make the browser allocate and wipe them (the first screen's cost).
        let blinkUsed = false;
        // The foregrounds of the cells `list` (indexes; all cells when null): the missing looks
        // into the atlas first, then the copies, since a copy from a canvas just drawn on makes
        // the browser take a snapshot of it.
        function drawForegrounds(list) {
            const count = list ? list.length : COLS * ROWS;
            const slots = new Array(count);
            for (let n = 0; n < count; ++n) {
                const i = list ? list[n] : n;
                const code = cells[2 * i];
                if (shows(code)) slots[n] = look(code, cells[2 * i + 1] & 15);
            }
            for (let n = 0; n < count; ++n) {
                const slot = slots[n];
                if (!slot) continue;
                const i = list ? list[n] : n;
                const blinks = cells[2 * i + 1] & 128;
                (blinks ? blinkCtx : baseCtx).drawImage(slot.canvas, slot.x, slot.y, cw, ch,
                                                        (i % COLS) * cw, Math.floor(i / COLS) * ch, cw, ch);
                if (blinks) {
                    onBlinkLayer[i] = 1;
                    blinkUsed = true;
                }
            }
        }

        function drawCells(list) {
            for (const i of list) {
                const x = (i % COLS) * cw;
                const y = Math.floor(i / COLS) * ch;
                baseCtx.fillStyle = PALETTE[(cells[2 * i + 1] >> 4) & 7];
                baseCtx.fillRect(x, y, cw, ch);
                if (onBlinkLayer[i]) {
                    blinkCtx.clearRect(x, y, cw, ch);
                    onBlinkLayer[i] = 0;
                }
            }
            drawForegrounds(list);
        }

        function drawAll() {
            if (!drawn) return;
            // Past the cells: the device pixels that the browser's rounding of the box adds.
            baseCtx.fillStyle = PALETTE[0];
            baseCtx.fillRect(0, 0, base.width, base.height);
            if (blinkUsed) {
                blinkCtx.clearRect(0, 0, blink.width, blink.height);
                onBlinkLayer.fill(0);
                blinkUsed = false;
            }
            // The backgrounds a run of one colour at a time, then the foregrounds that show.
            for (let row = 0; row < ROWS; ++row) {
                let col = 0;
                while (col < COLS) {
                    const bg = (cells[2 * (row * COLS + col) + 1] >> 4) & 7;
                    let end = col + 1;
                    while (end < COLS && ((cells[2 * (row * COLS + end) + 1] >> 4) & 7) === bg) ++end;
                    if (bg !== 0) {
                        baseCtx.fillStyle = PALETTE[bg];
                        baseCtx.fillRect(col * cw, row * ch, (end - col) * cw, ch);
                    }
                    col = end;
                }
            }
            drawForegrounds(null);
        }

        // The ratio as p device pixels to q CSS pixels, when both are small (5:4 at 1.25,
        // 3:2 at 1.5): a length of a multiple of p device pixels is also whole CSS pixels.
        function ratioSteps(ratio) {
            for (let q = 1; q <= 10; ++q) {
                const p = Math.round(ratio * q);
                if (Math.abs(ratio * q - p) < 1e-6 && p <= 24) return [p, q];
            }
            return [1, 1 / ratio];
        }
        // The canvas's box for `device` pixels of cells: whole CSS pixels too where the ratio
        // allows it (some browsers round a box in CSS pixels, which would stretch the canvas
        // by a pixel); the few pixels more are the backdrop's.
        function boxPixels(device, ratio) {
            const [p] = ratioSteps(ratio);
            return Math.ceil(device / p) * p;
        }

        // The largest cells of whole device pixels, with the font's proportions, that fit
        // width x height CSS pixels.
        function fit(width, height) {
            const ratio = window.devicePixelRatio || 1;
            const maxW = width * ratio;
            const maxH = height * ratio;
            cw = Math.max(1, Math.floor(maxW / COLS));
            for (;;) {
                ch = Math.max(1, Math.round(cw / CW_EM * CH_EM));
                if (cw === 1 || (boxPixels(COLS * cw, ratio) <= maxW && boxPixels(ROWS * ch, ratio) <= maxH)) break;
                --cw;
            }
            fontPx = cw / CW_EM;
            baseline = Math.round(Math.min(fontPx * ASCENT_EM, ch - 1));
            const t = Math.max(1, Math.floor(cw / 8));
            h = bands(ch, t);
            v = bands(cw, t);
            patterns = new Map();
            resetAtlas();
            const boxW = boxPixels(COLS * cw, ratio);
            const boxH = boxPixels(ROWS * ch, ratio);
            setBacking(boxW, boxH);
            screenEl.style.width = `${boxW / ratio}px`;
            screenEl.style.height = `${boxH / ratio}px`;
            screenEl.style.setProperty('--cw', `${cw / ratio}px`);
            screenEl.style.setProperty('--ch', `${ch / ratio}px`);
            drawAll();
            return fontPx / ratio >= MIN_READABLE_FONT;
        }

        // The canvases get as many pixels as the browser gives their box on the device, so
        // that one canvas pixel is one device pixel even where its rounding differs from ours.
        function setBacking(width, height) {
            for (const canvas of [base, blink]) {
                canvas.width = width;
                canvas.height = height;
            }
        }
        const deviceBox = new ResizeObserver(entries => {
            const box = entries[0].devicePixelContentBoxSize && entries[0].devicePixelContentBoxSize[0];
            if (!box || (box.inlineSize === base.width && box.blockSize === base.height)) return;
            if (box.inlineSize < COLS * cw || box.blockSize < ROWS * ch) return;
            setBacking(box.inlineSize, box.blockSize);
            drawAll();
        });
        try {
            deviceBox.observe(base, { box: 'device-pixel-content-box' });
        } catch (e) { /* a browser without it: the canvas keeps the size it was given */ }

        // Moves the screen a little, so that its corner lies on a device pixel, and where
        // a few CSS pixels make it, on a whole CSS pixel too: some browsers snap a box in CSS
        // pixels, which puts one on a half CSS pixel (at ratio 2) a device pixel off.
        let shift = [0, 0];
        function snap() {
            const ratio = window.devicePixelRatio || 1;
            // Whole CSS pixels that are also whole device pixels, else a device pixel.
            const [, step] = ratioSteps(ratio);
            const r = screenEl.getBoundingClientRect();
            const move = at => Math.round(at / step) * step - at;
            const next = [shift[0] + move(r.left), shift[1] + move(r.top)].map(d => Math.abs(d) < 1e-4 ? 0 : d);
            if (next[0] === shift[0] && next[1] === shift[1]) return;
            shift = next;
            // A move in the layout, not a transform: the browser snaps laid out boxes to
            // device pixels, while a transform would resample the canvas.
            screenEl.style.left = shift[0] ? `${shift[0]}px` : '';
            screenEl.style.top = shift[1] ? `${shift[1]}px` : '';
        }

        return {
            // The shown cells (character, attribute) and the glyph of each byte; `changed`
            // lists the cells to draw again, all of them when left out.
            draw(shown, glyphTable, changed) {
                cells = shown;
                glyphs = glyphTable;
                drawn = true;
                // Without a list (the font has come): every look drawn afresh.
                if (!changed) resetAtlas();
                // Most of the screen new: by runs of one background, as a whole redraw does.
                if (!changed || changed.length > COLS * ROWS / 4) { drawAll(); return; }
                drawCells(changed);
            },
            fit,
            snap,
            // A cell's size in device pixels.
            cell: () => [cw, ch],
            setBlinking(on) {
                // Blink phases on one clock, so cells and cursor keep in step.
                if (on && !blink.classList.contains('blinking')) {
                    blink.style.animationDelay = `-${performance.now() % 933}ms`;
                }
                blink.classList.toggle('blinking', on);
            },
        };
    }

    // The screen as a screen reader should hear it. The screen is cut into its boxes (a frame
    // of line characters with its four corners; a box drawn over another's edge still counts),
    // each cell belonging to the smallest box around it. Inside a box its own lines come first,
    // by row, then the boxes in it, each after the lines of the rows it spans; a box over
    // another's edge (a judgement, a message) comes after that one. So a question is read
    // before the box that answers it. A fraction (text over a bar of ─ over text) reads
    // "teller gedeeld door noemer", and the place of the cursor is marked as the field asked.
    const CORNERS = { 201: 'tl', 218: 'tl', 213: 'tl', 214: 'tl', 187: 'tr', 191: 'tr', 184: 'tr', 183: 'tr',
                      200: 'bl', 192: 'bl', 212: 'bl', 211: 'bl', 188: 'br', 217: 'br', 190: 'br', 189: 'br' };
    const VERTICAL = new Set([186, 179, 185, 204, 180, 195, 181, 198, 182, 199, 206, 197, 215, 216]);
    const BAR = 196;
    const ASKED = 'Invullen: ';

    function findBoxes(cells) {
        const at = (col, row) => cells[2 * (row * COLS + col)];
        const boxes = [];
        for (let top = 0; top < ROWS; ++top) {
            for (let left = 0; left < COLS; ++left) {
                if (CORNERS[at(left, top)] !== 'tl') continue;
                // The top and bottom edges may carry a title; the left edge is whole.
                let right = left + 1;
                while (right < COLS && !CORNERS[at(right, top)]) ++right;
                if (right >= COLS || CORNERS[at(right, top)] !== 'tr' || right - left < 2) continue;
                let bottom = top + 1;
                while (bottom < ROWS && VERTICAL.has(at(left, bottom))) ++bottom;
                if (bottom >= ROWS || CORNERS[at(left, bottom)] !== 'bl' || CORNERS[at(right, bottom)] !== 'br') continue;
                boxes.push({ top, left, bottom, right, area: (bottom - top + 1) * (right - left + 1), children: [] });
            }
        }
        return boxes;
    }

    const inside = (a, b) => a.top >= b.top && a.bottom <= b.bottom && a.left >= b.left && a.right <= b.right;
    const overlaps = (a, b) => a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;

    // The reading of one screen: a list of lines.
    function readScreen(cells, glyphs, cursor) {
        const boxes = findBoxes(cells).sort((a, b) => a.area - b.area);
        // Each cell's owner: the smallest box around it (-1: the screen itself).
        const owner = new Int16Array(COLS * ROWS).fill(-1);
        for (let row = 0; row < ROWS; ++row) {
            for (let col = 0; col < COLS; ++col) {
                const i = boxes.findIndex(b => row >= b.top && row <= b.bottom && col >= b.left && col <= b.right);
                owner[row * COLS + col] = i;
            }
        }
        const screen = { top: 0, left: 0, bottom: ROWS - 1, right: COLS - 1, children: [], index: -1 };
        boxes.forEach((box, i) => {
            box.index = i;
            const parent = boxes.find(other => other !== box && other.area > box.area && inside(box, other)) || screen;
            box.parent = parent;
            parent.children.push(box);
        });
        // Where each box is read among its parent's lines: after its own last row, and after any
        // sibling whose edge it covers.
        for (const parent of [screen, ...boxes]) {
            const kids = parent.children.sort((a, b) => a.top - b.top || a.left - b.left);
            for (const kid of kids) {
                kid.after = kid.bottom;
                for (const other of kids) {
                    if (other !== kid && other.area > kid.area && overlaps(kid, other)) kid.after = Math.max(kid.after, other.bottom);
                }
            }
        }

        const code = (col, row) => cells[2 * (row * COLS + col)];
        // Runs of text of one owner on one row: [from, to) columns and their text, two blanks or more apart.
        function segments(row, who, from = 0, to = COLS) {
            const out = [];
            let start = -1;
            let blanks = 0;
            let text = '';
            const close = end => {
                const trimmed = text.trim();
                if (start >= 0 && /[^.\s]/.test(trimmed)) out.push({ from: start, to: end, text: trimmed.replace(/\s+/g, ' ') });
                start = -1;
                text = '';
                blanks = 0;
            };
            for (let col = from; col < to; ++col) {
                const c = code(col, row);
                const mine = owner[row * COLS + col] === who;
                if (!mine || SILENT.has(c) || c === BAR) {
                    if (start >= 0 && ++blanks >= 2) close(col - blanks + 1);
                    else if (start >= 0) text += ' ';
                    continue;
                }
                if (start < 0) start = col;
                blanks = 0;
                text += glyphs[c] ?? '';
            }
            close(to);
            return out;
        }

        function readBox(box) {
            const who = box.index;
            const inner = [box.top, box.bottom];
            const rows = [];
            for (let row = inner[0]; row <= inner[1]; ++row) rows[row] = segments(row, who);
            // Fractions: a bar of ─ (of this owner) with text over and under it.
            for (let row = inner[0] + 1; row < inner[1]; ++row) {
                for (let col = 0; col < COLS; ++col) {
                    if (code(col, row) !== BAR || owner[row * COLS + col] !== who) continue;
                    let end = col;
                    while (end < COLS && code(end, row) === BAR && owner[row * COLS + end] === who) ++end;
                    // A rule between a frame's connectors (├───┤) is no fraction bar.
                    const joins = c => BOX[c] !== undefined && c !== BAR;
                    const span = (seg) => seg.from < end + 1 && seg.to > col - 1;
                    const over = rows[row - 1].filter(span);
                    const under = rows[row + 1].filter(span);
                    if (end - col >= 2 && over.length && under.length && !joins(code(col - 1, row)) &&
                        !(end < COLS && joins(code(end, row)))) {
                        rows[row - 1] = rows[row - 1].filter(seg => !span(seg));
                        rows[row + 1] = rows[row + 1].filter(seg => !span(seg));
                        const text = `${over.map(s => s.text).join(' ')} gedeeld door ${under.map(s => s.text).join(' ')}`;
                        rows[row].push({ from: col, to: end, text, fraction: true });
                        rows[row].sort((a, b) => a.from - b.from);
                    }
                    col = end;
                }
            }
            const lines = [];
            const kids = [...box.children].sort((a, b) => a.after - b.after || a.top - b.top || a.left - b.left);
            let next = 0;
            const flushKids = upTo => {
                while (next < kids.length && kids[next].after <= upTo) lines.push(...readBox(kids[next++]));
            };
            for (let row = inner[0]; row <= inner[1]; ++row) {
                const segs = rows[row];
                if (segs.length) {
                    const parts = segs.map(seg => {
                        const asked = cursor && cursor[1] === row && cursor[0] >= seg.from && cursor[0] <= seg.to + 1;
                        return (asked ? ASKED : '') + seg.text;
                    });
                    // One line a row: a fraction joins the text before it, other runs stand apart.
                    lines.push(parts.map((part, n) => (n === 0 ? '' : segs[n].fraction ? ' ' : '   ') + part).join(''));
                }
                flushKids(row);
            }
            flushKids(ROWS);
            return lines;
        }
        return readBox(screen);
    }

    // The screen read out (see readScreen) in `linesEl`, a polite live region: a line that
    // stays is kept, so the reader hears the new lines only, in reading order, and the
    // screen's text is there once. Updated once the screen has been still for a moment
    // (an animation would otherwise be read out frame by frame).
    function createMirror(linesEl) {
        let timer = null;
        let firstChange = 0;
        let latest = null;

        function show(lines) {
            const old = [...linesEl.children];
            // The longest run of lines kept in order (lines are few: a plain table).
            const n = old.length;
            const m = lines.length;
            const keep = Array.from({ length: n + 1 }, () => new Uint16Array(m + 1));
            for (let i = n - 1; i >= 0; --i) {
                for (let j = m - 1; j >= 0; --j) {
                    keep[i][j] = old[i].textContent === lines[j] ? keep[i + 1][j + 1] + 1 : Math.max(keep[i + 1][j], keep[i][j + 1]);
                }
            }
            const kept = new Map();
            for (let i = 0, j = 0; i < n && j < m;) {
                if (old[i].textContent === lines[j]) { kept.set(j, old[i]); ++i; ++j; }
                else if (keep[i + 1][j] >= keep[i][j + 1]) ++i;
                else ++j;
            }
            const keptEls = new Set(kept.values());
            for (const el of old) if (!keptEls.has(el)) el.remove();
            // New lines go in first to last: a screen reader reads additions in the order they come.
            const nextKept = new Array(m + 1).fill(null);
            for (let j = m - 1; j >= 0; --j) nextKept[j] = kept.get(j) || nextKept[j + 1];
            for (let j = 0; j < m; ++j) {
                if (kept.has(j)) continue;
                const el = document.createElement('p');
                el.textContent = lines[j];
                linesEl.insertBefore(el, nextKept[j]);
            }
        }

        return {
            // cursor(): [column, row] from 0 of the cursor while it shows, else null; read with
            // the cells when the screen has come to rest.
            update(cells, glyphs, cursor) {
                latest = () => readScreen(cells, glyphs, cursor());
                const now = performance.now();
                if (timer === null) firstChange = now;
                else clearTimeout(timer);
                const wait = Math.max(0, Math.min(150, firstChange + 1000 - now));
                timer = setTimeout(() => { timer = null; show(latest()); }, wait);
            },
        };
    }

    return { create, createMirror, readScreen, COLS, ROWS, PALETTE };
})();

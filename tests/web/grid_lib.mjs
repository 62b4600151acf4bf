// SPDX-License-Identifier: GPL-3.0-or-later
// What the grid and touch tests share: chromium and firefox-esr through puppeteer-core, the
// built page served on loopback, screenshots decoded to pixels, and a small check runner.
import { inflateSync } from 'node:zlib';
import { browserPath, launch as launchBrowser, serve } from './browser.mjs';

export { serve };

// The installed browsers, or those named in PARABOLARIS_BROWSERS (chromium,firefox).
export function installedBrowsers() {
    const wanted = process.env.PARABOLARIS_BROWSERS?.split(',');
    return [['chromium', 'chrome'], ['firefox', 'firefox']]
        .filter(([name, kind]) => (!wanted || wanted.includes(name)) && browserPath(kind))
        .map(([name, kind]) => ({ name, kind }));
}

// The puppeteer browser, with close() that also tidies its profile.
export async function launch(which, { touch = false } = {}) {
    // Firefox takes a touch screen from its settings (its driver cannot emulate one):
    // a coarse pointer as the only one, as on a phone.
    const firefoxPrefs = touch ? { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1,
                                   'dom.w3c_touch_events.enabled': 1 } : {};
    const browser = await launchBrowser(which.kind, { firefoxPrefs });
    return {
        newPage: () => browser.puppeteer.newPage(),
        // A page in a browser context of its own: no cache, storage or service worker of another page's.
        async newFreshPage() {
            const context = await browser.puppeteer.createBrowserContext();
            const page = await context.newPage();
            const close = page.close.bind(page);
            page.close = async () => { await close(); await context.close(); };
            return page;
        },
        version: browser.version, close: () => browser.close(),
    };
}

// A PNG (8 bits a channel, RGB or RGBA, not interlaced) as { width, height, pixel(x, y) -> 0xRRGGBB }.
export function decodePng(buffer) {
    let pos = 8;
    let width = 0, height = 0, colourType = 0;
    const data = [];
    while (pos < buffer.length) {
        const length = buffer.readUInt32BE(pos);
        const type = buffer.toString('latin1', pos + 4, pos + 8);
        const body = buffer.subarray(pos + 8, pos + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[12] !== 0) throw new Error('unexpected PNG format');
            colourType = body[9];
        } else if (type === 'IDAT') {
            data.push(body);
        }
        pos += 12 + length;
    }
    const channels = colourType === 6 ? 4 : colourType === 2 ? 3 : 0;
    if (!channels) throw new Error(`PNG colour type ${colourType}`);
    const raw = inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const out = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let i = 0; i < stride; ++i) {
            const a = i >= channels ? out[y * stride + i - channels] : 0;
            const b = y > 0 ? out[(y - 1) * stride + i] : 0;
            const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels] : 0;
            let value = line[i];
            if (filter === 1) value += a;
            else if (filter === 2) value += b;
            else if (filter === 3) value += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c;
                const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out[y * stride + i] = value & 255;
        }
    }
    return {
        width, height,
        pixel(x, y) {
            const i = y * stride + x * channels;
            return (out[i] << 16) | (out[i + 1] << 8) | out[i + 2];
        },
    };
}

export const hex = rgb => '#' + rgb.toString(16).padStart(6, '0');

export { check, expect, finish, sleep } from './checks.mjs';

// Waits until the program has asked for key number k (the keys taken so far: k).
export async function waitForRequest(page, k, what, timeout = 20000) {
    await page.waitForFunction(n => parabolaris_page.state.consumed === n && parabolaris_page.state.askedAt === n,
                               { timeout, polling: 20 }, k)
        .catch(error => { throw new Error(`timed out waiting for ${what}: ${error.message}`); });
}

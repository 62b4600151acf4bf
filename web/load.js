// SPDX-License-Identifier: GPL-3.0-or-later
// Run from the head of index.html, before anything else of the page: the program and the
// font are fetched (and the program compiled) from the first moment, their bytes counted for
// the progress line that page.js shows; and a touch device is marked, so that the style sheet
// gives its keys their room from the first paint.
'use strict';

if (matchMedia('(any-pointer: coarse)').matches || navigator.maxTouchPoints > 0) {
    document.documentElement.classList.add('touch');
}

window.parabolaris_loading = (() => {
    // The sizes of the downloads (put in by make_site.py; else what the server says).
    const SIZES = /* @SIZES@ */ { wasm: 0, font: 0 };
    const loaded = { wasm: [0, SIZES.wasm], font: [0, SIZES.font] };
    let progress = () => {};

    // The response again, its body counted on its way through.
    function counted(response, part) {
        if (!response.body || typeof TransformStream !== 'function') return response;
        if (!loaded[part][1] && !response.headers.get('Content-Encoding')) {
            loaded[part][1] = Number(response.headers.get('Content-Length')) || 0;
        }
        const counter = new TransformStream({
            transform(chunk, controller) {
                loaded[part][0] += chunk.byteLength;
                progress();
                controller.enqueue(chunk);
            },
        });
        return new Response(response.body.pipeThrough(counter),
                            { status: response.status, statusText: response.statusText, headers: response.headers });
    }

    // The compiled program, or the reason it failed (page.js's instantiateWasm says which).
    function compile() {
        if (location.protocol === 'file:' || typeof WebAssembly !== 'object' ||
            typeof WebAssembly.compile !== 'function') return null;
        const missing = () => Object.assign(new Error('parabolaris.wasm'), { parabolarisMissing: true });
        const result = fetch('parabolaris.wasm', { credentials: 'same-origin' }).catch(() => { throw missing(); })
            .then(fetched => {
                if (!fetched.ok) throw missing();
                const response = counted(fetched, 'wasm');
                if (typeof WebAssembly.compileStreaming !== 'function') return response.arrayBuffer().then(WebAssembly.compile);
                return WebAssembly.compileStreaming(response.clone()).catch(error => {
                    // A server that sends the wrong type: compile from the bytes instead.
                    if (error instanceof TypeError) return response.arrayBuffer().then(WebAssembly.compile);
                    throw error;
                });
            });
        result.catch(() => {});  // handled when the program asks for it
        return result;
    }

    // The font's bytes; without them the screen is drawn in the browser's monospace font.
    function font() {
        if (location.protocol === 'file:') return Promise.reject(new Error('file'));
        const result = fetch('dejavu-sans-mono.woff2', { credentials: 'same-origin' }).then(response => {
            if (!response.ok) throw new Error('dejavu-sans-mono.woff2');
            return counted(response, 'font').arrayBuffer();
        });
        result.catch(() => {});
        return result;
    }

    return {
        compiling: compile(), font: font(), loaded,
        // onProgress(f): f() at each piece that comes in.
        onProgress(f) { progress = f; },
    };
})();

// SPDX-License-Identifier: GPL-3.0-or-later
// Run from the head of index.html, before anything else of the page: the program and the
// font are fetched (and the program compiled) from the first moment, their bytes counted for
// the progress line that page.js shows, and the program's script is loaded; and a touch
// device is marked, so that the style sheet gives its keys their room from the first paint.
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

    // The font, added to the page's fonts as soon as its bytes are in (before the deferred
    // scripts have run), so that the program's first screen is drawn in it at once; without
    // it the screen is drawn in the browser's monospace font.
    function font() {
        if (location.protocol === 'file:') return Promise.reject(new Error('file'));
        const result = fetch('dejavu-sans-mono.woff2', { credentials: 'same-origin' }).then(response => {
            if (!response.ok) throw new Error('dejavu-sans-mono.woff2');
            return counted(response, 'font').arrayBuffer();
        }).then(bytes => {
            const face = new FontFace('Parabolaris Mono', bytes);
            document.fonts.add(face);
            return face.load();
        });
        result.catch(() => {});
        return result;
    }

    const compiling = compile();

    // The program is started from here too, so that its script is taken in beside the page's
    // own; page.js hands over its half with pageReady, once the page has set itself up, and
    // until then the program waits before its main().
    let page = null;
    const waiting = [];
    const withPage = f => { if (page) f(page); else waiting.push(f); };
    let started = false;
    if (compiling && typeof WebAssembly.instantiate === 'function') {
        started = true;
        window.Module = {
            preRun: [() => {
                if (page) { page.preRun(); return; }
                Module.addRunDependency('page');
                waiting.push(p => { p.preRun(); Module.removeRunDependency('page'); });
            }],
            onRuntimeInitialized: () => withPage(p => p.onRuntimeInitialized()),
            instantiateWasm(imports, receive) {
                compiling.then(module => WebAssembly.instantiate(module, imports))
                    .then(receive, error => withPage(p => p.instantiateFailed(error)));
                return {};
            },
            print: text => console.log(text),
            printErr: text => console.warn(text),
            onAbort: () => withPage(p => p.abort()),
        };
        const script = document.createElement('script');
        script.src = 'parabolaris.js';
        script.async = true;
        script.onerror = () => withPage(p => p.scriptFailed());
        document.head.appendChild(script);
    }

    return {
        compiling, font: font(), loaded, started,
        // onProgress(f): f() at each piece that comes in.
        onProgress(f) { progress = f; },
        // The page's hooks: preRun, onRuntimeInitialized, instantiateFailed(error), abort, scriptFailed.
        pageReady(hooks) {
            page = hooks;
            waiting.splice(0).forEach(f => f(page));
        },
    };
})();

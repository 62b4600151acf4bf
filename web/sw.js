// SPDX-License-Identifier: GPL-3.0-or-later
// Offline use: every file of one build in a cache named after the build, filled at the
// first visit, checked with the server. A new build (a changed sw.js) fills its own cache
// at the next online visit, then takes over and removes the old one, so a page is always
// served the files of one build. Each page location (class folder) has caches of its own.
'use strict';

const BUILD = '@BUILD@';
const FILES = @FILES@;
const SCOPE = self.registration.scope;
const PREFIX = `parabolaris ${SCOPE} `;
const CACHE = PREFIX + BUILD;

self.addEventListener('install', event => {
    event.waitUntil(caches.open(CACHE)
        // Asked again of the server (no-cache): what the page just loaded comes as a cheap
        // "not modified", and a file of an older build in the HTTP cache is never taken.
        .then(cache => cache.addAll(FILES.map(name => new Request(name, { cache: 'no-cache' }))))
        .then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
    event.waitUntil(caches.keys()
        .then(names => Promise.all(names.filter(name => name.startsWith(PREFIX) && name !== CACHE)
            .map(name => caches.delete(name))))
        .then(() => self.clients.claim()));
});

self.addEventListener('fetch', event => {
    const request = event.request;
    if (request.method !== 'GET' || !request.url.startsWith(SCOPE)) return;
    const name = new URL(request.url).pathname.slice(new URL(SCOPE).pathname.length) || 'index.html';
    if (!FILES.includes(name)) return;
    // The query (a class code, a test setting) does not change the file.
    event.respondWith(caches.open(CACHE)
        .then(cache => cache.match(name, { ignoreSearch: true }))
        .then(hit => hit || fetch(request)));
});

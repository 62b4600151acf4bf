#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Finishes the web build's two sites from the built program and the page's sources.

site/       what a school puts on its server: the page without any test hook, its scripts
            after load.js joined into one page.js
test-site/  the same page with the hooks the browser tests use (a still clock, the screens
            the program took its keys on), never to be served to pupils

Both get sw.js with their build id and file list (the offline cache), and a brotli and a
gzip copy of every file for servers that send precompressed files.
  make_site.py WEB_SOURCE_DIR SITE_DIR TEST_SITE_DIR
"""
import gzip
import hashlib
import json
import re
import shutil
import sys
from pathlib import Path

import brotli

# The files of the page, cached for offline use; sw.js itself is the service worker's.
CACHED = re.compile(r'.*\.(html|js|css|wasm|woff2|webmanifest|svg)$')
EXTRAS = ['manifest.webmanifest', 'favicon.svg']
TEST_BLOCK = re.compile(r'^[ \t]*// test build: begin\n.*?^[ \t]*// test build: end\n', re.S | re.M)
# Lines that are only a comment, in the page's own scripts: a sixth of their bytes, which
# every first visit would load. The licence line stays; the sources keep them all.
COMMENT_LINE = re.compile(r'^[ \t]*//(?! SPDX-License-Identifier:).*\n', re.M)
# The page's scripts after load.js, in the order they run; the site has them as one page.js.
PAGE_PARTS = ['grid.js', 'touch.js', 'page.js', 'klas.js']


def write_if_changed(path: Path, data: bytes) -> None:
    if not path.exists() or path.read_bytes() != data:
        path.write_bytes(data)


def finish(source: Path, site: Path, test_build: bool) -> None:
    page = (source / 'page.js').read_text(encoding='utf-8')
    if not test_build:
        page, blocks = TEST_BLOCK.subn('', page)
        if blocks == 0 or 'testclock' in page:
            sys.exit('make_site.py: the test hooks of page.js are not marked as such')
    # One file, one request: each part is strict code whose only global is its window.parabolaris_* object.
    parts = [page if name == 'page.js' else (source / name).read_text(encoding='utf-8') for name in PAGE_PARTS]
    write_if_changed(site / 'page.js', COMMENT_LINE.sub('', '\n'.join(parts)).encode('utf-8'))
    for name in PAGE_PARTS:
        if name != 'page.js':
            (site / name).unlink(missing_ok=True)
    load = (source / 'load.js').read_text(encoding='utf-8')
    # The sizes of the downloads whose progress the page shows.
    sizes = {'wasm': (site / 'parabolaris.wasm').stat().st_size,
             'font': (site / 'dejavu-sans-mono.woff2').stat().st_size}
    load, marked = re.subn(r'/\* @SIZES@ \*/ \{[^}]*\}', json.dumps(sizes), load)
    if marked != 1:
        sys.exit('make_site.py: load.js has no place for the download sizes')
    write_if_changed(site / 'load.js', COMMENT_LINE.sub('', load).encode('utf-8'))
    for name in EXTRAS:
        write_if_changed(site / name, (source / name).read_bytes())

    for stale in list(site.glob('*.br')) + list(site.glob('*.gz')):
        stale.unlink()
    files = sorted(p.name for p in site.iterdir() if p.is_file() and CACHED.match(p.name) and p.name != 'sw.js')
    digest = hashlib.sha256()
    for name in files:
        digest.update(name.encode() + b'\0' + hashlib.sha256((site / name).read_bytes()).digest())
    build = digest.hexdigest()[:16] + ('-test' if test_build else '')
    worker = COMMENT_LINE.sub('', (source / 'sw.js').read_text(encoding='utf-8'))
    worker = worker.replace("'@BUILD@'", json.dumps(build)).replace('@FILES@', json.dumps(files))
    write_if_changed(site / 'sw.js', worker.encode('utf-8'))

    for path in sorted(p for p in site.iterdir() if p.is_file()):
        data = path.read_bytes()
        # A copy no smaller than the file (the font is compressed already) would only cost bytes.
        for suffix, packed in (('.br', brotli.compress(data, quality=11)),
                               ('.gz', gzip.compress(data, compresslevel=9, mtime=0))):
            if len(packed) < len(data):
                (site / (path.name + suffix)).write_bytes(packed)


def main() -> None:
    source, site, test_site = (Path(arg) for arg in sys.argv[1:4])
    test_site.mkdir(exist_ok=True)
    for stale in test_site.iterdir():
        if stale.is_file():
            stale.unlink()
    for path in site.iterdir():
        if path.is_file() and not path.name.endswith(('.br', '.gz')):
            shutil.copy2(path, test_site / path.name)
    finish(source, test_site, True)
    finish(source, site, False)


if __name__ == '__main__':
    main()

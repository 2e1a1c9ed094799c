#!/usr/bin/env python3
"""Writes the contact sheet of the screen tests' pictures: one page with every picture of the
folder and its name under it, grouped by window, for a reviewer to see them all at once.

    test/contactsheet.py DIR

DIR is the pictures' folder (build/screenshots); the sheet is DIR/index.html, with links
relative to it. A picture's window is its name up to the first '-' (settings-general-dark.png
belongs to "settings"). Exits with 77 (skipped) when the folder holds no picture, as where
the screen tests could not run.
"""
import html
import os
import sys
from collections import defaultdict
from urllib.parse import quote

STYLE = """body { font-family: sans-serif; margin: 1em; background: #ddd; }
h2 { border-bottom: 1px solid #888; margin-top: 1.5em; }
figure { display: inline-block; vertical-align: top; margin: 0.5em; padding: 0.5em;
  background: #fff; border: 1px solid #aaa; }
figure img { display: block; max-width: 640px; max-height: 640px; }
figcaption { font-family: monospace; margin-top: 0.3em; }"""


def pictures(folder):
    """The pictures below the folder, as paths relative to it, sorted."""
    found = []
    for root, _dirs, files in os.walk(folder):
        for name in files:
            if name.lower().endswith('.png'):
                found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def window_of(path):
    name = os.path.splitext(os.path.basename(path))[0]
    return name.split('-', 1)[0]


def sheet(paths):
    groups = defaultdict(list)
    for path in paths:
        groups[window_of(path)].append(path)
    lines = ['<!DOCTYPE html>', '<html><head><meta charset="utf-8">',
             '<title>Screenshots</title>', f'<style>{STYLE}</style>', '</head><body>',
             f'<h1>Screenshots ({len(paths)})</h1>', '<p>']
    lines += [f'<a href="#{html.escape(window)}">{html.escape(window)}</a>'
              for window in sorted(groups)]
    lines.append('</p>')
    for window in sorted(groups):
        lines.append(f'<h2 id="{html.escape(window)}">{html.escape(window)}</h2>')
        for path in groups[window]:
            link = quote(path.replace(os.sep, '/'))
            name = html.escape(os.path.splitext(path)[0])
            lines.append(f'<figure><a href="{link}"><img src="{link}" alt="{name}" '
                         f'loading="lazy"></a><figcaption>{name}</figcaption></figure>')
    lines.append('</body></html>')
    return '\n'.join(lines) + '\n'


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = argv[1]
    paths = pictures(folder) if os.path.isdir(folder) else []
    if not paths:
        print(f'no pictures in {folder}', file=sys.stderr)
        return 77
    target = os.path.join(folder, 'index.html')
    with open(target + '.new', 'w', encoding='utf-8') as out:
        out.write(sheet(paths))
    os.replace(target + '.new', target)
    print(f'{target}: {len(paths)} pictures')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Checks that every C++ file of src/, test/ and bench/ is formatted as .clang-format says.

    test/checkformat.py [--root DIR] [--clang-format PROGRAM]

Third-party code (src/3rdparty/) keeps its own form, and generated files (those whose first
lines say "do not edit by hand") are written by their generators. Every other file that
clang-format would change is listed, with the first lines it would change, and the script
fails. To mend them: clang-format -i <file>...
"""
import argparse
import concurrent.futures
import difflib
import os
import subprocess
import sys

FOLDERS = ('src', 'test', 'bench')
SUFFIXES = ('.cpp', '.h')
SKIPPED = (os.path.join('src', '3rdparty'),)


def generated(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        head = ''.join(f.readline() for _ in range(5)).lower()
    return 'do not edit by hand' in head


def sources(root):
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            relative = os.path.relpath(dirpath, root)
            if any(relative == s or relative.startswith(s + os.sep) for s in SKIPPED):
                dirnames[:] = []
                continue
            for name in sorted(filenames):
                if name.endswith(SUFFIXES):
                    path = os.path.join(dirpath, name)
                    if not generated(path):
                        yield path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=os.path.join(os.path.dirname(__file__), '..'))
    parser.add_argument('--clang-format', default='clang-format')
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    def check(path):
        with open(path, encoding='utf-8') as f:
            text = f.read()
        result = subprocess.run([args.clang_format, '--style=file', '--assume-filename=' + path],
                                input=text, capture_output=True, text=True, cwd=root)
        return path, text, result

    unformatted = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, text, result in pool.map(check, sources(root)):
            relative = os.path.relpath(path, root)
            if result.returncode != 0:
                print(f'{relative}: clang-format failed: {result.stderr.strip()}')
                unformatted += 1
            elif result.stdout != text:
                unformatted += 1
                diff = list(difflib.unified_diff(text.splitlines(), result.stdout.splitlines(),
                                                 relative, relative + ' (formatted)', n=0,
                                                 lineterm=''))
                print(f'{relative}: not formatted')
                for line in diff[2:12]:
                    print('    ' + line)
    if unformatted:
        print(f'{unformatted} file(s) differ from .clang-format; mend with clang-format -i')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

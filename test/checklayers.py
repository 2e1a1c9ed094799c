#!/usr/bin/env python3
"""Checks that every include of src/ follows the layer map that the build lists give.

    test/checklayers.py [--root DIR]

A build list (a CMakeLists.txt under src/, read from src/CMakeLists.txt down through its
add_subdirectory calls) names its files in blocks: the file arguments of one add_library,
add_executable or target_sources call, titled by the comment above it. A file may include

  - a file of its own block or of an earlier block of the same library (a list that another one
    adds with add_subdirectory continues that list where it is added), and
  - a file of a library that its own library links, directly or through other libraries
    (target_link_libraries), which is how Tavrel_tarvo < Tavrelsync < the plug-ins, the console
    program and the desktop program are layered.

Both `#include "x.h"` and `#include <x.h>` count when they name a file of src/. An
implementation file may include only what the block of its header may include as well (its
header: the .h beside it of the same name, or of the name up to its first "_"), so that a .cpp
listed in a later block than its header gains nothing by that.

The calls up that the layering allows are the entries of src/upwardincludes.txt, one a line:
the file, the file it may include although a later block or a library not linked holds it,
and why. Each names a file by the end of its path (as "folders/folder_prompts.cpp"), which
must fit one file of src/; an entry whose include no longer needs it is reported too.

Every other include of a file of src/, and every C++ file of src/ that no block names, is
reported with the file, the include and both blocks, and the script fails.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.h')
FILE_COMMANDS = ('add_library', 'add_executable', 'target_sources')
LIBRARY_KEYWORDS = {'STATIC', 'SHARED', 'MODULE', 'OBJECT', 'INTERFACE', 'PUBLIC', 'PRIVATE',
                    'EXCLUDE_FROM_ALL', 'WIN32', 'MACOSX_BUNDLE'}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)
LINK_GROUP = re.compile(r'^\$<LINK_GROUP:[^,>]+,(.*)>$')
UPWARD_INCLUDES = os.path.join('src', 'upwardincludes.txt')


class Block:
    def __init__(self, target, listfile, number, title, sequence):
        self.target = target
        self.listfile = listfile
        self.number = number        # counted from 1 within its list
        self.title = title
        self.sequence = sequence    # position among all blocks of its library

    def describe(self, root):
        title = f' "{self.title}"' if self.title else ''
        return f'{self.target} block {self.number}{title} of {os.path.relpath(self.listfile, root)}'


def commands(text):
    """(name, arguments, comment above, line) of each command call of a CMake list."""
    found = []
    comment = []
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == '\n':
            line += 1
            i += 1
        elif c in ' \t\r':
            i += 1
        elif c == '#':
            j = text.find('\n', i)
            j = n if j < 0 else j
            comment.append(text[i + 1:j].strip())
            i = j
        else:
            m = re.match(r'([A-Za-z_][A-Za-z0-9_]*)\s*\(', text[i:])
            if not m:
                j = text.find('\n', i)
                i = n if j < 0 else j
                comment = []
                continue
            name, start, depth, j = m.group(1), i + m.end(), 1, i + m.end()
            args, word, quoted = [], '', False
            while j < n and depth:
                ch = text[j]
                if quoted:
                    if ch == '"':
                        quoted = False
                    else:
                        word += ch
                elif ch == '"':
                    quoted = True
                elif ch == '#':
                    k = text.find('\n', j)
                    j = (n if k < 0 else k) - 1
                elif ch == '(':
                    depth += 1
                    word += ch
                elif ch == ')':
                    depth -= 1
                    if depth:
                        word += ch
                elif ch.isspace():
                    if word:
                        args.append(word)
                    word = ''
                else:
                    word += ch
                j += 1
            if word:
                args.append(word)
            found.append((name.lower(), args, ' '.join(comment), line))
            line += text.count('\n', start, j)
            comment = []
            i = j
    return found


class BuildLists:
    def __init__(self, root):
        self.root = root
        self.blocks = []
        self.block_of = {}          # file path -> Block
        self.links = {}             # target -> set of targets it links
        self.sequence = {}          # target -> next block position
        self.errors = []

    def expand(self, value, listdir):
        value = value.replace('${PROJECT_SOURCE_DIR}', self.root)
        value = value.replace('${CMAKE_SOURCE_DIR}', self.root)
        value = value.replace('${CMAKE_CURRENT_SOURCE_DIR}', listdir)
        return value

    def read(self, listfile):
        listdir = os.path.dirname(listfile)
        with open(listfile, encoding='utf-8') as f:
            text = f.read()
        number = 0
        pending = ''  # a comment above set-up calls (include paths, links) names the next block
        for name, args, comment, line in commands(text):
            if comment and name not in FILE_COMMANDS:
                pending = comment
            if name == 'add_subdirectory' and args:
                sub = os.path.normpath(os.path.join(listdir, self.expand(args[0], listdir)))
                sublist = os.path.join(sub, 'CMakeLists.txt')
                if sub.startswith(os.path.join(self.root, 'src')) and os.path.isfile(sublist):
                    self.read(sublist)
            elif name == 'target_link_libraries' and args:
                linked = set()
                for a in args[1:]:
                    group = LINK_GROUP.match(a)
                    if group:   # libraries linked as one group, which the linker rescans
                        linked.update(group.group(1).split(','))
                    elif a not in LIBRARY_KEYWORDS and not a.startswith('$'):
                        linked.add(a)
                self.links.setdefault(args[0], set()).update(linked)
            elif name in FILE_COMMANDS and args:
                files = []
                for a in args[1:]:
                    if a in LIBRARY_KEYWORDS or not a.endswith(SOURCE_SUFFIXES + ('.ui',)):
                        continue
                    path = os.path.normpath(os.path.join(listdir, self.expand(a, listdir)))
                    if path.endswith(SOURCE_SUFFIXES):
                        files.append(path)
                if not files:
                    continue
                number += 1
                target = args[0]
                sequence = self.sequence.get(target, 0)
                self.sequence[target] = sequence + 1
                block = Block(target, listfile, number, comment or pending, sequence)
                pending = ''
                self.blocks.append(block)
                for path in files:
                    if path in self.block_of:
                        self.errors.append(f'{os.path.relpath(path, self.root)}: named twice, in '
                                           f'{self.block_of[path].describe(self.root)} and in '
                                           f'{block.describe(self.root)}')
                    self.block_of[path] = block

    def linked(self, target):
        """Every target that target links, directly or through others."""
        seen, todo = set(), [target]
        while todo:
            for t in self.links.get(todo.pop(), ()):
                if t not in seen:
                    seen.add(t)
                    todo.append(t)
        return seen


def first_line(block_title):
    """The first sentence of a block's comment (up to its first clause when long), as the
    block's name in reports."""
    m = re.match(r'(.+?[.:;])(\s|$)', block_title)
    title = m.group(1) if m else block_title
    if len(title) > 80:
        cut = title.rfind(', ', 0, 80)
        title = title[:cut] if cut > 0 else title[:80]
    return title


def header_of(path, block_of):
    """The header that an implementation file implements, if a block names it."""
    folder, name = os.path.split(path)
    stem = name[:-len('.cpp')]
    for header in (stem + '.h', stem.split('_')[0] + '.h'):
        candidate = os.path.join(folder, header)
        if candidate in block_of:
            return candidate
    return None


def read_upward_includes(root, sources, problems):
    """The allowed calls up as {(file, included file)}, each with its line, from
    src/upwardincludes.txt; entries that fit no file, or more than one, are problems."""
    listfile = os.path.join(root, UPWARD_INCLUDES)
    allowed = {}
    if not os.path.isfile(listfile):
        return allowed
    shown = os.path.relpath(listfile, root)

    def one(end, number):
        fitting = [p for p in sources if p.endswith(os.sep + end)]
        if len(fitting) != 1:
            problems.append(f'{shown}:{number}: "{end}" fits {len(fitting)} files of src/, '
                            f'not one')
            return None
        return fitting[0]

    with open(listfile, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                problems.append(f'{shown}:{number}: an entry needs the file, the file it '
                                f'includes and why')
                continue
            path, included = one(parts[0], number), one(parts[1], number)
            if path and included:
                allowed[(path, included)] = number
    return allowed


def check(root):
    lists = BuildLists(root)
    lists.read(os.path.join(root, 'src', 'CMakeLists.txt'))
    for block in lists.blocks:
        block.title = first_line(block.title)
    problems = list(lists.errors)

    sources = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, 'src')):
        dirnames.sort()
        sources += [os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(SOURCE_SUFFIXES)]
    by_name = {}
    for path in sources:
        by_name.setdefault(os.path.basename(path), []).append(path)
    upward = read_upward_includes(root, sources, problems)
    used_upward = set()

    def may_use(block, other):
        return other is not None and (
            (other.target == block.target and other.sequence <= block.sequence)
            or other.target in lists.linked(block.target))

    for path in sources:
        block = lists.block_of.get(path)
        shown = os.path.relpath(path, root)
        if block is None:
            problems.append(f'{shown}: in no block of a build list')
            continue
        header = header_of(path, lists.block_of) if path.endswith('.cpp') else None
        header_block = lists.block_of[header] if header else None
        if header_block is block:
            header_block = None
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            quoted = m.group(1) is not None
            name = m.group(1) if quoted else m.group(2)
            written = f'"{name}"' if quoted else f'<{name}>'
            line = text.count('\n', 0, m.start()) + 1
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
            if quoted and os.path.isfile(beside):
                candidates = [beside]
            else:
                candidates = [p for p in by_name.get(os.path.basename(name), [])
                              if p.endswith(os.sep + name)]
            if not candidates:
                continue    # a header of Qt, of the system or of the build tree

            # Of files of the same name, the one the rules allow (the include paths decide).
            def fits(p):
                other = lists.block_of.get(p)
                return may_use(block, other) and (header_block is None
                                                  or may_use(header_block, other))
            target_path = next((p for p in candidates if fits(p)), candidates[0])
            other = lists.block_of.get(target_path)
            if other is None or fits(target_path):
                continue
            if (path, target_path) in upward:
                used_upward.add((path, target_path))
                continue
            judged = block if not may_use(block, other) else header_block
            if judged is block:
                beyond = ''
            else:   # the .cpp may use that block, its header's block may not
                beyond = (f', beyond its header {os.path.relpath(header, root)} in '
                          f'{header_block.describe(root)}')
            if other.target == judged.target:
                why = 'a later block of the same library'
            else:
                why = f'a library that {judged.target} does not link'
            problems.append(f'{shown}:{line}: #include {written} '
                            f'({os.path.relpath(target_path, root)}): '
                            f'{block.describe(root)} uses {other.describe(root)}{beyond}: {why}')
    for (path, included), number in sorted(upward.items(), key=lambda e: e[1]):
        if (path, included) not in used_upward:
            problems.append(f'{UPWARD_INCLUDES}:{number}: {os.path.relpath(path, root)} needs no '
                            f'entry to include {os.path.relpath(included, root)}')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', help='the source tree (the folder above test/)')
    args = parser.parse_args()
    root = os.path.abspath(args.root or os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) or file(s) outside the layer map')
        return 1
    print('every include of src/ follows the layer map')
    return 0


if __name__ == '__main__':
    sys.exit(main())

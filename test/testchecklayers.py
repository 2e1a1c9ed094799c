#!/usr/bin/env python3
"""The layer check on small source trees of its own: what it lets pass and what it reports."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checklayers  # noqa: E402

# Two libraries, the higher one linking the lower; the lower one's list adds a second list of
# the same library, as src/common adds src/tarvo.
LISTS = {
    'src/CMakeLists.txt': 'add_subdirectory(low)\nadd_subdirectory(high)\n',
    'src/low/CMakeLists.txt': (
        '# Base: the first block.\n'
        'add_library(low SHARED base.h base.cpp)\n'
        '\n'
        '# Tools: the second block.\n'
        'target_sources(low PRIVATE tool.h tool.cpp)\n'
        'add_subdirectory(${PROJECT_SOURCE_DIR}/src/extra ${PROJECT_BINARY_DIR}/src/extra)\n'),
    'src/extra/CMakeLists.txt': '# Extra: part of low.\ntarget_sources(low PRIVATE extra.h extra.cpp)\n',
    'src/high/CMakeLists.txt': (
        'add_library(high STATIC top.h top.cpp)\n'
        'target_link_libraries(high PUBLIC low Qt6::Core)\n'),
}
FILES = ['src/low/base.h', 'src/low/base.cpp', 'src/low/tool.h', 'src/low/tool.cpp',
         'src/extra/extra.h', 'src/extra/extra.cpp', 'src/high/top.h', 'src/high/top.cpp']


# The same, with the implementation of base.h listed in the second block (it calls up into the
# tools), and a program that links both libraries as one group through an interface library.
LATER_CPP = dict(LISTS)
LATER_CPP['src/low/CMakeLists.txt'] = (
    '# Base: the first block.\n'
    'add_library(low SHARED base.h)\n'
    '\n'
    '# Tools: the second block, with what base calls up into.\n'
    'target_sources(low PRIVATE tool.h tool.cpp base.cpp)\n'
    'add_subdirectory(${PROJECT_SOURCE_DIR}/src/extra ${PROJECT_BINARY_DIR}/src/extra)\n')
GROUP = dict(LISTS)
GROUP['src/CMakeLists.txt'] = LISTS['src/CMakeLists.txt'] + 'add_subdirectory(program)\n'
GROUP['src/program/CMakeLists.txt'] = (
    'add_library(all INTERFACE)\n'
    'target_link_libraries(all INTERFACE "$<LINK_GROUP:RESCAN,low,high>")\n'
    'add_executable(program main.h main.cpp)\n'
    'target_link_libraries(program PRIVATE all)\n')


def tree(root, includes, extra_files=(), lists=LISTS, upward=None):
    """Writes the lists and files; an include written "<...>" is kept so, any other in quotes.
    upward: the lines of src/upwardincludes.txt, when there is one."""
    for path, text in lists.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), 'w') as f:
            f.write(text)
    files = FILES + (['src/program/main.cpp'] if 'src/program/CMakeLists.txt' in lists else [])
    for path in files + list(extra_files):
        with open(os.path.join(root, path), 'w') as f:
            f.write(''.join(f'#include {i}\n' if i.startswith('<') else f'#include "{i}"\n'
                            for i in includes.get(path, [])))
    listfile = os.path.join(root, 'src', 'upwardincludes.txt')
    if upward is not None:
        with open(listfile, 'w') as f:
            f.write('# Calls up.\n' + ''.join(line + '\n' for line in upward))
    elif os.path.exists(listfile):
        os.remove(listfile)


class TestCheckLayers(unittest.TestCase):
    CASES = [
        # name, includes per file, files no block names, expected reports (parts of each line),
        # and optionally the build lists and the lines of src/upwardincludes.txt
        ('earlier block, own block, linked library, Qt', {
            'src/low/tool.cpp': ['tool.h', 'base.h', 'QString'],
            'src/extra/extra.cpp': ['tool.h', 'base.h'],
            'src/high/top.cpp': ['top.h', 'tool.h', 'extra.h'],
        }, [], []),
        ('later block of the same list', {
            'src/low/base.cpp': ['tool.h'],
        }, [], [['src/low/base.cpp:1: #include "tool.h" (src/low/tool.h)', 'low block 1 "Base:"',
                 'uses low block 2 "Tools:"', 'a later block of the same library']]),
        ('later list of the same library', {
            'src/low/tool.h': ['extra.h'],
        }, [], [['src/low/tool.h:1', 'src/extra/extra.h', 'low block 1 "Extra:"']]),
        ('library that is not linked', {
            'src/low/base.cpp': ['../high/top.h'],
        }, [], [['src/low/base.cpp:1: #include "../high/top.h" (src/high/top.h)',
                 'uses high block 1 of src/high/CMakeLists.txt', 'a library that low does not link']]),
        ('file in no block', {}, ['src/low/stray.cpp'],
         [['src/low/stray.cpp: in no block of a build list']]),
        ('our own header in angle brackets, from a later block and an unlinked library', {
            'src/low/base.cpp': ['<tool.h>', '<QString>', '<vector>'],
            'src/low/tool.cpp': ['<high/top.h>', '<base.h>'],
        }, [], [['src/low/base.cpp:1: #include <tool.h> (src/low/tool.h)',
                 'a later block of the same library'],
                ['src/low/tool.cpp:1: #include <high/top.h> (src/high/top.h)',
                 'a library that low does not link']]),
        ('implementation in a later block than its header gains nothing', {
            'src/low/base.cpp': ['base.h', 'tool.h'],
        }, [], [['src/low/base.cpp:2: #include "tool.h" (src/low/tool.h)',
                 'low block 2 "Tools:" of src/low/CMakeLists.txt uses low block 2',
                 'beyond its header src/low/base.h in low block 1 "Base:"',
                 'a later block of the same library']], LATER_CPP),
        ('implementation of a file name with a part: folder_part.cpp of folder.h', {
            'src/low/base_part.cpp': ['base.h', 'tool.h'],
        }, ['src/low/base_part.cpp'], [['src/low/base_part.cpp:2',
                                        'beyond its header src/low/base.h']],
         {**LISTS, 'src/low/CMakeLists.txt': LISTS['src/low/CMakeLists.txt'].replace(
             'tool.h tool.cpp', 'tool.h tool.cpp base_part.cpp')}),
        ('a call up named in the allowed list', {
            'src/low/base.cpp': ['base.h', 'tool.h', '../high/top.h'],
        }, [], [], LATER_CPP, ['low/base.cpp low/tool.h base calls its tools',
                               'base.cpp top.h base hands its result up']),
        ('allowed list: an entry no include needs, one that fits no file, one without a reason', {
            'src/low/tool.cpp': ['base.h'],
        }, [], [['src/upwardincludes.txt:3: "gone.cpp" fits 0 files of src/, not one'],
                ['src/upwardincludes.txt:4: an entry needs the file, the file it includes '
                 'and why'],
                ['src/upwardincludes.txt:2: src/low/tool.cpp needs no entry to include '
                 'src/low/base.h']],
         LISTS, ['low/tool.cpp base.h tools use the base', 'gone.cpp base.h was here',
                 'tool.cpp top.h']),
        ('a program that links the libraries as one group', {
            'src/program/main.cpp': ['high/top.h', 'low/base.h'],
            'src/high/top.cpp': ['../program/main.h'],
        }, ['src/program/main.h'], [
            ['src/high/top.cpp:1: #include "../program/main.h" (src/program/main.h)',
             'a library that high does not link']], GROUP),
    ]

    def test_cases(self):
        for name, includes, extra, expected, *lists in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                tree(root, includes, extra, *lists)
                problems = checklayers.check(root)
                self.assertEqual(len(problems), len(expected), problems)
                for line, parts in zip(problems, expected):
                    for part in parts:
                        self.assertIn(part, line)

    def test_fails_with_the_reports(self):
        with tempfile.TemporaryDirectory() as root:
            tree(root, {'src/low/base.h': ['tool.h']})
            sys.argv = ['checklayers.py', '--root', root]
            self.assertEqual(checklayers.main(), 1)
            tree(root, {})
            self.assertEqual(checklayers.main(), 0)


if __name__ == '__main__':
    unittest.main()

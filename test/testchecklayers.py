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


def tree(root, includes, extra_files=()):
    for path, text in LISTS.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), 'w') as f:
            f.write(text)
    for path in FILES + list(extra_files):
        with open(os.path.join(root, path), 'w') as f:
            f.write(''.join(f'#include "{i}"\n' for i in includes.get(path, [])))


class TestCheckLayers(unittest.TestCase):
    CASES = [
        # name, includes per file, files no block names, expected reports (parts of each line)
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
    ]

    def test_cases(self):
        for name, includes, extra, expected in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                tree(root, includes, extra)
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

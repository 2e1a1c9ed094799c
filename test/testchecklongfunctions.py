#!/usr/bin/env python3
"""The long-function check on small sources of its own: what it lets pass and what it reports."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'bench',
                      'longfunctions.py')


def function(name, lines, comment=''):
    """A function of exactly that many lines, from its name to its closing brace."""
    body = ''.join(f'    call({i});\n' for i in range(lines - 3))
    return f'{comment}void {name}()\n{{\n{body}}}\n'


class TestCheckLongFunctions(unittest.TestCase):
    def check(self, source):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, 'file.cpp')
            with open(path, 'w') as f:
                f.write(source)
            run = subprocess.run([sys.executable, SCRIPT, '--check', root],
                                 capture_output=True, text=True)
        return run.returncode, run.stdout

    def test_passes(self):
        cases = {
            'at the limit': function('f', 80),
            'with a reason': function('f', 81, '// Long as a table is: one case per role.\n'),
            'with a reason further up its comment': function(
                'f', 120, '// Paints the row.\n// Long by nature: the parts in reading order.\n'
                '// More words.\n'),
            'a short one beside a long one with a reason': function('g', 10) + function(
                'f', 90, '// Long because: the steps read as one list.\n'),
        }
        for name, source in cases.items():
            with self.subTest(name):
                code, out = self.check(source)
                self.assertEqual(code, 0, out)
                self.assertEqual(out, '')

    def test_fails(self):
        cases = {
            'no comment': function('f', 81),
            'a comment without a reason': function('f', 81, '// Paints the row.\n'),
            'the word without a colon': function('f', 81, '// Long, and that is fine\n'),
            'nothing after the colon': function('f', 81, '// Long:\n'),
            'the reason apart from the function': function('f', 81, '// Long as it is: why.\n\n'),
            'the reason above another function': function(
                'g', 5, '// Long as it is: why.\n') + function('f', 81),
        }
        for name, source in cases.items():
            with self.subTest(name):
                code, out = self.check(source)
                self.assertEqual(code, 1, out)
                self.assertIn('file.cpp', out)
                self.assertRegex(out, r'\b81 .*\bf\b')
                self.assertIn('without a stated reason', out)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/env python3
"""Lists the functions of our C++ sources that are longer than a number of lines.

    bench/longfunctions.py [--lines N] [--check] [folder...]
                                                   (defaults: 80, src/ without src/3rdparty)

Prints "lines  file:line  name", longest first. A function's length runs from the line of its
name to its closing brace. The scan is lexical: comments, strings and character literals are
blanked out, then braces are matched; a brace opens a function body when the text before it,
back to the previous ';', '{' or '}', holds a parameter list and is no namespace, type or
initialiser. Lambdas count as part of the function that holds them.

With --check (ctest runs it so, as testlongfunctions) only the long functions without a stated
reason are printed, and the exit status is 1 when there is one. The reason is a line of the
comment right above the function that begins with "Long" and says why after a colon:

    // Long as a table is: one short case per role of the list.
"""
import argparse
import os
import re
import sys

SUFFIXES = ('.cpp', '.cc', '.cxx', '.h', '.hpp')
NAME_BEFORE_PAREN = re.compile(r'((?:[A-Za-z_~][\w]*\s*::\s*)*(?:operator\s*\S+?|~?[A-Za-z_]\w*))\s*$')


def blank_out(text):
    """Comments, strings and character literals become spaces; line breaks stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:j]))
            i = j
        elif c in '"\'':
            if c == '\'' and i > 0 and text[i - 1].isalnum():
                # A digit separator (1'000'000).
                out.append(' ')
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + ' ' * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        elif c == '#' and (i == 0 or text[i - 1] == '\n'):
            # Preprocessor lines, continuations included.
            j = i
            while True:
                k = text.find('\n', j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] != '\\':
                    break
                j = k + 1
            out.append(re.sub(r'[^\n]', ' ', text[i:k]))
            i = k
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def matching_brace(text, i):
    depth = 0
    for j in range(i, len(text)):
        if text[j] == '{':
            depth += 1
        elif text[j] == '}':
            depth -= 1
            if depth == 0:
                return j
    return len(text) - 1


def function_name(header):
    """The name before the parameter list: the first '(' outside of template arguments."""
    depth = 0
    for i, c in enumerate(header):
        if c == '<':
            depth += 1
        elif c == '>':
            depth = max(0, depth - 1)
        elif c == '(' and depth == 0:
            m = NAME_BEFORE_PAREN.search(header[:i])
            if m:
                name = re.sub(r'\s+', '', m.group(1))
                if name not in ('if', 'for', 'while', 'switch', 'return', 'sizeof', 'decltype',
                                'alignas', 'Q_DECL_EXPORT'):
                    return name
    return None


def skip_macro_calls(header):
    """Offset past the macro calls without a semicolon (Q_LOGGING_CATEGORY(...), Q_PROPERTY(...))
    that open the text before a brace."""
    offset = 0
    while True:
        m = re.match(r'\s*[A-Z][A-Z0-9_]*\s*\(', header[offset:])
        if not m:
            return offset
        depth, j = 0, offset + m.end() - 1
        while j < len(header):
            if header[j] == '(':
                depth += 1
            elif header[j] == ')':
                depth -= 1
                if depth == 0:
                    break
            j += 1
        if j >= len(header) or not re.match(r'\s*\n', header[j + 1:]):
            return offset
        offset = j + 1


def is_scope(header):
    """A namespace, a type's body or an extern "C" block."""
    tail = header[header.rfind(')') + 1:]
    return bool(re.search(r'\b(namespace|class|struct|union|enum)\b', tail)
                or re.search(r'\bextern\s*"\s*"\s*$', header))


def is_initialiser(header):
    """"x = ..." before the brace: a variable's initialiser, not a function."""
    without_operators = re.sub(r'\boperator\s*[^\s(]+', 'operator', header)
    return bool(re.search(r'(?<![=!<>])=(?!=)', without_operators))


def scan(path, limit):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = blank_out(f.read())
    found = []

    def walk(start, end):
        header_start = start
        i = start
        while i < end:
            c = text[i]
            if c in ';}':
                header_start = i + 1
            elif c == '{':
                header_start += skip_macro_calls(text[header_start:i])
                header = text[header_start:i]
                if is_scope(header):
                    close = matching_brace(text, i)
                    walk(i + 1, close)  # namespaces and class bodies hold functions
                    i = close
                    header_start = i + 1
                elif ')' in header and not is_initialiser(header):
                    stripped = header.rstrip()
                    # A member initialised with braces in a constructor's initialiser list.
                    if re.search(r'\)\s*:', header) and stripped and (stripped[-1].isalnum() or stripped[-1] == '_') \
                            and not re.search(r'\b(const|override|final|noexcept|mutable)\s*$', stripped) \
                            and not re.search(r'->\s*[\w:<>,\s]+$', stripped):
                        i = matching_brace(text, i)
                    else:
                        close = matching_brace(text, i)
                        name = function_name(header)
                        if name:
                            first = header_start + len(header) - len(header.lstrip())
                            line = text.count('\n', 0, first) + 1
                            last = text.count('\n', 0, close) + 1
                            if last - line + 1 > limit:
                                found.append((last - line + 1, path, line, name))
                        i = close
                        header_start = i + 1
                else:
                    # An initialiser or a brace-enclosed list outside a function.
                    i = matching_brace(text, i)
            i += 1

    walk(0, len(text))
    return found


REASON = re.compile(r'^\s*//\s*Long\b[^:\n]*:\s*\S')


def stated_reason(path, line):
    """Whether the comment right above the line (1-based) holds a reason."""
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().split('\n')
    i = line - 2
    while i >= 0 and lines[i].lstrip().startswith('//'):
        if REASON.match(lines[i]):
            return True
        i -= 1
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--lines', type=int, default=80, help='longest length allowed (80)')
    parser.add_argument('--check', action='store_true',
                        help='list only the long functions without a stated reason; fail on one')
    parser.add_argument('folders', nargs='*', help='folders or files to scan (src/)')
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = [os.path.abspath(f) for f in args.folders] or [os.path.join(root, 'src')]
    found = []
    for folder in folders:
        if os.path.isfile(folder):
            found += scan(folder, args.lines)
            continue
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames[:] = sorted(d for d in dirnames if d != '3rdparty')
            for name in sorted(filenames):
                if name.endswith(SUFFIXES):
                    found += scan(os.path.join(dirpath, name), args.lines)
    found.sort(key=lambda f: (-f[0], f[1], f[2]))
    if args.check:
        found = [f for f in found if not stated_reason(f[1], f[2])]
    for lines, path, line, name in found:
        shown = os.path.relpath(path, root) if path.startswith(root + os.sep) else path
        print(f'{lines:5d}  {shown}:{line}  {name}')
    if args.check and found:
        print(f'{len(found)} function(s) over {args.lines} lines without a stated reason: split '
              'them, or say why in a comment right above, "// Long <...>: <the reason>".')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that a program built against CEF takes the framework only from libcef.dll: it imports
libcef.dll, takes nothing but the C API (cef_*) from it, and holds none of our engine's code.

Usage: libcef-imports.py --objdump OBJDUMP --nm NM PROGRAM.exe
"""

import argparse
import re
import subprocess
import sys


def fail(message):
    print('libcef-imports.py: ' + message, file=sys.stderr)
    sys.exit(1)


def run(args):
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        fail('%s failed: %s' % (args[0], done.stderr.strip()))
    return done.stdout


def imports(objdump, program):
    """DLL name (lower case) -> imported names, from the program's import table."""
    out = {}
    current = None
    for line in run([objdump, '-p', program]).splitlines():
        m = re.match(r'\s*DLL Name: (\S+)', line)
        if m:
            current = out.setdefault(m.group(1).lower(), [])
            continue
        m = re.match(r'\s*[0-9a-f]+\s+\d+\s+(\S+)$', line)
        if current is not None and m:
            current.append(m.group(1))
        elif not line.strip():
            current = None
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--objdump', required=True)
    ap.add_argument('--nm', required=True)
    ap.add_argument('program')
    opts = ap.parse_args()
    table = imports(opts.objdump, opts.program)
    names = table.get('libcef.dll')
    if not names:
        fail('%s does not import libcef.dll (it imports %s)' % (opts.program, ', '.join(sorted(table))))
    other = sorted(n for n in names if not n.startswith('cef_'))
    if other:
        fail('%s imports more than the C API from libcef.dll: %s' % (opts.program, ', '.join(other)))
    engine = sorted({s for s in run([opts.nm, '--defined-only', opts.program]).split()
                     if re.match(r'_ZNK?(6engine|15engine_internal)\d', s)})
    if engine:
        fail('%s holds engine code: %s' % (opts.program, ', '.join(engine[:10])))
    print('libcef-imports.py: %s takes %d functions of the C API from libcef.dll and no engine code'
          % (opts.program, len(names)))


if __name__ == '__main__':
    main()

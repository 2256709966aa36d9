#!/usr/bin/env python3
"""Lists what our libcef.dll does not implement, and checks that the README lists the same.

Two kinds: the generated stubs of functions (scripts/libcef-stubs.py, one PAVIX_NOT_IMPLEMENTED per
function in stubs.cc), and the interface methods an engine class leaves at the failing default of
engine::Implements<CefX> (scripts/libcef-defaults.py). The second kind is read from the engine's
objects: a method an engine class does not override is one whose slot in that class's vtable still
points at engine::Defaults<CefX>::Method.

Usage: libcef-unimplemented.py --stubs stubs.cc --objdump OBJDUMP --cxxfilt CXXFILT
                               (--print | --check README.md) OBJ...
--check fails, naming the difference, when the README's block between its markers is not the list.
"""

import argparse
import collections
import re
import subprocess
import sys

BEGIN = '<!-- libcef-unimplemented: written by scripts/libcef-unimplemented.py --print -->'
END = '<!-- end of libcef-unimplemented -->'
DEFAULTS = '_ZN6engine8Defaults'


def fail(message):
    print('libcef-unimplemented.py: ' + message, file=sys.stderr)
    sys.exit(1)


def run(args, text=None):
    done = subprocess.run(args, input=text, capture_output=True, text=True)
    if done.returncode != 0:
        fail('%s failed: %s' % (args[0], done.stderr.strip()))
    return done.stdout


def stub_names(path):
    with open(path, encoding='utf-8') as f:
        return sorted(set(re.findall(r'PAVIX_NOT_IMPLEMENTED\("([^"]+)"\)', f.read())))


def default_slots(objdump, obj):
    """(vtable symbol, Defaults method symbol) for every vtable slot of |obj| left at a default.

    A slot belongs to the vtable whose symbol starts before it, unless a typeinfo of the defaults or
    of a bare interface comes between: the compiler lays out those classes' own vtables, unnamed,
    in the same section."""
    sections = re.findall(r'^\s*\d+\s+(\S+)', run([objdump, '-h', obj]), re.M)
    starts = collections.defaultdict(dict)  # section name -> {offset: vtable symbol}
    for m in re.finditer(r'\(sec\s+(\d+)\).*\s0x([0-9a-f]+)\s+(_ZTV\S+)$', run([objdump, '-t', obj]), re.M):
        number = int(m.group(1))
        if 0 < number <= len(sections):
            starts[sections[number - 1]][int(m.group(2), 16)] = m.group(3)
    relocations = collections.defaultdict(list)  # section name -> [(offset, target)]
    section = None
    for line in run([objdump, '-r', obj]).splitlines():
        head = re.match(r'RELOCATION RECORDS FOR \[(.*)\]:', line)
        if head:
            section = head.group(1)
            continue
        fields = line.split()
        if section in starts and len(fields) >= 3 and re.match(r'^[0-9a-f]+$', fields[0]):
            relocations[section].append((int(fields[0], 16), fields[-1].split('+')[0]))
    out = set()
    for section, entries in relocations.items():
        owner = None
        pending = sorted(starts[section].items())
        for offset, target in sorted(entries):
            while pending and pending[0][0] <= offset:
                owner = pending.pop(0)[1]
            if re.match(r'_ZTI(N6engine8Defaults|\d+Cef)', target):
                owner = None
            elif owner and target.startswith(DEFAULTS) and not owner.startswith('_ZTVN6engine8Defaults'):
                out.add((owner, target))
    return out


def listing(stubs, slots, cxxfilt):
    symbols = sorted({s for pair in slots for s in pair})
    names = dict(zip(symbols, run([cxxfilt], '\n'.join(symbols)).split('\n')))
    by_class = collections.defaultdict(set)
    for vtable, method in slots:
        owner = re.sub(r'^vtable for ', '', names[vtable])
        owner = re.sub(r'\(anonymous namespace\)::', '', owner)
        m = re.match(r'engine::Defaults<(\w+)>::(\w+)\(', names[method])
        if not m:
            fail('unexpected default ' + names[method])
        by_class[(m.group(1), owner)].add(m.group(2))
    lines = [BEGIN, '', '%d functions:' % len(stubs), ', '.join('`%s`' % s for s in stubs) + '.', '']
    lines.append('%d interface methods, by the engine class that leaves them failing:' %
                 sum(len(v) for v in by_class.values()))
    lines.append('')
    for (interface, owner), methods in sorted(by_class.items()):
        lines.append('- `%s` in `%s` (%d): %s.' % (interface, owner, len(methods), ', '.join(sorted(methods))))
    lines += ['', END]
    return '\n'.join(lines) + '\n'


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--stubs', required=True)
    ap.add_argument('--objdump', required=True)
    ap.add_argument('--cxxfilt', required=True)
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument('--print', action='store_true')
    mode.add_argument('--check', metavar='README')
    ap.add_argument('objects', nargs='+')
    opts = ap.parse_args()
    slots = set()
    for obj in opts.objects:
        slots |= default_slots(opts.objdump, obj)
    text = listing(stub_names(opts.stubs), slots, opts.cxxfilt)
    if opts.print:
        sys.stdout.write(text)
        return
    with open(opts.check, encoding='utf-8') as f:
        readme = f.read()
    start, end = readme.find(BEGIN), readme.find(END)
    if start < 0 or end < start:
        fail('%s has no block between %s and %s' % (opts.check, BEGIN, END))
    listed = readme[start:end + len(END)] + '\n'
    if listed != text:
        old, new = set(listed.splitlines()), set(text.splitlines())
        diff = ['- ' + s for s in sorted(old - new)] + ['+ ' + s for s in sorted(new - old)]
        fail('the README lists what libcef.dll does not implement differently; write the block anew '
             'with --print (lines listed, then lines found):\n' + '\n'.join(diff))
    print('libcef-unimplemented.py: the README lists all %d items' % (text.count('`') // 2))


if __name__ == '__main__':
    main()

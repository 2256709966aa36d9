#!/usr/bin/env python3
"""Makes the import library of libcef.dll from the C functions a CEF distribution's headers export.

A distribution without binaries has no libcef.lib. The exports are exactly the CEF_EXPORT functions
its headers declare, so this preprocesses every header that declares one, as the wrapper library
sees them (same compiler, API version and platform), collects the declared names, writes a .def for
libcef.dll and turns it into an import library with dlltool. A program that links against it calls
nothing the real C API of that version lacks.

usage: cef-import-library.py --cxx CXX --dlltool DLLTOOL --root ROOT --def OUT.def --lib OUT.dll.a
                             [--depfile OUT.d] -- COMPILER_FLAGS...
"""
import argparse
import os
import re
import subprocess
import sys

# Headers with CEF_EXPORT that are not libcef.dll's C API on Windows: the per-version struct
# layouts only the library side compiles, other platforms' files, and the macro's own header.
SKIPPED = re.compile(r'(_capi_versions\.h|_mac\.h|_linux\.h|/internal/cef_export\.h)$')

LINE_MARKER = re.compile(r'^# \d+ "((?:[^"\\]|\\.)*)"')
# What CEF_EXPORT expands to for GCC (include/internal/cef_export.h), then the return type and
# the function's name.
EXPORTED = re.compile(r'__attribute__\s*\(\(\s*visibility\s*\(\s*"default"\s*\)\s*\)\)'
                      r'[^;{}()]*?\b([A-Za-z_]\w*)\s*\(')


def exporting_headers(root):
    found = []
    include = os.path.join(root, 'include')
    for dirpath, dirnames, filenames in os.walk(include):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith('.h'):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            if SKIPPED.search('/' + rel):
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                if 'CEF_EXPORT' in f.read():
                    found.append(rel)
    return found


def exported_names(preprocessed, include_dir):
    # Only text that came from the distribution's own headers: system headers are not its API.
    kept = []
    keep = False
    for line in preprocessed.splitlines():
        m = LINE_MARKER.match(line)
        if m:
            path = os.path.normpath(m.group(1).replace('\\"', '"').replace('\\\\', '\\'))
            keep = path.startswith(include_dir + os.sep)
            continue
        if keep:
            kept.append(line)
    return sorted(set(EXPORTED.findall(' '.join(kept))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--cxx', required=True)
    parser.add_argument('--dlltool', required=True)
    parser.add_argument('--root', required=True)
    parser.add_argument('--def', dest='def_file', required=True)
    parser.add_argument('--lib', required=True)
    parser.add_argument('--depfile')
    parser.add_argument('flags', nargs='*')
    args = parser.parse_args()

    root = os.path.realpath(args.root)
    headers = exporting_headers(root)
    if not headers:
        sys.exit(f'no header under {root}/include declares a CEF_EXPORT function')

    out_dir = os.path.dirname(os.path.abspath(args.def_file))
    os.makedirs(out_dir, exist_ok=True)
    # Kept beside the outputs: the depfile names it.
    tu = os.path.splitext(args.def_file)[0] + '_exports.cc'
    with open(tu, 'w') as f:
        f.write(''.join(f'#include "{h}"\n' for h in headers))
    command = [args.cxx, *args.flags, '-isystem', root, '-E', tu]
    if args.depfile:
        command += ['-MD', '-MF', args.depfile, '-MT', args.lib]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        sys.exit(f'preprocessing the exporting headers of {root} failed')

    names = exported_names(result.stdout, os.path.join(root, 'include'))
    # Every distribution declares these: one missing means the parse went wrong.
    for required in ('cef_api_hash', 'cef_initialize', 'cef_string_utf16_set'):
        if required not in names:
            sys.exit(f'{required} not found among the {len(names)} functions the headers export')

    with open(args.def_file, 'w') as f:
        f.write('LIBRARY libcef.dll\nEXPORTS\n')
        f.writelines(f'  {n}\n' for n in names)
    subprocess.run([args.dlltool, '--input-def', args.def_file, '--output-lib', args.lib,
                    '--dllname', 'libcef.dll'], check=True)
    print(f'libcef.dll import library: {len(names)} functions from {len(headers)} headers')


if __name__ == '__main__':
    main()

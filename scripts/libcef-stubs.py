#!/usr/bin/env python3
"""Writes the failing stubs of our libcef.dll: one definition for every C++ function of the CEF API
that the library side defines and that neither the headers nor our own DLL sources define.

The glue of a CEF distribution turns each exported C function into a call of a C++ function: a
static factory (CefV8Value::CreateObject) or a global function (CefInitialize, CefParseJSON). The
headers declare them all; the library implements them. Every one our DLL does not implement yet
gets a stub here that logs "not implemented" once and fails safely: it returns null, false, an
empty value, or -1 where the result is an int (-1 is what CefExecuteProcess returns in the browser
process, and the failure value of the API's other int results).

Usage: libcef-stubs.py --cef-root ROOT --out stubs.cc [--defined-in SRC...]
                      [--nm NM --defined-in-objects OBJ...] -- COMPILER_ARGS...
A function defined in a source given (parsed) or in an object given (its symbols, by nm) gets no stub.
The headers are parsed by libclang 19 as mingw-w64 Windows code, with COMPILER_ARGS (the DLL's
defines and include directories) added.
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mingw_clang import LIBCLANG, ci, compiler_args as mingw_compiler_args, write_if_changed  # noqa: E402
import mingw_clang  # noqa: E402

K = ci.CursorKind
# The C API's own headers (capi/), other systems, the header-only list of net errors, and the
# client-side helpers (wrapper/), which the wrapper library implements.
SKIP = re.compile(r'(^include/(capi|wrapper|base/internal)/|_mac\.h$|_linux\.h$)')


def fail(message):
    print('libcef-stubs.py: ' + message, file=sys.stderr)
    sys.exit(1)


def compiler_args(extra):
    return mingw_compiler_args(fail)[0] + extra


def parse(index, name, args, text=None):
    return mingw_clang.parse(index, name, args, fail, text)


def api_headers(root):
    out = []
    for dirpath, _, files in os.walk(os.path.join(root, 'include')):
        for f in files:
            rel = os.path.relpath(os.path.join(dirpath, f), root)
            if f.endswith('.h') and not SKIP.search(rel):
                out.append(rel)
    return sorted(out)


def api_functions(tu, root):
    """(cursor, qualified name) of each global Cef* function and static member function of a
    global Cef* class that the headers declare and do not define."""
    include = os.path.realpath(os.path.join(root, 'include')) + os.sep
    # CEF's base runtime (libcef_dll/base) implements what include/base declares, on both sides.
    base = os.path.join(include, 'base') + os.sep
    found = []

    def declared_in_api(c):
        if c.location.file is None:
            return False
        path = os.path.realpath(c.location.file.name)
        return path.startswith(include) and not path.startswith(base)

    for c in tu.cursor.get_children():
        if not declared_in_api(c):
            continue
        if c.kind == K.FUNCTION_DECL and c.spelling.startswith('Cef'):
            found.append((c, c.spelling))
        elif c.kind in (K.CLASS_DECL, K.STRUCT_DECL) and c.spelling.startswith('Cef') and c.is_definition():
            for m in c.get_children():
                if m.kind == K.CXX_METHOD and m.is_static_method():
                    found.append((m, '%s::%s' % (c.spelling, m.spelling)))
    return [(c, q) for c, q in found if c.get_definition() is None]


def defined_usrs(index, files, args):
    usrs = set()
    for f in files:
        tu = parse(index, f, args)
        here = os.path.realpath(f)
        for c in tu.cursor.walk_preorder():
            if (c.kind in (K.FUNCTION_DECL, K.CXX_METHOD) and c.is_definition() and c.location.file is not None
                    and os.path.realpath(c.location.file.name) == here):
                usrs.add(c.get_usr())
    return usrs


def defined_symbols(nm, objects):
    if not objects:
        return set()
    out = subprocess.run([nm, '--defined-only', '--format=posix'] + objects, check=True,
                         capture_output=True, text=True).stdout
    # "name type value size": only text definitions count.
    return {f[0] for f in (line.split() for line in out.splitlines()) if len(f) >= 2 and f[1] in 'TW'}


def stub(cursor, qualified):
    result = cursor.result_type
    params = ', '.join(a.type.spelling for a in cursor.get_arguments())
    # A trailing return type is looked up in the class, as the parameters are.
    lines = ['auto %s(%s) -> %s {' % (qualified, params, result.spelling),
             '  PAVIX_NOT_IMPLEMENTED("%s");' % qualified]
    kind = result.get_canonical().kind
    if kind == ci.TypeKind.INT:
        lines.append('  return -1;')
    elif kind != ci.TypeKind.VOID:
        lines.append('  return {};')
    lines.append('}')
    return '\n'.join(lines)


def main():
    argv = sys.argv[1:]
    extra = []
    if '--' in argv:
        extra = argv[argv.index('--') + 1:]
        argv = argv[:argv.index('--')]
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--cef-root', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--defined-in', nargs='*', default=[])
    ap.add_argument('--nm')
    ap.add_argument('--defined-in-objects', nargs='*', default=[])
    opts = ap.parse_args(argv)
    root = os.path.realpath(opts.cef_root)
    if not os.path.exists(LIBCLANG):
        fail('libclang 19 is missing (scripts/install-deps.sh installs it)')
    ci.Config.set_library_file(LIBCLANG)
    args = compiler_args(['-isystem', root] + extra)
    index = ci.Index.create()

    headers = api_headers(root)
    includes = ''.join('#include "%s"\n' % h for h in headers)
    tu = parse(index, 'api.cc', args, includes)
    own = defined_usrs(index, opts.defined_in, args)
    if opts.defined_in_objects and not opts.nm:
        fail('--defined-in-objects needs --nm')
    symbols = defined_symbols(opts.nm, opts.defined_in_objects)
    functions = api_functions(tu, root)
    if symbols and not any(c.mangled_name in symbols for c, _ in functions):
        fail('the objects define none of the API functions: do the mangled names match?')
    stubs = [stub(c, q) for c, q in functions if c.get_usr() not in own and c.mangled_name not in symbols]
    if not stubs:
        fail('found no function to stub: is %s a CEF distribution root?' % root)

    text = ('// Generated by scripts/libcef-stubs.py: the C++ functions of the API that libcef.dll does\n'
            '// not implement yet. Each logs "not implemented" once and fails safely.\n\n'
            + includes + '\n#include "engine/dll/not_implemented.h"\n\n'
            + '\n\n'.join(stubs) + '\n')
    write_if_changed(opts.out, text)


if __name__ == '__main__':
    main()

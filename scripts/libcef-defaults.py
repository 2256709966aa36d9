#!/usr/bin/env python3
"""Writes the failing defaults of the engine's classes for libcef.dll.

The framework's headers declare more pure virtual methods than the engine models. Built into
libcef.dll the engine's classes derive from engine::Implements<CefX> (desktop/engine/src/implements.h);
this script writes, for every interface named so in the given sources, a base that overrides each
pure virtual method of the interface and of its bases with one that logs "not implemented" once and
fails safely (null, false, 0 or empty). The engine's own overrides replace those it models.

Usage: libcef-defaults.py --cef-root ROOT --out defaults.inc [--host] SOURCES... -- COMPILER_ARGS...
(--host: the headers as the native host builds read them, not as mingw-w64 does)
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mingw_clang import (LIBCLANG, ci, compiler_args as mingw_compiler_args, host_compiler_args,  # noqa: E402
                         parse, write_if_changed)

K = ci.CursorKind
IMPLEMENTS = re.compile(r'\bpublic\s+(?:::)?engine::Implements<\s*(Cef\w+)\s*>')
# Reference counting is the implementation's own (IMPLEMENT_REFCOUNTING).
ROOTS = {'CefBaseRefCounted', 'CefBaseScoped'}


def fail(message):
    print('libcef-defaults.py: ' + message, file=sys.stderr)
    sys.exit(1)


def interfaces_named(sources):
    names = set()
    for path in sources:
        with open(path, encoding='utf-8') as f:
            names.update(IMPLEMENTS.findall(f.read()))
    return sorted(names)


def class_definitions(tu):
    found = {}
    for c in tu.cursor.get_children():
        if c.kind in (K.CLASS_DECL, K.STRUCT_DECL) and c.is_definition() and c.spelling.startswith('Cef'):
            found[c.spelling] = c
    return found


def pure_methods(cls, classes, seen):
    """Pure virtual methods of |cls| and its bases, each signature once, bases first."""
    out = []
    for b in cls.get_children():
        if b.kind == K.CXX_BASE_SPECIFIER:
            base = b.type.get_declaration()
            name = base.spelling
            if name in ROOTS or name in seen:
                continue
            seen.add(name)
            out += pure_methods(classes.get(name, base), classes, seen)
    for m in cls.get_children():
        if m.kind == K.CXX_METHOD and m.is_pure_virtual_method():
            out.append(m)
    return out


def referenced_headers(m, root):
    """The headers defining the classes that |m| passes or returns in a CefRefPtr: the override's
    body destroys them, which needs them complete."""
    out = set()
    for t in [m.result_type] + [a.type for a in m.get_arguments()]:
        t = t.get_pointee() if t.kind == ci.TypeKind.LVALUEREFERENCE else t
        for i in range(max(t.get_num_template_arguments(), 0)):
            d = t.get_template_argument_type(i).get_declaration().get_definition()
            if d is not None and d.location.file is not None:
                out.add(os.path.relpath(os.path.realpath(d.location.file.name), root))
    return out


def override(m, owner):
    params = ', '.join(a.type.spelling for a in m.get_arguments())
    const = ' const' if m.is_const_method() else ''
    result = m.result_type
    body = ['PAVIX_NOT_IMPLEMENTED("%s::%s");' % (owner, m.spelling)]
    if result.kind != ci.TypeKind.VOID:
        body.append('return {};')
    return '  %s %s(%s)%s override {\n    %s\n  }' % (result.spelling, m.spelling, params, const,
                                                     '\n    '.join(body))


def main():
    argv = sys.argv[1:]
    extra = []
    if '--' in argv:
        extra = argv[argv.index('--') + 1:]
        argv = argv[:argv.index('--')]
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--cef-root', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--host', action='store_true')
    ap.add_argument('sources', nargs='+')
    opts = ap.parse_args(argv)
    root = os.path.realpath(opts.cef_root)
    if not os.path.exists(LIBCLANG):
        fail('libclang 19 is missing (scripts/install-deps.sh installs it)')
    ci.Config.set_library_file(LIBCLANG)
    args = (host_compiler_args() if opts.host else mingw_compiler_args(fail)[0]) + ['-isystem', root] + extra
    # The other platforms' headers.
    other = r'_(mac|win)\.h$' if opts.host else r'_(mac|linux)\.h$'

    names = interfaces_named(opts.sources)
    if not names:
        fail('no Implements<CefX> in the sources given')
    include = os.path.join(root, 'include')
    headers = []
    for dirpath, _, files in os.walk(include):
        for f in files:
            rel = os.path.relpath(os.path.join(dirpath, f), root)
            if (f.endswith('.h') and not re.search(r'^include/(capi|wrapper|base|test|internal)/', rel)
                    and not re.search(other, rel)):
                headers.append(rel)
    text = ''.join('#include "%s"\n' % h for h in sorted(headers))
    tu = parse(ci.Index.create(), 'api.cc', args, fail, text)
    classes = class_definitions(tu)

    used_headers = set()
    blocks = []
    for name in names:
        cls = classes.get(name)
        if cls is None:
            fail('%s is no class of the API' % name)
        used_headers.add(os.path.relpath(os.path.realpath(cls.location.file.name), root))
        methods = []
        signatures = set()
        for m in pure_methods(cls, classes, set()):
            sig = (m.spelling, tuple(a.type.get_canonical().spelling for a in m.get_arguments()),
                   m.is_const_method())
            if sig in signatures:
                continue
            signatures.add(sig)
            used_headers |= referenced_headers(m, root)
            methods.append(override(m, m.semantic_parent.spelling))
        blocks.append('template <>\nclass Defaults<%s> : public %s {\n public:\n%s\n};'
                      % (name, name, '\n'.join(methods)))

    out = ('// Generated by scripts/libcef-defaults.py: the failing defaults of the interfaces the engine\n'
           '// implements, for libcef.dll (see desktop/engine/src/implements.h).\n\n'
           + ''.join('#include "%s"\n' % h for h in sorted(used_headers))
           + '#include "engine/dll/not_implemented.h"\n\nnamespace engine {\n\n'
           + '\n\n'.join(blocks) + '\n\n}  // namespace engine\n')
    write_if_changed(opts.out, out)


if __name__ == '__main__':
    main()

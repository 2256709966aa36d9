#!/usr/bin/env python3
"""Tests scripts/check-cef-declarations.py on two small header trees written here: a "real" one
and a stand-in that differs from it in known ways and spells other declarations differently but
equivalently. The check must report exactly the differences, and nothing for a stand-in that is a
copy of the real tree; with a list of known differences it must fail on exactly the differences the
list lacks and the listed lines that no longer occur."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check-cef-declarations.py')

REAL = {
    'include/cef_api_versions.h': '#pragma once\n#define CEF_API_VERSION_LAST 1\n',
    'include/internal/cef_ptr.h': '''#pragma once
template <typename T>
class scoped_refptr {
 public:
  scoped_refptr();
  scoped_refptr(T* p);
  T* get() const;
  template <typename U>
  friend bool operator==(const scoped_refptr<T>& a, const scoped_refptr<U>& b) { return false; }
};
template <typename T>
using CefRefPtr = scoped_refptr<T>;
''',
    'include/internal/cef_string.h': '''#pragma once
#include <cstddef>
#include <string>
typedef struct _cef_string_utf16_t {
  char16_t* str;
  size_t length;
} cef_string_utf16_t;
typedef cef_string_utf16_t cef_string_t;
struct CefStringTraitsUTF16 {
  typedef char16_t char_type;
  typedef cef_string_utf16_t struct_type;
};
template <class traits>
class CefStringBase {
 public:
  typedef typename traits::char_type char_type;
  CefStringBase();
  CefStringBase(const char* src, size_t length = 0);
  const char_type* c_str() const;
  std::string ToString() const;
  bool operator==(const CefStringBase& other) const;
};
typedef CefStringBase<CefStringTraitsUTF16> CefStringUTF16;
typedef CefStringUTF16 CefString;
''',
    'include/internal/cef_types.h': '''#pragma once
#include <cstdint>
#include "include/internal/cef_string.h"
typedef enum { COLOR_RED = 0, COLOR_GREEN = 1 } cef_color_t;
typedef struct _cef_parts_t {
  size_t size;
  cef_string_t spec;
  int port;
} cef_parts_t;
struct CefPartsTraits {
  typedef cef_parts_t struct_type;
};
template <class traits>
class CefStructBase : public traits::struct_type {
 public:
  CefStructBase();
};
using CefParts = CefStructBase<CefPartsTraits>;
#define CEF_SHARED_MACRO(x) (x)
typedef void* cef_window_handle_t;
#define CefWindowHandle cef_window_handle_t
''',
    'include/cef_base.h': '''#pragma once
#include "include/internal/cef_ptr.h"
#include "include/internal/cef_types.h"
class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  virtual bool Release() const = 0;
 protected:
  virtual ~CefBaseRefCounted() {}
};
''',
    'include/cef_widget.h': '''#pragma once
#include "include/cef_base.h"
class CefWidget : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefWidget> Create();
  virtual int GetSize() = 0;
  virtual void Send() = 0;
  virtual void OnEvent() {}
  virtual void OnOther() = 0;
  virtual void SetName(const CefString& name) = 0;
  virtual CefRefPtr<CefWidget> Parent() = 0;
  virtual int64_t Count() = 0;
};
class CefPoint {
 public:
  int x;
  int y;
};
bool operator==(const CefPoint& a, const CefPoint& b);
bool CefPostThing(int id, CefRefPtr<CefWidget> widget);
''',
    'include/cef_lean.h': '#pragma once\n#include "include/cef_base.h"\n',
}

STANDIN = {
    'include/internal/cef_ptr.h': '''#pragma once
template <typename T>
class scoped_refptr {
 public:
  scoped_refptr();
  scoped_refptr(T* p);
  T* get() const;
};
template <typename T, typename U>
bool operator==(const scoped_refptr<T>& a, const scoped_refptr<U>& b);
template <typename X>
using CefRefPtr = scoped_refptr<X>;
''',
    'include/internal/cef_string.h': '''#pragma once
#include <cstddef>
#include <string>
class CefString {
 public:
  CefString();
  CefString(const char* utf8);
  const char16_t* c_str() const;
  std::string ToString() const;
  friend bool operator==(const CefString& a, const CefString& b);
};
''',
    'include/internal/cef_types.h': '''#pragma once
#include <cstdint>
#include "include/internal/cef_string.h"
typedef enum { COLOR_RED = 0, COLOR_GREEN = 2, COLOR_BLUE = 3 } cef_color_t;
typedef long long int64;
struct CefParts {
  size_t size;
  CefString spec;
  int port;
};
#define CEF_SHARED_MACRO(x) (x)
#define CEF_STANDIN_MACRO 1
typedef void* CefWindowHandle;
''',
    'include/cef_base.h': REAL['include/cef_base.h'],
    'include/cef_widget.h': '''#pragma once
#include "include/cef_base.h"
class CefWidget : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefWidget> Create();
  virtual int GetSize() const = 0;
  virtual bool Send() = 0;
  virtual void OnEvent() = 0;
  virtual void OnOther() {}
  virtual void SetName(const CefString& name) = 0;
  virtual scoped_refptr<CefWidget> Parent() = 0;
  virtual int64 Count() = 0;
};
class CefPoint {
 public:
  int x;
  int y;
  bool operator==(const CefPoint& other) const;
};
bool CefPostThing(int id, CefRefPtr<CefWidget> widget, int extra);
void CefOnlyHere();
class CefOnlyHereClass {};
''',
    'include/cef_lean.h': '#pragma once\n#include <map>\n#include "include/cef_base.h"\n',
    'include/cef_extra.h': '#pragma once\n',
    'include/engine_testing.h': '#pragma once\nclass EngineOnly {};\nvoid EngineOnlyFunction();\n',
}

# Each difference planted in STANDIN: where it is reported, and a piece of the line. Every other
# declaration (CefRefPtr spelled as scoped_refptr, int64 for int64_t, a defaulted parameter left
# out, operators as members or free functions, the testing header) must not be reported.
EXPECTED = [
    ('CefWidget', 'stand-in declares class CefWidget : public CefBaseRefCounted, real CEF declares class CefWidget : virtual public CefBaseRefCounted'),
    ('CefWidget::GetSize', 'stand-in declares virtual int GetSize() const = 0, real CEF declares virtual int GetSize() = 0'),
    ('CefWidget::Send', 'stand-in declares virtual bool Send() = 0, real CEF declares virtual void Send() = 0'),
    ('CefWidget::OnEvent', 'stand-in declares virtual void OnEvent() = 0, real CEF declares virtual void OnEvent()'),
    ('CefWidget::OnOther', 'stand-in declares virtual void OnOther(), real CEF declares virtual void OnOther() = 0'),
    ('CefPostThing', 'stand-in declares bool CefPostThing(int, CefRefPtr<CefWidget>, int), real CEF declares bool CefPostThing(int, CefRefPtr<CefWidget>)'),
    ('CefOnlyHere', 'not declared in real CEF'),
    ('CefOnlyHereClass', 'not declared in real CEF'),
    ('CefParts', 'stand-in declares struct CefParts, real CEF declares typedef CefStructBase<CefPartsTraits> CefParts'),
    ('CefParts::spec', 'stand-in declares CefString spec, real CEF declares cef_string_t spec'),
    ('CefString', 'stand-in declares class CefString, real CEF declares typedef CefStringUTF16 CefString'),
    ('cef_color_t::COLOR_GREEN', 'stand-in declares COLOR_GREEN = 2, real CEF declares COLOR_GREEN = 1'),
    ('cef_color_t::COLOR_BLUE', 'not declared in real CEF'),
    ('int64', 'not declared in real CEF'),
    ('CEF_STANDIN_MACRO', 'not declared in real CEF'),
    ('include/cef_lean.h', 'stand-in includes <map>, real CEF\'s does not'),
    ('include/cef_extra.h', 'not a header of real CEF'),
    ('CefWindowHandle', 'stand-in declares typedef void * CefWindowHandle, real CEF declares #define CefWindowHandle cef_window_handle_t'),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)


def run_check(real, engine, *extra):
    proc = subprocess.run([sys.executable, CHECK, '--cef-root', real, '--engine', engine, *extra],
                          capture_output=True, text=True, timeout=120)
    return proc.returncode, proc.stdout.splitlines(), proc.stderr


GONE = 'CefGone: not declared in real CEF (stand-in declares void CefGone())'


def ratchet_cases(body):
    """(name, known-file text, exit code, lines the output must hold besides the summary)."""
    why = '# planted differences\n'
    every = '\n'.join(body) + '\n'
    return [
        ('every difference listed', why + every, 0, []),
        ('one difference not listed', why + '\n'.join(body[1:]) + '\n', 1, [body[0]]),
        ('a listed line no longer occurs', why + every + GONE + '\n', 1,
         ['no longer differs, to be removed from {known}: ' + GONE]),
        ('both at once', why + '\n'.join(body[1:]) + '\n' + GONE + '\n', 1,
         [body[0], 'no longer differs, to be removed from {known}: ' + GONE]),
        ('a group without its comment', why + '\n'.join(body[1:]) + '\n\n' + body[0] + '\n', 2, []),
        ('a line listed twice', why + every + body[0] + '\n', 2, []),
    ]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        real, engine, aligned = (os.path.join(tmp, d) for d in ('real', 'engine', 'aligned'))
        write_tree(real, REAL)
        write_tree(engine, STANDIN)

        rc, lines, err = run_check(real, engine)
        body, summary = lines[:-1], lines[-1:] or ['']
        reported = {}
        for line in body:
            where, _, text = line.partition(': ')
            reported.setdefault(where, []).append(text)
        if rc != 1:
            failures.append('planted differences: exit code %d, not 1\n%s' % (rc, err))
        if not summary[0].startswith('cef declarations: %d differences' % len(EXPECTED)):
            failures.append('planted differences: summary line is %r' % summary[0])
        for where, piece in EXPECTED:
            texts = reported.pop(where, [])
            if not any(piece in t for t in texts):
                failures.append('%s: expected a line with %r, got %r' % (where, piece, texts))
        for where, texts in sorted(reported.items()):
            failures.append('%s: reported though the stand-in declares it equivalently: %r' % (where, texts))

        # The ratchet: only what the known list lacks, or lists in vain, is printed and fails.
        known = os.path.join(tmp, 'known.txt')
        for name, text, want_rc, want_lines in ratchet_cases(body):
            with open(known, 'w') as f:
                f.write(text)
            rc, out, err = run_check(real, engine, '--known', known)
            want = [w.format(known=known) for w in want_lines]
            if rc != want_rc:
                failures.append('known list, %s: exit code %d, not %d\n%s' % (name, rc, want_rc, err))
            elif want_rc != 2 and (out[:-1] != want or not out[-1:][0].startswith('cef declarations: ')):
                failures.append('known list, %s: output %r, expected %r and the summary' % (name, out, want))

        # A stand-in that is the real tree itself (plus the testing header) has no difference.
        shutil.copytree(real, aligned)
        shutil.copy(os.path.join(engine, 'include', 'engine_testing.h'), os.path.join(aligned, 'include'))
        os.remove(os.path.join(aligned, 'include', 'cef_api_versions.h'))
        rc, lines, err = run_check(real, aligned)
        if rc != 0 or len(lines) != 1 or not lines[0].startswith('cef declarations: all '):
            failures.append('aligned stand-in: exit code %d, output %r\n%s' % (rc, lines, err))

    for f in failures:
        print(f)
    print('check-cef-declarations test: %d failed' % len(failures) if failures else
          'check-cef-declarations test: the planted differences and only those are reported')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

"""libclang set up to read headers as mingw-w64 Windows C++ (or as native C++ for the host builds),
shared by the scripts that parse the CEF headers (libcef-stubs.py, libcef-defaults.py)."""

import os
import sys

try:
    import clang.cindex as ci
except ImportError:  # a Python other than Debian's finds Debian's python3-clang here
    sys.path.append('/usr/lib/python3/dist-packages')
    import clang.cindex as ci

LLVM = '/usr/lib/llvm-19'
LIBCLANG = os.path.join(LLVM, 'lib', 'libclang-19.so.1')
WINDOWS_DEFINES = ['-DUNICODE', '-D_UNICODE', '-DWIN32_LEAN_AND_MEAN', '-DNOMINMAX',
                   '-D_WIN32_WINNT=0x0A00', '-DWINVER=0x0A00']


def compiler_args(fail):
    """The arguments that make libclang parse as the cross compiler does, and the system include
    directories they name (clang's own among them). |fail| is called with a message when the cross
    compiler is missing."""
    gcc = '/usr/lib/gcc/x86_64-w64-mingw32'
    versions = sorted(d for d in os.listdir(gcc) if d.endswith('-posix')) if os.path.isdir(gcc) else []
    if not versions:
        fail('no mingw-w64 posix GCC under %s (scripts/install-deps.sh installs it)' % gcc)
    cxx = os.path.join(gcc, versions[-1], 'include', 'c++')
    clang_dir = os.path.join(LLVM, 'lib', 'clang')
    resource = os.path.join(clang_dir, sorted(os.listdir(clang_dir))[-1])
    includes = [cxx, os.path.join(cxx, 'x86_64-w64-mingw32'), os.path.join(cxx, 'backward'),
                '/usr/x86_64-w64-mingw32/include']
    args = ['-x', 'c++', '-std=c++20', '--target=x86_64-w64-windows-gnu', '-nostdinc++', '-nostdlibinc',
            '-resource-dir', resource, '-D_REENTRANT'] + WINDOWS_DEFINES
    for d in includes:
        args += ['-isystem', d]
    return args, includes + [os.path.join(resource, 'include')]


def host_compiler_args():
    """The arguments that make libclang parse as the native compiler of the host builds does."""
    clang_dir = os.path.join(LLVM, 'lib', 'clang')
    resource = os.path.join(clang_dir, sorted(os.listdir(clang_dir))[-1])
    return ['-x', 'c++', '-std=c++20', '-resource-dir', resource, '-D_REENTRANT']


def parse(index, name, args, fail, text=None, options=0):
    """|name| (or |text| under that name) parsed, by default with bodies, so that an inline
    definition in a header counts as one; |fail| is called with a message when it does not compile."""
    unsaved = [(name, text)] if text is not None else None
    tu = index.parse(name, args=args, unsaved_files=unsaved, options=options)
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    if errors:
        for d in errors[:20]:
            print('%s: %s' % (name, d), file=sys.stderr)
        fail('%s does not compile' % name)
    return tu


def write_if_changed(path, text):
    """Writes |text| to |path| through a temporary file; unchanged output keeps its time stamp, so
    nothing that depends on it is built again."""
    tmp = path + '.tmp'
    with open(tmp, 'w') as f:
        f.write(text)
    if os.path.exists(path) and open(path).read() == text:
        os.remove(tmp)
    else:
        os.replace(tmp, path)

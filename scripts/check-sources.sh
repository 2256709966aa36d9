#!/usr/bin/env bash
# Source rules the compiler does not see. Usage: check-sources.sh <desktop folder>
#  - A header that only tests use is named *_testing.h (or *_testing_win.h), and only tests, their
#    helpers and headers, benchmarks and fuzzers include one.
#  - Product code under src/ uses the engine only through the framework's API: it names no engine::
#    internals; nothing outside the engine includes the engine's private headers (engine/src).
#  - Libraries depend only downward, in the order of LAYERS below: a product source or header
#    includes only its own folder and folders listed before it, and the engine nothing of src/ or
#    testing/; each folder's CMake DEPS name only libraries listed before it, and every folder a
#    product file includes is among its DEPS or theirs. Test code (tests, helpers, *_testing.h,
#    benchmarks, fuzzers) sits above every library it links and may include any folder.
#  - A thread_local holds a pointer or a plain number only: on mingw-w64 a thread's TLS storage is
#    freed before the destructors of its thread_local objects run, which then touch freed memory.
set -uo pipefail
root=${1:?usage: $0 <desktop folder>}
failed=0

# Bottom up. A folder of desktop/src that is not listed here fails the check.
LAYERS=(
  engine                      # the framework's API and our in-process engine
  src/platform                # Windows helpers, application paths, browser detection
  src/api/browser/storage     # file storage, preferences, system settings
  src/app                     # window shell, window registry, small policies, session store, single instance
  src/panel                   # "pavix-extension://workspace/": the local panel files
  src/settings                # "pavix://settings/": the settings pages
  src/api/browser/core        # page API core: arguments, policies, trust rule, page services, browser core interface
  src/mcp                     # MCP clients, server registry, child processes
  src/api/render              # the renderer side of the page API
  src/api/browser/profiles    # profiles, request contexts, request filter, import
  src/api/browser/extensions  # desktop extension packages and the "pavix.mcp" / "pavix.dxt" namespaces
  src/api/browser/assistant   # the assistant features
  src/api/browser/system      # the system services
  src/api/browser/desktop     # the "pavixDesktop" groups
  src/api/browser/router      # the dispatcher and the namespace router, above every handler folder
  src/main                    # process entry, PavixApp, PavixClient
)

is_test_code() {
  case "$(basename "$1")" in
    *_test.cc | *_testhelper.cc | *_testhelper_win.cc | *_bench.cc | *_fuzz.cc | *_testing.h | \
      *_testing_win.h | *_testing.cc | *_testing_*.cc) return 0 ;;
  esac
  return 1
}
while IFS= read -r -d '' f; do
  case "$(basename "$f")" in
    *_testing.h | *_testing_win.h) ;;
    *test* | *fake*)
      echo "$f: a header only tests use is named *_testing.h or *_testing_win.h"
      failed=1 ;;
  esac
done < <(find "$root" -type f -name '*.h' -print0)
while IFS= read -r -d '' f; do
  grep -nH -E '#[[:space:]]*include[[:space:]]*"src/' "$f" && failed=1
  is_test_code "$f" && continue
  grep -nH -E 'engine::' "$f" && failed=1
  grep -nH -E '#[[:space:]]*include[[:space:]]*"[^"]*_testing(_win)?\.h"' "$f" && failed=1
done < <(find "$root/src" -type f \( -name '*.cc' -o -name '*.h' \) -print0)

layer_check() {
  python3 - "$root" "${LAYERS[@]}" <<'PY'
import os, re, sys
root, layers = sys.argv[1], sys.argv[2:]
rank = {folder: i for i, folder in enumerate(layers)}
test_name = re.compile(r'.*(_test\.cc|_testhelper(_win)?\.cc|_bench\.cc|_fuzz\.cc|_testing(_win)?\.h|_testing(_.*)?\.cc)$')
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
bad = []

def folder_of(rel):  # the listed folder holding a path below desktop/, or None
    best = None
    for folder in layers:
        if rel == folder or rel.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best

def included_folder(own, path):
    if own == 'engine' and path.startswith('src/'):
        return 'engine'
    if path.startswith('include/'):
        return 'engine'
    if path.startswith('testing/'):
        return 'testing'
    return folder_of('src/' + path)

# The libraries: folder -> (name, DEPS) from each pavix_folder call.
libs = {}
for folder in layers:
    cmake = os.path.join(root, folder, 'CMakeLists.txt')
    if not os.path.exists(cmake):
        continue
    text = open(cmake).read()
    m = re.search(r'pavix_folder\((.*?)\)', text, re.S)
    if not m:
        continue
    words = re.sub(r'#.*', '', m.group(1)).split()
    name, deps, key = None, [], None
    for w in words:
        if w in ('NAME', 'SOURCE_DIRS', 'DEPS', 'LIBS', 'TEST_DEPS', 'TEST_PROPERTIES', 'FUZZ_SECONDS'):
            key = w
        elif key == 'NAME':
            name = w
        elif key == 'DEPS':
            deps.append(w)
    libs[folder] = (name, deps)
by_name = {name: folder for folder, (name, _) in libs.items()}
for folder, (name, deps) in libs.items():
    for dep in deps:
        target = by_name.get(dep)
        if target is None:
            bad.append(f'{folder}/CMakeLists.txt: DEPS names {dep}, which is no folder of the layer order')
        elif rank[target] >= rank[folder]:
            bad.append(f'{folder}/CMakeLists.txt: DEPS names {dep} ({target}), which is not below {folder}')

def reachable(folder):
    seen, todo = set(), [folder]
    while todo:
        f = todo.pop()
        for dep in libs.get(f, (None, []))[1]:
            t = by_name.get(dep)
            if t and t not in seen:
                seen.add(t)
                todo.append(t)
    return seen

for top in ('engine', 'src'):
    for dirpath, _, files in os.walk(os.path.join(root, top)):
        for fname in files:
            if not fname.endswith(('.cc', '.h')):
                continue
            path = os.path.join(dirpath, fname)
            rel = os.path.relpath(path, root)
            if test_name.match(fname):
                continue
            own = folder_of(rel)
            if own is None:
                bad.append(f'{rel}: its folder is not in the layer order of scripts/check-sources.sh')
                continue
            deps = reachable(own)
            text = open(path, errors='replace').read()
            for n, line in enumerate(text.split('\n'), 1):
                m = include.match(line)
                if not m:
                    continue
                target = included_folder(own, m.group(1))
                if target == 'testing':
                    bad.append(f'{rel}:{n}: product code includes test support: {m.group(1)}')
                elif target is None:
                    if own != 'engine':
                        bad.append(f'{rel}:{n}: includes {m.group(1)}, which lies in no folder of the layer order')
                elif target != own and rank[target] > rank[own]:
                    bad.append(f'{rel}:{n}: {own} includes {m.group(1)} from {target}, a layer above it')
                elif target != own and own in libs and target in libs and target not in deps:
                    bad.append(f'{rel}:{n}: {own} includes {m.group(1)} from {target}, which its DEPS do not reach')
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
PY
}
layer_check || failed=1

# Anything after thread_local but a pointer or a built-in number or flag has a destructor to fear.
while IFS= read -r -d '' f; do
  grep -nH -E '\bthread_local\b' "$f" | grep -v -E '^[^:]+:[0-9]+:[[:space:]]*//' |
    grep -v -E 'thread_local[[:space:]]+(static[[:space:]]+)?(const[[:space:]]+)?[A-Za-z_:<>0-9]+[[:space:]]*\*|thread_local[[:space:]]+(static[[:space:]]+)?(const[[:space:]]+)?(bool|char|int|unsigned|long|size_t|u?int(8|16|32|64)_t|double|float)\b' &&
    failed=1
done < <(find "$root" -type f \( -name '*.cc' -o -name '*.h' \) -print0)

if [ "$failed" = 1 ]; then
  echo "the lines above break the source rules: product code under $root/src uses only the framework's API (include/cef_*.h) and no test-only header, tests may also use the engine's testing API (include/engine_*testing*.h), libraries depend only downward in the order of LAYERS in $0, and a thread_local holds only a pointer or a number" >&2
  exit 1
fi
echo "source rules hold under $root"

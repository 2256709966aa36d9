#!/usr/bin/env bash
# Regenerates the zip fixtures of the engine's zip tests with Debian's zip and Python's zipfile.
# The file contents are the ones zip_archive_test.cc rebuilds to compare with.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import os
os.makedirs("tree/docs/empty", exist_ok=True)
with open("tree/docs/lines.txt", "w") as f:
    f.write("".join("line %d: the quick brown fox\n" % i for i in range(2000)))
with open("tree/bytes.bin", "wb") as f:
    f.write(bytes((i * 7 + 3) & 0xFF for i in range(4096)))
open("tree/empty.txt", "w").close()
with open("tree/tiny.txt", "w") as f:
    f.write("hi\n")
with open("tree/h\u00e9llo.txt", "w") as f:
    f.write("caf\u00e9\n")
PY
touch -d 2024-05-06T07:08:10 tree tree/docs tree/docs/empty tree/docs/lines.txt tree/bytes.bin \
  tree/empty.txt tree/tiny.txt tree/héllo.txt

# Debian's zip: deflated and stored entries, directories, a name in raw UTF-8 without the flag.
(cd tree && TZ=UTC zip -q -X -r "$work/zip_tool.zip" docs bytes.bin empty.txt tiny.txt héllo.txt)
# Written to a pipe, so every entry carries a data descriptor.
(cd tree && TZ=UTC zip -q -X -r - docs/lines.txt tiny.txt | cat > "$work/zip_stream.zip")
# Traditional encryption.
(cd tree && TZ=UTC zip -q -X -P secret "$work/zip_encrypted.zip" tiny.txt)

python3 - <<'PY'
import io, zipfile, zlib

lines = "".join("line %d: the quick brown fox\n" % i for i in range(2000)).encode()
data = bytes((i * 7 + 3) & 0xFF for i in range(4096))
stamp = (2024, 5, 6, 7, 8, 10)

def info(name, method):
    i = zipfile.ZipInfo(name, stamp)
    i.compress_type = method
    return i

with zipfile.ZipFile("py_mixed.zip", "w") as z:
    z.writestr(info("stored.txt", zipfile.ZIP_STORED), lines)
    z.writestr(info("deflated.txt", zipfile.ZIP_DEFLATED), lines)
    z.writestr(info("dir/", zipfile.ZIP_STORED), b"")
    z.writestr(info("dir/\u65e5\u672c\u8a9e.bin", zipfile.ZIP_DEFLATED), data)
    z.writestr(info("empty-deflated", zipfile.ZIP_DEFLATED), b"")

# A stream that cannot seek: zipfile writes data descriptors.
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open("py_stream.zip", "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w") as z:
        with z.open(info("streamed.txt", zipfile.ZIP_DEFLATED), "w") as w:
            w.write(lines)
        with z.open(info("streamed.bin", zipfile.ZIP_STORED), "w") as w:
            w.write(data)

with zipfile.ZipFile("py_methods.zip", "w") as z:
    z.writestr(info("bzip2.txt", zipfile.ZIP_BZIP2), lines)
    z.writestr(info("lzma.txt", zipfile.ZIP_LZMA), lines)
    z.writestr(info("plain.txt", zipfile.ZIP_DEFLATED), b"plain\n")

# Every size, offset and count in zip64 form.
zipfile.ZIP64_LIMIT = 16
zipfile.ZIP_FILECOUNT_LIMIT = 1
with zipfile.ZipFile("py_zip64.zip", "w", allowZip64=True) as z:
    z.writestr(info("a.txt", zipfile.ZIP_DEFLATED), lines)
    z.writestr(info("b.bin", zipfile.ZIP_STORED), data)
zipfile.ZIP64_LIMIT = (1 << 31) - 1
zipfile.ZIP_FILECOUNT_LIMIT = (1 << 16) - 1

# A name in CP437 with an Info-ZIP Unicode path extra field naming it in UTF-8.
raw = "caf\u00e9.txt".encode("cp437").ljust(11, b"_")
utf8 = "caf\u00e9-\u00fcber.txt".encode()
extra = b"\x75\x70" + (5 + len(utf8)).to_bytes(2, "little") + b"\x01" + \
    zlib.crc32(raw).to_bytes(4, "little") + utf8
with zipfile.ZipFile("py_unicode_extra.zip", "w") as z:
    i = info("placeholder", zipfile.ZIP_STORED)
    i.extra = extra
    z.writestr(i, b"x")
    j = info("\u00c7a \u00e7a.txt", zipfile.ZIP_STORED)  # CP437-encodable: stored without the flag
    z.writestr(j, b"y")
# Rename the first entry to the CP437 bytes (zipfile writes ASCII names as they are).
blob = open("py_unicode_extra.zip", "rb").read().replace(b"placeholder", raw)
open("py_unicode_extra.zip", "wb").write(blob)
PY

cp zip_tool.zip zip_stream.zip zip_encrypted.zip py_mixed.zip py_stream.zip py_methods.zip \
  py_zip64.zip py_unicode_extra.zip "$out/"

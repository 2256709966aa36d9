#!/usr/bin/env bash
# Regenerates the PDF fixtures of the pdf tests with Debian's Ghostscript (ps2pdf) and qpdf.
# The texts are the ones pdf_file_win_test.cc expects.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >three_pages.ps <<'PS'
%!PS
/Helvetica findfont 14 scalefont setfont
72 720 moveto (Quarterly report) show
300 690 moveto (Page one) show
72 660 moveto (Costs \(net\) and back\\slash) show
showpage
72 720 moveto (Second page) show
showpage
72 720 moveto (Third page) show
200 500 moveto (end) show
showpage
PS

# Ghostscript writes "/Type/Page" without a blank, its metadata stream last.
ps2pdf -dCompressPages=false three_pages.ps "$out/gs_uncompressed.pdf"
ps2pdf three_pages.ps "$out/gs_compressed.pdf"
# qpdf writes "/Type /Page"; QDF mode leaves every stream uncompressed, the metadata stream first.
qpdf --qdf --object-streams=disable "$out/gs_compressed.pdf" "$out/qpdf_qdf.pdf"
qpdf --compress-streams=y --object-streams=disable "$out/qpdf_qdf.pdf" "$out/qpdf_compressed.pdf"
# Page objects inside compressed object streams.
qpdf --object-streams=generate "$out/gs_compressed.pdf" "$out/qpdf_object_streams.pdf"

# An incremental update of the QDF file: a new content stream for page 2 and the page object
# rewritten to point at it, appended with its own cross-reference section.
python3 - "$out/qpdf_qdf.pdf" "$out/qpdf_incremental.pdf" <<'PY'
import re, sys
src, dst = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
size = int(re.search(rb"/Size (\d+)", data[data.rindex(b"trailer"):]).group(1))
root = re.search(rb"/Root (\d+ \d+ R)", data[data.rindex(b"trailer"):]).group(1)
prev = int(data[data.rindex(b"startxref") + 9:].split()[0])
# The second page object of the file, as QDF mode marks it.
page = re.search(rb"%% Page 2\n%% [^\n]*\n(\d+) 0 obj\n(.*?)\nendobj\n", data, re.S)
page_num, page_dict = int(page.group(1)), page.group(2)
content = b"BT\n/R7 14 Tf\n72 720 Td\n(Revised second page)Tj\nET\n"
new_num = size
update = b""
offsets = {}
body_start = len(data)
offsets[new_num] = body_start + len(update)
update += b"%d 0 obj\n<< /Length %d >>\nstream\n" % (new_num, len(content)) + content + b"endstream\nendobj\n"
offsets[page_num] = body_start + len(update)
new_dict = re.sub(rb"/Contents \d+ 0 R", b"/Contents %d 0 R" % new_num, page_dict)
update += b"%d 0 obj\n" % page_num + new_dict + b"\nendobj\n"
xref = body_start + len(update)
update += b"xref\n"
for num in sorted(offsets):
    update += b"%d 1\n%010d 00000 n \n" % (num, offsets[num])
update += b"trailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (new_num + 1, root, prev, xref)
open(dst, "wb").write(data + update)
PY

for f in "$out"/*.pdf; do qpdf --check "$f" >/dev/null; done
test "$(qpdf --show-npages "$out/qpdf_incremental.pdf")" = 3
qpdf --qdf "$out/qpdf_incremental.pdf" - | grep -q "(Revised second page)Tj"

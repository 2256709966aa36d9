#!/usr/bin/env python3
"""Makes the desktop extension packages of the package tests (a CTest fixture runs it).

  dxt-test-packages.py <out dir> <mcp peers dir> <windows bin dir>

Good packages wrap the real MCP example server behind the relay (its port from the mcp_peers
fixture) and are made by Debian's zip and by Python's zipfile, stored and deflated; the hostile ones
each carry one thing an install must refuse."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

out, peers, bin_dir = sys.argv[1:4]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
with open(os.path.join(peers, "stdio.port")) as f:
    port = f.read().strip()
relay = "Z:" + os.path.join(bin_dir, "tcp_relay_testhelper_win.exe").replace("/", "\\")


def manifest(name, server):
    return json.dumps({"name": name, "version": "1.0.0", "mcp_servers": [{
        "name": server, "command": relay, "args": [port, "", 7], "env": {"WEATHER_KEY": "k-" + name}}]})


def debian_zip(target, name, level, extra_args=()):
    work = tempfile.mkdtemp()
    top = os.path.join(work, "pkg")
    os.makedirs(os.path.join(top, "sub"))
    with open(os.path.join(top, "dxt_manifest.json"), "w") as f:
        f.write(manifest(name, name + "-server"))
    with open(os.path.join(top, "server.js"), "w") as f:
        f.write("// server\n" * 200)
    with open(os.path.join(top, "sub", "readme.txt"), "w") as f:
        f.write("read me\n")
    with open(os.path.join(top, ".hidden"), "w") as f:
        f.write("hidden\n")
    subprocess.run(["zip", "-q", "-r", level, *extra_args, os.path.abspath(target), "pkg"], cwd=work, check=True)
    shutil.rmtree(work)


def python_zip(target, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(target, "w", method) as z:
        for entry_name, data in entries:
            z.writestr(zipfile.ZipInfo(entry_name), data, compress_type=method)


debian_zip(os.path.join(out, "zip-stored.dxt"), "weather-zs", "-0")
debian_zip(os.path.join(out, "zip-deflated.dxt"), "weather-zd", "-9")
for method, tag in ((zipfile.ZIP_STORED, "ps"), (zipfile.ZIP_DEFLATED, "pd")):
    python_zip(os.path.join(out, "py-%s.zip" % ("stored" if tag == "ps" else "deflated")),
               [("pkg/", b""), ("pkg/dxt_manifest.json", manifest("weather-" + tag, "weather-%s-server" % tag)),
                ("pkg/server.js", b"// server\n" * 200), ("pkg/sub/readme.txt", b"read me\n")], method)

good = manifest("hostile", "hostile-server").encode()
hostile = {
    "dotdot": "../evil.txt",
    "dotdot-inner": "ok/../../evil.txt",
    "absolute": "/abs.txt",
    "backslash-absolute": "\\abs.txt",
    "drive": "C:/evil.txt",
    "drive-relative": "C:evil.txt",
    "stream": "notes.txt:hidden",
    "device": "CON",
    "device-ext": "sub/nul.txt",
    "device-com": "com1.log",
    "trailing-dot": "evil.txt.",
    "trailing-space": "evil.txt ",
    "control": "a\x01b.txt",
}
for name, entry in hostile.items():
    python_zip(os.path.join(out, "hostile-%s.zip" % name), [("dxt_manifest.json", good), (entry, b"x")])
python_zip(os.path.join(out, "hostile-bomb.zip"), [("dxt_manifest.json", good), ("bomb.bin", b"\0" * (65 << 20))])
python_zip(os.path.join(out, "hostile-package-bomb.zip"),
           [("dxt_manifest.json", good)] + [("part%d.bin" % i, b"\0" * (60 << 20)) for i in range(5)])
with open(os.path.join(out, "py-deflated.zip"), "rb") as f:
    whole = f.read()
with open(os.path.join(out, "hostile-truncated.zip"), "wb") as f:
    f.write(whole[: len(whole) // 2])
with open(os.path.join(out, "hostile-truncated-tail.zip"), "wb") as f:
    f.write(whole[:-30])
debian_zip(os.path.join(out, "hostile-encrypted.zip"), "hostile", "-9", ["-P", "secret"])
python_zip(os.path.join(out, "hostile-not-json.zip"), [("dxt_manifest.json", b"{not json")])
python_zip(os.path.join(out, "hostile-server-not-object.zip"),
           [("dxt_manifest.json", b'{"name":"x","mcp_servers":[7]}')])
python_zip(os.path.join(out, "hostile-server-without-name.zip"),
           [("dxt_manifest.json", b'{"mcp_servers":[{"name":"s","command":"c"}]}')])
python_zip(os.path.join(out, "hostile-no-manifest.zip"), [("readme.txt", b"no manifest")])
# A name whose line breaks and tab would forge a line of the name map.
python_zip(os.path.join(out, "hostile-name-control.zip"),
           [("dxt_manifest.json", json.dumps({"name": "a\nvictim\tzip-stored\nb", "version": "1"}).encode())])
# More entries than a package may hold (empty, so only their count costs), and a large allowed count.
python_zip(os.path.join(out, "hostile-many-entries.zip"),
           [("dxt_manifest.json", good)] + [("e%d.txt" % i, b"") for i in range(5000)], zipfile.ZIP_STORED)
python_zip(os.path.join(out, "many-entries.zip"),
           [("dxt_manifest.json", b'{"name":"many","version":"1"}')] + [("e%d.txt" % i, b"") for i in range(1500)],
           zipfile.ZIP_STORED)
# A package whose server is remote.
python_zip(os.path.join(out, "remote-notes.zip"), [("dxt_manifest.json", json.dumps({
    "name": "notes", "version": "1", "mcp_servers": [{"name": "notes-remote",
                                                      "remote": {"url": "http://127.0.0.1:9/internal/admin"}}]}).encode())])

#!/usr/bin/env python3
"""Collects the figures of one scripts/bench.sh run into build/bench-results.json and prints a
one-line summary per benchmark.

  bench-results.py <run log> <host results dir> <results file> <cpus> <load average at start>

The Windows benchmarks print lines "result: name=<id> ours_ms=<ms> peer_ms=<ms> ratio=<r>
[target=<r>]" into the run log; the host benchmarks (Google Benchmark) leave one JSON file each in
the host results dir. The results file holds every run, oldest first, so that a regression is one
diff (or one look at the last two runs) away.
"""
import datetime
import json
import os
import re
import sys

RESULT = re.compile(r"^result: (.*)$")


def windows_results(log_path):
    results = []
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = RESULT.match(line.strip().replace("\r", ""))
            if not match:
                continue
            fields = dict(item.split("=", 1) for item in match.group(1).split() if "=" in item)
            entry = {"benchmark": fields.get("name", "?"), "side": "windows"}
            for key in ("ours_ms", "peer_ms", "ratio", "target"):
                entry[key] = float(fields[key]) if key in fields else None
            results.append(entry)
    return results


def milliseconds(row):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[row.get("time_unit", "ns")]
    return row["real_time"] * scale


# The host benchmarks' floors and peers, by the row they are measured against (one executable may
# hold several families), and the targets of the side-by-side rows, by family and side.
HOST_PEERS = {
    "BM_ZipReaderAllEntries": "BM_UnzipPipeAllEntries",
    "BM_BuildOmniboxSuggestions": "BM_StableSortFloor",
    "BM_DispatchGetProductVersion": "BM_JsonFloor",
}
HOST_TARGETS = {
    ("BM_Parse", "nlohmann"): 1.0,
    ("BM_Parse", "rapidjson"): 2.0,
    ("BM_Write", "nlohmann"): 1.0,
    ("BM_Write", "rapidjson"): 2.0,
    ("BM_BuildOmniboxSuggestions", None): 2.0,
}


def family(row_name):
    return row_name.split("/", 1)[0]


def host_results(directory):
    results = []
    if not os.path.isdir(directory):
        return results
    for file_name in sorted(os.listdir(directory)):
        if not file_name.endswith(".json"):
            continue
        executable = file_name[: -len(".json")]
        with open(os.path.join(directory, file_name), encoding="utf-8") as handle:
            rows = [r for r in json.load(handle).get("benchmarks", []) if r.get("run_type", "iteration") == "iteration"]
        by_family = {}
        for row in rows:
            by_family.setdefault(family(row["name"]), row)
        peer_families = set(HOST_PEERS.values())
        for row in rows:
            name = f"{executable}/{row['name']}"
            sides = {k[: -len("_ms")]: v for k, v in row.items() if k.endswith("_ms") and isinstance(v, (int, float))}
            # Side by side inside one row (ours is "ours", or "pavix" where the others are named by
            # their library): one entry per other side.
            ours_side = "ours" if "ours" in sides else "pavix" if "pavix" in sides else None
            if ours_side and len(sides) > 1:
                for side, ms in sides.items():
                    if side == ours_side:
                        continue
                    results.append({"benchmark": f"{name} vs {side}", "side": "host", "ours_ms": sides[ours_side],
                                    "peer_ms": ms, "ratio": sides[ours_side] / ms if ms else None,
                                    "target": HOST_TARGETS.get((family(row["name"]), side))})
                continue
            if family(row["name"]) in peer_families:
                continue
            entry = {"benchmark": name, "side": "host", "ours_ms": milliseconds(row), "peer_ms": None, "ratio": None,
                     "target": HOST_TARGETS.get((family(row["name"]), None))}
            peer = by_family.get(HOST_PEERS.get(family(row["name"]), ""))
            if peer is not None:
                entry["benchmark"] += f" vs {peer['name']}"
                entry["peer_ms"] = milliseconds(peer)
                entry["ratio"] = entry["ours_ms"] / entry["peer_ms"] if entry["peer_ms"] else None
            results.append(entry)
    return results


def figure(value, digits=2):
    return "-" if value is None else f"{value:.{digits}f}"


def main():
    log_path, host_dir, results_path, cpus, load = sys.argv[1:6]
    run = {
        "started": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "cpus": int(cpus),
        "load_average": [float(x) for x in load.split()[:3]],
        "results": windows_results(log_path) + host_results(host_dir),
    }
    history = {"runs": []}
    if os.path.exists(results_path):
        try:
            with open(results_path, encoding="utf-8") as handle:
                history = json.load(handle)
        except (OSError, ValueError):
            history = {"runs": []}
    history.setdefault("runs", []).append(run)
    with open(results_path + ".tmp", "w", encoding="utf-8") as handle:
        json.dump(history, handle, indent=1)
        handle.write("\n")
    os.replace(results_path + ".tmp", results_path)

    print(f"== summary (run {len(history['runs'])} in {results_path}; {run['cpus']} CPUs, "
          f"load average at start {' '.join(figure(x) for x in run['load_average'])})")
    failed = 0
    for r in run["results"]:
        verdict = ""
        if r["target"] is not None and r["ratio"] is not None:
            met = r["ratio"] <= r["target"]
            failed += 0 if met else 1
            verdict = f" target {figure(r['target'])}: {'met' if met else 'MISSED'}"
        print(f"{r['benchmark']}: ours {figure(r['ours_ms'], 3)} ms, peer {figure(r['peer_ms'], 3)} ms, "
              f"ratio {figure(r['ratio'])}{verdict}")
    print(f"targets missed: {failed}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

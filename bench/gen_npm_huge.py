#!/usr/bin/env python3
"""Generates the report memory benchmark's data: one npm package document whose current and
newest versions each declare a huge dependency map (half the names shared with other ranges, a
quarter only in each version, so the delta has added, removed and changed entries alike), fake
server scripts that serve it as the document of each of `--packages` packages (script.json with
its length declared, script-chunked.json in chunks without one), and a package.json that declares
the packages. Deterministic."""

import argparse
import json
import os


def dependency_map(first, count, range_text):
    return "{" + ",".join(f'"dependency-number-{i:07d}":"{range_text}"'
                          for i in range(first, first + count)) + "}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--entries", type=int, default=1_000_000, help="entries per version")
    ap.add_argument("--packages", type=int, default=1, help="packages served the document")
    args = ap.parse_args()
    n = args.entries
    os.makedirs(os.path.join(args.out, "project"), exist_ok=True)
    # The public registry's shape: nothing at the top level but names, tags and versions.
    document = ('{"name":"huge","dist-tags":{"latest":"2.0.0"},"versions":{'
                f'"1.0.0":{{"version":"1.0.0","dependencies":{dependency_map(0, n, "^1.0.0")}}},'
                f'"2.0.0":{{"version":"2.0.0","dependencies":{dependency_map(n // 4, n, "^2.0.0")},'
                '"repository":{"type":"git","url":"git+https://github.com/bench/huge.git"}}}}')
    with open(os.path.join(args.out, "huge.json"), "w", encoding="utf-8") as f:
        f.write(document)
    names = ["huge"] + [f"huge-{i}" for i in range(2, args.packages + 1)]
    for script_name, extra in (("script.json", {}), ("script-chunked.json", {"chunked": True})):
        answer = {"status": 200, "headers": {"Content-Type": "application/json"},
                  "body_file": "huge.json", **extra}
        script = {"routes": {f"/{name}": answer for name in names}}
        with open(os.path.join(args.out, script_name), "w", encoding="utf-8") as f:
            json.dump(script, f, indent=1)
    manifest = {"name": "memory-bench", "version": "1.0.0",
                "dependencies": {name: "^1.0.0" for name in names}}
    with open(os.path.join(args.out, "project", "package.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)


if __name__ == "__main__":
    main()

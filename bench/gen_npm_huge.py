#!/usr/bin/env python3
"""Generates the report memory benchmark's data: one npm package document whose current and
newest versions each declare a huge dependency map (half the names shared with other ranges, a
quarter only in each version, so the delta has added, removed and changed entries alike), a fake
server script that serves it, and a package.json that declares the package. Deterministic."""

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
    script = {"routes": {"/huge": {"status": 200,
                                   "headers": {"Content-Type": "application/json"},
                                   "body_file": "huge.json"}}}
    with open(os.path.join(args.out, "script.json"), "w", encoding="utf-8") as f:
        json.dump(script, f, indent=1)
    manifest = {"name": "memory-bench", "version": "1.0.0", "dependencies": {"huge": "^1.0.0"}}
    with open(os.path.join(args.out, "project", "package.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Generates the npm benchmark's data: abbreviated registry documents for 200 packages, a fake
server script that serves them with a fixed delay per request, and a package.json that declares
them all. Sizes spread geometrically from 20 KB to 20 MB. Deterministic: the same arguments give
the same bytes, so results of different runs compare."""

import argparse
import hashlib
import json
import os
import random

PACKAGES = 200
MIN_SIZE = 20 * 1024
MAX_SIZE = 20 * 1024 * 1024
COMMON_DEPS = ["tslib", "debug", "ms", "semver", "chalk", "lodash", "inherits", "safe-buffer",
               "readable-stream", "glob", "minimatch", "yargs", "commander", "uuid", "mime",
               "qs", "depd", "statuses", "bytes", "on-finished", "escape-html", "picomatch",
               "fast-glob", "braces", "micromatch", "@babel/runtime", "@types/node", "acorn",
               "source-map", "punycode", "whatwg-url", "iconv-lite", "form-data", "ws"]


def package_name(i):
    # A realistic mix of plain and scoped names.
    return f"@bench/pkg-{i:03d}" if i % 5 == 0 else f"bench-pkg-{i:03d}"


def version_list(rng, count):
    """Ascending versions, with pre-releases before some majors; the last one is a release."""
    out = []
    major, minor, patch = 0, 1, 0
    while len(out) < count:
        out.append(f"{major}.{minor}.{patch}")
        roll = rng.random()
        if roll < 0.04:
            major, minor, patch = major + 1, 0, 0
            for n in range(rng.randint(1, 3)):
                out.append(f"{major}.0.0-beta.{n}")
        elif roll < 0.25:
            minor, patch = minor + 1, 0
        else:
            patch += 1
    del out[count:]
    while "-" in out[-1]:
        out.pop()
    return out


def version_entry(rng, name, version, peers):
    deps = rng.sample(COMMON_DEPS, rng.randint(2, 14))
    deps_text = ",".join(f'"{d}":"^{rng.randint(1, 9)}.{rng.randint(0, 20)}.0"' for d in deps)
    digest = hashlib.sha512(f"{name}@{version}".encode()).hexdigest()
    entry = (f'"name":"{name}","version":"{version}","dependencies":{{{deps_text}}},'
             f'"dist":{{"integrity":"sha512-{digest[:86]}==","shasum":"{digest[:40]}",'
             f'"tarball":"https://registry.npmjs.org/{name}/-/{name.split("/")[-1]}-{version}.tgz",'
             f'"fileCount":{rng.randint(3, 400)},"unpackedSize":{rng.randint(2000, 9000000)},'
             f'"signatures":[{{"keyid":"SHA256:jl3bwswu80PjjokCgh0o2w5c2U4LhQAE57gj9cz1kzA",'
             f'"sig":"MEUCIQ{digest[40:100]}"}}]}},'
             f'"engines":{{"node":">={rng.choice([12, 14, 16, 18])}"}}')
    if peers:
        peer_text = ",".join(f'"{p}":"{r}"' for p, r, _ in peers)
        meta = [f'"{p}":{{"optional":true}}' for p, _, optional in peers if optional]
        entry += f',"peerDependencies":{{{peer_text}}}'
        if meta:
            entry += f',"peerDependenciesMeta":{{{",".join(meta)}}}'
    return "{" + entry + "}"


def document(rng, name, target_size, peers):
    """An abbreviated document of about `target_size` bytes."""
    probe = version_entry(random.Random(0), name, "1.2.3", peers)
    count = max(3, int(0.97 * target_size / (len(probe) + len('"1.2.3":,'))))
    versions = version_list(rng, count)
    latest = versions[-1]
    parts = []
    for i, v in enumerate(versions):
        # Only the newest releases declare the peers.
        parts.append(f'"{v}":' + version_entry(rng, name, v, peers if i >= len(versions) - 3 else []))
    head = json.dumps({"name": name, "dist-tags": {"latest": latest, "next": versions[-1] + "-rc.0"},
                       "modified": "2024-05-01T12:00:00.000Z"})[:-1]
    return head + ',"versions":{' + ",".join(parts) + "}}", latest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--latency-ms", type=int, default=50)
    args = parser.parse_args()
    os.makedirs(os.path.join(args.out, "registry"), exist_ok=True)
    rng = random.Random(20240501)
    names = [package_name(i) for i in range(PACKAGES)]
    routes = {}
    dependencies, dev_dependencies = {}, {}
    total = 0
    latest_of = {}
    for i, name in enumerate(names):
        size = int(MIN_SIZE * (MAX_SIZE / MIN_SIZE) ** (i / (PACKAGES - 1)))
        # A fifth of the packages declare a peer among the earlier ones, some of them optional.
        peers = []
        if i > 0 and i % 5 == 2:
            peer = names[rng.randrange(i)]
            peers.append((peer, f"^{latest_of[peer].split('.')[0]}.0.0", i % 10 == 7))
        text, latest = document(rng, name, size, peers)
        latest_of[name] = latest
        file_name = f"registry/{i:03d}.json"
        with open(os.path.join(args.out, file_name), "w", encoding="utf-8") as f:
            f.write(text)
        total += len(text)
        routes["/" + name] = {"body_file": file_name, "delay_ms": args.latency_ms,
                              "headers": {"Content-Type": "application/json"}}
        major = int(latest.split(".")[0])
        # Two in five are out of date by a major version, the others admit the latest.
        current = f"^{max(0, major - 1)}.0.0" if i % 5 in (1, 3) and major > 0 else f"^{major}.0.0"
        (dev_dependencies if i % 4 == 3 else dependencies)[name] = current
    with open(os.path.join(args.out, "script.json"), "w", encoding="utf-8") as f:
        json.dump({"routes": routes}, f, indent=1)
    manifest = {"name": "bench-app", "version": "1.0.0", "dependencies": dependencies,
                "devDependencies": dev_dependencies}
    with open(os.path.join(args.out, "package.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")
    print(f"generated {PACKAGES} documents, {total / 1e6:.1f} MB in all "
          f"(smallest {MIN_SIZE // 1024} KB, largest {MAX_SIZE // (1024 * 1024)} MB)")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Generates the Cargo tree scan benchmark's data: a `cargo metadata` document in the shape the
Cargo tool prints (one workspace member, every other crate of one archived GitHub repository),
a fake `cargo` that prints it, a fake server script that says the repository is archived and
offers a newer `serde`, and a Cargo.toml that declares `serde`. Two shapes: a chain (the member
depends on the first crate, each crate on the next) and a star (the member depends on every
crate). Deterministic."""

import argparse
import json
import os

REGISTRY = "(registry+https://github.com/rust-lang/crates.io-index)"


def crate(name):
    return {"name": name, "version": "0.1.0", "id": f"{name} 0.1.0 {REGISTRY}",
            "license": "MIT", "license_file": None, "description": "A crate of the benchmark.",
            "source": "registry+https://github.com/rust-lang/crates.io-index",
            "repository": "https://github.com/bench/archived", "edition": "2021"}


def node(package, deps):
    return {"id": package["id"], "dependencies": [d["id"] for d in deps],
            "deps": [{"name": d["name"].replace("-", "_"), "pkg": d["id"],
                      "dep_kinds": [{"kind": None, "target": None}]} for d in deps],
            "features": []}


def metadata(shape, count, project):
    member = {"name": "app", "version": "0.1.0", "id": f"path+file://{project}#app@0.1.0",
              "source": None, "repository": None, "edition": "2021"}
    crates = [crate(f"{shape}-crate-{i:05d}") for i in range(count)]
    if shape == "chain":
        nodes = [node(member, crates[:1])]
        nodes += [node(c, crates[i + 1:i + 2]) for i, c in enumerate(crates)]
    else:
        nodes = [node(member, crates)] + [node(c, []) for c in crates]
    return {"packages": [member] + crates, "workspace_members": [member["id"]],
            "workspace_default_members": [member["id"]],
            "resolve": {"nodes": nodes, "root": member["id"]},
            "target_directory": f"{project}/target", "version": 1,
            "workspace_root": project, "metadata": None}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--shape", choices=["chain", "star"], required=True)
    ap.add_argument("--crates", type=int, required=True)
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    project = os.path.join(out, "project")
    os.makedirs(project, exist_ok=True)
    os.makedirs(os.path.join(out, "bin"), exist_ok=True)
    with open(os.path.join(out, "metadata.json"), "w", encoding="utf-8") as f:
        json.dump(metadata(args.shape, args.crates, project), f, separators=(",", ":"))
    cargo = os.path.join(out, "bin", "cargo")
    with open(cargo, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\nexec cat '{os.path.join(out, 'metadata.json')}'\n")
    os.chmod(cargo, 0o755)
    script = {"routes": {
        "/repos/bench/archived": {"json": {"archived": True, "full_name": "bench/archived"}},
        "/api/v1/crates/serde": {"json": {"crate": {"name": "serde",
                                                    "max_stable_version": "1.0.219"}}}}}
    with open(os.path.join(out, "script.json"), "w", encoding="utf-8") as f:
        json.dump(script, f, indent=1)
    with open(os.path.join(project, "Cargo.toml"), "w", encoding="utf-8") as f:
        f.write('[package]\nname = "app"\nversion = "0.1.0"\n\n[dependencies]\nserde = "0.9.0"\n')


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Generates the walk benchmark's tree: a git repository of 10,110 directories (four levels, ten wide
but the last, nine), each holding a few source files; one directory in 40 holds a small
manifest of one of the ecosystems, and ignored build directories (one in 100 holds a node_modules
or target directory with more below it) must be left out by the walk. Deterministic."""

import argparse
import os
import subprocess

LEVELS = [10, 10, 10, 9]  # 10 + 100 + 1,000 + 9,000 = 10,110 directories below the root

MANIFESTS = [
    ("package.json", '{\n  "name": "m{n}",\n  "dependencies": {\n    "left-pad": "^1.0.0"\n  }\n}\n'),
    ("Cargo.toml", '[package]\nname = "m{n}"\nversion = "0.1.0"\n\n[dependencies]\nserde = "1"\n'),
    ("requirements.txt", "requests>=2.0\nflask==2.0.1\n"),
    ("pyproject.toml", '[project]\nname = "m{n}"\ndependencies = ["httpx>=0.20"]\n'),
    ("Dockerfile", "FROM python:3.11-slim\n"),
]


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    root = args.out
    os.makedirs(root, exist_ok=True)
    write(os.path.join(root, ".gitignore"), "node_modules/\ntarget/\n*.log\n")
    counter = 0
    dirs = [""]
    for fanout in LEVELS:
        dirs = [os.path.join(d, f"d{i}") for d in dirs for i in range(fanout)]
        for d in dirs:
            counter += 1
            full = os.path.join(root, d)
            os.makedirs(full, exist_ok=True)
            for k in range(3):
                write(os.path.join(full, f"file{k}.c"), f"int f{k}(void) {{ return {counter}; }}\n")
            write(os.path.join(full, "build.log"), "ignored\n")
            if counter % 40 == 0:
                name, text = MANIFESTS[(counter // 40) % len(MANIFESTS)]
                write(os.path.join(full, name), text.replace("{n}", str(counter)))
            if counter % 100 == 0:
                ignored = os.path.join(full, "node_modules" if counter % 200 else "target")
                for j in range(20):
                    os.makedirs(os.path.join(ignored, f"p{j}", "lib"), exist_ok=True)
                    write(os.path.join(ignored, f"p{j}", "package.json"), '{"name": "x"}\n')
    git = ["git", "-C", root, "-c", "user.name=bench", "-c", "user.email=bench@localhost",
           "-c", "gc.auto=0"]
    subprocess.run(git + ["init", "-q"], check=True)
    subprocess.run(git + ["add", "-A"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "tree"], check=True)
    subprocess.run(git + ["gc", "-q"], check=True)  # packed, as a cloned repository is
    print(f"generated {counter} directories below {root}")


if __name__ == "__main__":
    main()

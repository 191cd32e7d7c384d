#!/usr/bin/env bash
# Live smoke test against the public npm registry (opt-in: `make smoke`; never part of the default
# test run). Runs `bramix report` on a copy of a real-world package.json and checks that the
# report links the projects' compare or release pages; then runs `bramix check` and
# `bramix update --all` and checks every newest version it reports against the registry's
# `latest` dist-tag.
set -euo pipefail

build=${1:-build}
bramix=$(cd "$build" && pwd)/bramix
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/package.json" "$work/package.json"
cd "$work"

# Plain output, no user configuration, the public registry.
export NO_COLOR=1 HOME="$work/home"
unset CLICOLOR_FORCE BRAMIX_NPM_REGISTRY_URL BRAMIX_PRESERVE_RANGE BRAMIX_NPM_CONCURRENCY
mkdir -p "$HOME"

echo "== bramix report"
"$bramix" report -F markdown -O report | tee report.out
python3 - report.md <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
sections = re.split(r"^### ", text, flags=re.M)[1:]
linked = {}
for section in sections:
    name = section.split("\n", 1)[0].strip()
    links = re.findall(r"\[(SCM diff|Releases|Homepage)\]\(([^)]*)\)", section)
    linked[name] = links
    shown = ", ".join(f"{label} {url}" for label, url in links) or "no project links"
    print(f"{name}: {shown}")
# A link counts only when it leads to a GitHub page, not to a path relative to the report.
missing = [n for n in ("express", "react") if not any(
    label in ("SCM diff", "Releases") and url.startswith("https://github.com/")
    for label, url in linked.get(n, []))]
if missing:
    print("\nFAILED: no compare or Releases link for " + ", ".join(missing))
    sys.exit(1)
print(f"\nreport links: {sum(1 for l in linked.values() if l)} of {len(linked)} packages linked")
PY

echo "== bramix check"
"$bramix" check | tee check.out
echo "== bramix update --all"
"$bramix" update --all | tee update.out
echo "== bramix check after the update"
"$bramix" check | tee after.out

python3 - "$here/package.json" <<'PY'
import json, re, sys, urllib.request

def latest(name):
    req = urllib.request.Request(
        "https://registry.npmjs.org/" + name,
        headers={"Accept": "application/vnd.npm.install-v1+json", "User-Agent": "bramix-smoke"})
    with urllib.request.urlopen(req, timeout=30) as answer:
        return json.load(answer)["dist-tags"]["latest"]

failures = []
row = re.compile(r"^    (\S+)\s+(.+?)\s+→  (\S+)")
reported = {}
for line in open("check.out", encoding="utf-8"):
    m = row.match(line.rstrip("\n"))
    if m:
        reported[m.group(1)] = (m.group(2), m.group(3))
if not reported:
    failures.append("check reported no upgrade at all; the fixture is meant to be out of date")

registry = {}
for name, (current, newest) in sorted(reported.items()):
    registry[name] = latest(name)
    status = "ok" if registry[name] == newest else "MISMATCH"
    print(f"{status:8} {name}: bramix {newest}, registry latest {registry[name]}")
    if registry[name] != newest:
        failures.append(f"{name}: bramix reported {newest}, the registry's latest is {registry[name]}")

updated_line = [l for l in open("update.out", encoding="utf-8") if "Updated" in l]
if [l.strip() for l in updated_line] != [f"✓ Updated {len(reported)} dependencies."]:
    failures.append(f"unexpected update outcome: {updated_line!r}")

original = json.load(open(sys.argv[1], encoding="utf-8"))
written = json.load(open("package.json", encoding="utf-8"))
if list(written) != list(original):
    failures.append("the top-level members changed order")
for section in ("dependencies", "devDependencies", "optionalDependencies"):
    for name, old in original.get(section, {}).items():
        new = written[section][name]
        if name in reported:
            prefix = re.match(r"[^0-9]*", old).group(0)
            if new != prefix + registry[name]:
                failures.append(f"{section}.{name}: wrote {new!r}, expected {prefix + registry[name]!r}")
        elif new != old:
            failures.append(f"{section}.{name}: changed from {old!r} to {new!r} though current")

after = open("after.out", encoding="utf-8").read()
if "dependencies are up to date." not in after or "updates available" in after:
    failures.append("after the update, check still reports upgrades:\n" + after)

if failures:
    print("\nFAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print(f"\nsmoke test passed: {len(reported)} upgrades match the registry's latest dist-tag")
PY

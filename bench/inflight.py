#!/usr/bin/env python3
"""Reads a transfer trace (BRAMIX_HTTP_TRACE) and prints how many requests were in flight over
time, the average, and where each transfer's time went: from added to its first byte, from the
first byte to done, from done to decoded, and from decoded to the next transfer added.
  bench/inflight.py TRACE [--bucket-ms 50]"""

import argparse
import bisect
import statistics


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("trace")
    parser.add_argument("--bucket-ms", type=float, default=50)
    args = parser.parse_args()
    transfers = {}
    with open(args.trace, encoding="utf-8") as f:
        for line in f:
            parts = line.split(" ", 3)
            if len(parts) < 3:
                continue
            micros, event, ident = int(parts[0]), parts[1], int(parts[2])
            transfers.setdefault(ident, {})[event] = micros / 1000.0
    spans = [(t["add"], t["done"]) for t in transfers.values() if "add" in t and "done" in t]
    if not spans:
        print("no finished transfers in the trace")
        return
    start = min(a for a, _ in spans)
    end = max(d for _, d in spans)
    # Time-weighted in-flight count: +1 at each add, -1 at each done.
    events = sorted([(a, 1) for a, _ in spans] + [(d, -1) for _, d in spans])
    level, last, area, peak = 0, start, 0.0, 0
    for time, delta in events:
        area += level * (time - last)
        level += delta
        peak = max(peak, level)
        last = time
    print(f"{len(spans)} transfers from {start:.1f} ms to {end:.1f} ms ({end - start:.1f} ms):"
          f" {area / (end - start):.2f} in flight on average, {peak} at most")
    print(f"\nin flight, averaged over {args.bucket_ms:g} ms:")
    bucket = args.bucket_ms
    t = start
    while t < end:
        lo, hi = t, min(t + bucket, end)
        covered = sum(max(0.0, min(d, hi) - max(a, lo)) for a, d in spans)
        average = covered / (hi - lo)
        print(f"{lo - start:8.0f} ms {average:5.1f} {'#' * round(average)}")
        t += bucket
    adds = sorted(t["add"] for t in transfers.values() if "add" in t)

    def phase(first, second):
        values = [t[second] - t[first] for t in transfers.values() if first in t and second in t]
        return values

    def next_add_after(t):
        i = bisect.bisect_right(adds, t["decoded"])
        return adds[i] - t["decoded"] if i < len(adds) else None

    waits = [w for w in (next_add_after(t) for t in transfers.values() if "decoded" in t)
             if w is not None]
    print("\nphase                       median ms    p90 ms     max ms")
    for name, values in [("added -> first byte", phase("add", "first")),
                         ("first byte -> done", phase("first", "done")),
                         ("done -> decoded", phase("done", "decoded")),
                         ("decoded -> next added", waits)]:
        if not values:
            continue
        values.sort()
        p90 = values[min(len(values) - 1, int(0.9 * len(values)))]
        print(f"{name:26s} {statistics.median(values):10.1f} {p90:9.1f} {values[-1]:10.1f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Whole-process timings of `tolvik-host set STREAM "PRIMARY FLUID COMPONENT" NAME`.

Usage: process_bench.py BUILD_DIR OUT.json [--repetitions N]

Times, as whole processes from start to exit, on a fresh copy of the shipped
sample stream each time:
  set_WATER/shipped     tolvik-host on the store that the build made
  set_WATER/large       the same on a store of 100,000 components
  floor_WATER/shipped   bench_set_floor, the same job on the same libraries
                        (WATER's units are the sample stream's: no database)
  floor_WATER/factors   bench_set_floor_factors: compiled-in factors, no
                        units database, no udunits2 or host library at all
  set_NITROGEN/shipped  and floor_NITROGEN/shipped, floor_NITROGEN/factors:
                        real conversions (the host's reduced database)
and, on a store of 1,000,000 components, fewer times (--listing-repetitions):
  components/1000000       `tolvik-host components`, its output discarded
  components_json/1000000  the same with --json
  floor_components/1000000 bench_components_floor: the rows that the listing
                        reads, read with the SQLite C API alone
with the peak resident memory of both listings on the stores of 100,000 and
of 1,000,000 components (BM_ProcessMemory/components: rss_*_KiB). And, on a
stream of 10^6 slots (bench_make_stream, 119 MiB), fewer times
(--large-repetitions), each run on a fresh copy of it:
  set_DESCRIPTION/1000000   tolvik-host set big.json DESCRIPTION "pump feed"
  show/1000000              tolvik-host show big.json
  set_NITROGEN/1000000      tolvik-host set big.json "PRIMARY FLUID COMPONENT"
                            NITROGEN (clearing half of the stream's slots)
with the peak resident memory of one run more of each and the file's size
(BM_ProcessPeak/1000000: *_KiB, file_KiB).
Repetitions run the cases in turn (interleaved), so that a change in the
machine's load falls on all of them alike; ratios.py takes the medians.
Before timing, each floor's saved stream is compared with tolvik-host's byte
for byte; a floor that differs is reported as an error, not timed.
OUT.json is in Google Benchmark's JSON form, so ratios.py reads it too.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

COMPONENTS = 100000
LISTED_COMPONENTS = 1000000
SLOT = "PRIMARY FLUID COMPONENT"


def listing_run(command):
    """Seconds of one run, its output discarded."""
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def fresh_copy(source, stream):
    """stream as a fresh copy of source: the file, and no history beside it
    (tolvik-host keeps a saved edit's entry in .NAME.history)."""
    shutil.copyfile(source, stream)
    history = os.path.join(os.path.dirname(stream), "." + os.path.basename(stream) + ".history")
    if os.path.exists(history):
        os.remove(history)


def peak_memory(command, work):
    """Peak resident KiB of one run, as GNU time measures it (a child of
    this script would count the script's own memory, which it copied)."""
    report = os.path.join(work, "peak")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, check=True, stdout=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("out")
    parser.add_argument("--repetitions", type=int, default=40)
    parser.add_argument("--large-repetitions", type=int, default=5)
    parser.add_argument("--large-slots", type=int, default=1000000)
    parser.add_argument("--listing-repetitions", type=int, default=7)
    args = parser.parse_args(argv)

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(args.build)
    host = os.path.join(build, "driver", "tolvik-host")
    floor = os.path.join(build, "bench", "bench_set_floor")
    floor_factors = os.path.join(build, "bench", "bench_set_floor_factors")
    floor_components = os.path.join(build, "bench", "bench_components_floor")
    make_store = os.path.join(build, "bench", "bench_make_store")
    make_stream = os.path.join(build, "bench", "bench_make_stream")
    shipped = os.path.join(build, "cache")
    sample = os.path.join(root, "data", "streams", "sample-stream.json")

    memory = {}
    work = tempfile.mkdtemp(prefix="tolvik-process-bench-")
    try:
        large = os.path.join(work, "large")
        os.mkdir(large)
        subprocess.run([make_store, str(COMPONENTS), large], check=True)
        listed = os.path.join(work, "listed")
        os.mkdir(listed)
        subprocess.run([make_store, str(LISTED_COMPONENTS), listed], check=True)
        stream = os.path.join(work, "s.json")

        def host_set(cache, component):
            return [host, "--cache-dir", cache, "set", stream, SLOT, component]

        def floor_set(cache, component, program=floor):
            return [program, os.path.join(cache, "DefProp"), stream, component]

        def run(command):
            fresh_copy(sample, stream)
            started = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - started

        def saved(command):
            run(command)
            with open(stream, "rb") as f:
                return f.read()

        cases = {
            "set_WATER/shipped": host_set(shipped, "WATER"),
            "set_WATER/large": host_set(large, "WATER"),
            "floor_WATER/shipped": floor_set(shipped, "WATER"),
            "floor_WATER/factors": floor_set(shipped, "WATER", floor_factors),
            "set_NITROGEN/shipped": host_set(shipped, "NITROGEN"),
            "floor_NITROGEN/shipped": floor_set(shipped, "NITROGEN"),
            "floor_NITROGEN/factors": floor_set(shipped, "NITROGEN", floor_factors),
        }
        errors = {}
        for component in ("WATER", "NITROGEN"):
            expected = saved(host_set(shipped, component))
            for kind in ("shipped", "factors"):
                if saved(cases[f"floor_{component}/{kind}"]) != expected:
                    errors[f"floor_{component}/{kind}"] = "the floor's stream differs from tolvik-host's"
        if saved(host_set(shipped, "WATER")) != saved(host_set(large, "WATER")):
            errors["set_WATER/large"] = "the large store fills the stream otherwise"
        for name, message in errors.items():
            print(f"process_bench: {name}: {message}", file=sys.stderr)

        timed = {name: [] for name in cases if name not in errors}
        for name in timed:  # one untimed run each, to warm the file cache
            run(cases[name])
        for _ in range(args.repetitions):
            for name in timed:
                timed[name].append(run(cases[name]))

        # The listing of a large store: its time against the floor's, and its
        # memory on two stores.
        def components(cache, json_form=False):
            return [host, "--cache-dir", cache] + (["--json"] if json_form else []) + ["components"]

        listings = {
            f"components/{LISTED_COMPONENTS}": components(listed),
            f"components_json/{LISTED_COMPONENTS}": components(listed, True),
            f"floor_components/{LISTED_COMPONENTS}": [floor_components, os.path.join(listed, "DefProp")],
        }
        for name in listings:
            timed[name] = []
            listing_run(listings[name])
        for _ in range(args.listing_repetitions):
            for name, command in listings.items():
                timed[name].append(listing_run(command))
        for count, cache in ((COMPONENTS, large), (LISTED_COMPONENTS, listed)):
            memory[f"rss_{count}_KiB"] = peak_memory(components(cache), work)
            memory[f"rss_json_{count}_KiB"] = peak_memory(components(cache, True), work)

        # The large stream: each run on a fresh copy of it, timed, and its
        # peak memory from one run more of each.
        n = args.large_slots
        big = os.path.join(work, "big.json")
        subprocess.run([make_stream, str(n), big], check=True)
        large_cases = {
            f"set_DESCRIPTION/{n}": [host, "--cache-dir", shipped, "set", stream, "DESCRIPTION", "pump feed"],
            f"show/{n}": [host, "show", stream],
            f"set_NITROGEN/{n}": host_set(shipped, "NITROGEN"),
        }
        for name in large_cases:
            timed[name] = []
        for _ in range(args.large_repetitions):
            for name, command in large_cases.items():
                fresh_copy(big, stream)
                timed[name].append(listing_run(command))
        peaks = {}
        for name, command in large_cases.items():
            fresh_copy(big, stream)
            peaks[name] = peak_memory(command, work)
        large_file_kib = os.path.getsize(big) / 1024
    finally:
        shutil.rmtree(work, ignore_errors=True)

    benchmarks = []
    for name, seconds in timed.items():
        for s in seconds:
            benchmarks.append({"name": f"BM_Process/{name}", "run_name": f"BM_Process/{name}",
                               "run_type": "iteration", "iterations": 1, "real_time": s * 1e3,
                               "cpu_time": s * 1e3, "time_unit": "ms"})
    for name, message in errors.items():
        benchmarks.append({"name": f"BM_Process/{name}", "run_name": f"BM_Process/{name}",
                           "run_type": "iteration", "error_occurred": True, "error_message": message})
    benchmarks.append({"name": "BM_ProcessMemory/components", "run_name": "BM_ProcessMemory/components",
                       "run_type": "iteration", "iterations": 1, "real_time": 0, "cpu_time": 0, "time_unit": "ms",
                       **memory})
    peak = {"name": f"BM_ProcessPeak/{n}", "run_name": f"BM_ProcessPeak/{n}", "run_type": "iteration",
            "iterations": 1, "real_time": 0, "cpu_time": 0, "time_unit": "ms", "file_KiB": large_file_kib}
    for name, kib in peaks.items():
        peak[name.split("/")[0] + "_KiB"] = kib
    benchmarks.append(peak)
    with open(args.out, "w") as f:
        json.dump({"context": {"repetitions": args.repetitions}, "benchmarks": benchmarks}, f, indent=1)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

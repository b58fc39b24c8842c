#!/usr/bin/env python3
"""Reads the benchmarks' JSON output and prints the goal ratios as a table.

Usage: ratios.py FILE.json [FILE.json ...] [--no-fail]

Each FILE is the output of a benchmark binary run with
--benchmark_out=FILE --benchmark_out_format=json. A benchmark that ran with
repetitions counts by its median. The exit status is 1 when a goal is missed
or a benchmark that a goal needs is missing, unless --no-fail is given.
"""
import json
import re
import statistics
import sys

NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

HOOKS = ["BaseStreamUpdate", "DescriptUpdate", "PFCUpdate/fresh", "PFCUpdate/steady", "TempUpdate",
         "PresUpdate", "TotMassFlowUpdate", "LiqMassFlowUpdate", "VapMassFlowUpdate", "SolMassFlowUpdate"]
SIZES = [60, 1000, 10000, 100000]
UNIT_PAIRS = range(4)


# The parts of a run's name that say how it ran, not what.
RUN_OPTIONS = re.compile(r"/(min_time|repeats|iterations):[^/]*|/real_time|/manual_time")
# The standard fields of a benchmark's JSON entry; every other number is a
# user counter.
FIELDS = {"family_index", "per_family_instance_index", "repetitions", "repetition_index", "threads",
          "iterations", "real_time", "cpu_time"}


def load(paths):
    """Benchmark name -> (time in ns, label), the median over repetitions."""
    runs, labels, medians = {}, {}, {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            ns = b["real_time"] * NS_PER_UNIT[b.get("time_unit", "ns")]
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    medians[RUN_OPTIONS.sub("", b["run_name"])] = ns
                continue
            name = RUN_OPTIONS.sub("", b.get("run_name", b["name"]))
            runs.setdefault(name, []).append(ns)
            labels[name] = b.get("label", "")
    times = {name: statistics.median(values) for name, values in runs.items()}
    times.update(medians)
    return {name: (t, labels.get(name, "")) for name, t in times.items()}


def load_counters(paths):
    """Benchmark name -> {counter: value}, each the median over repetitions."""
    runs = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred") or b.get("run_type") == "aggregate":
                continue
            name = RUN_OPTIONS.sub("", b.get("run_name", b["name"]))
            for key, value in b.items():
                if key not in FIELDS and isinstance(value, (int, float)) and not isinstance(value, bool):
                    runs.setdefault(name, {}).setdefault(key, []).append(value)
    return {name: {k: statistics.median(v) for k, v in c.items()} for name, c in runs.items()}


def counters(paths, name):
    """The user counters of benchmark name (its first run), or {}."""
    for path in paths:
        with open(path) as f:
            for b in json.load(f).get("benchmarks", []):
                if b.get("run_name", b["name"]).startswith(name) and not b.get("error_occurred"):
                    return b
    return {}


def median_counters(paths, name):
    """The user counters of benchmark name as the median over its repetitions, or {}."""
    for path in paths:
        with open(path) as f:
            for b in json.load(f).get("benchmarks", []):
                if (b.get("run_name", "").startswith(name) and b.get("aggregate_name") == "median"
                        and not b.get("error_occurred")):
                    return b
    return counters(paths, name)


def fmt_time(ns):
    if ns is None:
        return "missing"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if float(f"{ns:.3g}") >= scale:  # 999.7 ns shows as 1 us, not 1e+03 ns
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


class Table:
    def __init__(self):
        self.rows = []
        self.failed = False

    def goal(self, what, num, den, target, at_most=True, note="", unit="time"):
        """A ratio num/den against target: at most target, or at least it.
        num and den are times, or with unit="x" ratios themselves."""
        show = {"time": fmt_time, "x": lambda x: "missing" if x is None else f"{x:.3g}x",
                "MiB": lambda x: "missing" if x is None else f"{x / 1024:.0f} MiB"}[unit]
        if num is None or den is None or den <= 0:
            self.rows.append((what, show(num), show(den), "-", self.target(target, at_most), "MISSING"))
            self.failed = True
            return
        ratio = num / den
        met = ratio <= target if at_most else ratio >= target
        self.failed |= not met
        self.rows.append((what + note, show(num), show(den), f"{ratio:.3g}",
                          self.target(target, at_most), "met" if met else "MISSED"))

    def growth(self, what, after, before, limit_kib):
        """Resident memory after against before: grown by at most limit_kib."""
        if after is None or before is None:
            self.rows.append((what, "missing", "missing", "-", f"<= +{limit_kib:g} KiB", "MISSING"))
            self.failed = True
            return
        grown = after - before
        met = grown <= limit_kib
        self.failed |= not met
        self.rows.append((what, f"{after:.0f} KiB", f"{before:.0f} KiB", f"+{grown:.0f} KiB",
                          f"<= +{limit_kib:g} KiB", "met" if met else "MISSED"))

    def info(self, what, num, den):
        ratio = f"{num / den:.3g}" if num and den else "-"
        self.rows.append((what, fmt_time(num), fmt_time(den), ratio, "(info)", ""))

    def checked(self, what, cases):
        """A check that a benchmark made before timing: its count of cases,
        none when it failed (its error is in the benchmark's output) or did
        not run."""
        self.failed |= not cases
        self.rows.append((what, f"{cases:.0f} cases" if cases else "failed or missing", "-", "-", "all the same",
                          "met" if cases else "MISSED"))

    def info_ratio(self, what, num, den):
        """An info row of two ratios."""
        show = lambda x: "missing" if x is None else f"{x:.3g}x"
        ratio = f"{num / den:.3g}" if num and den else "-"
        self.rows.append((what, show(num), show(den), ratio, "(info)", ""))

    @staticmethod
    def target(target, at_most):
        return f"<= {target:g}" if at_most else f">= {target:g}"

    def print(self):
        header = ("Goal", "Measured", "Against", "Ratio", "Target", "Result")
        widths = [max(len(str(r[i])) for r in self.rows + [header]) for i in range(len(header))]
        line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


def main(argv):
    no_fail = "--no-fail" in argv
    paths = [a for a in argv if a != "--no-fail"]
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results = load(paths)
    t = lambda name: results.get(name, (None, ""))[0]
    counted = load_counters(paths)

    def us(name, counter):
        """A counter in microseconds per call (interleaved runners), in ns."""
        value = counted.get(name, {}).get(counter)
        return value * 1e3 if value else None

    table = Table()
    for hook in HOOKS:
        at = {n: t(f"BM_Hook/{hook}/{n}") for n in SIZES}
        table.goal(f"{hook}: 10^5 slots / 10^4 slots", at[100000], at[10000], 12)
    for n, label in ((0, "sample stream"), (60, "60 slots")):
        store = f"BM_PfcStoreFloors/{n}"
        if n == 0:
            table.goal(f"PFCUpdate liquid ({label}) / naive floor", us(store, "hook_us"), us(store, "naive_us"), 0.5)
            table.goal(f"PFCUpdate liquid ({label}) / warm floor", us(store, "hook_us"), us(store, "warm_us"), 2)
        else:
            table.info(f"PFCUpdate liquid ({label}) / warm floor", us(store, "hook_us"), us(store, "warm_us"))
    table.goal("PFCUpdate: 10,000-component store / shipped store", t("BM_PFCUpdateStore/large"),
               t("BM_PFCUpdateStore/shipped"), 1.5)
    for i in UNIT_PAIRS:
        raw, label = results.get(f"BM_Udunits2ParseAndConvert/{i}", (None, ""))
        warm = t(f"BM_UnitsAdjustWarm/{i}")
        table.goal(f"udunits2 parse-and-convert / units_adjust warm ({label or i})", raw, warm, 20,
                   at_most=False)
    table.goal("PFCUpdate first call: 100,000-component store / 10 components",
               t("BM_PFCUpdateFirstCall/100000"), t("BM_PFCUpdateFirstCall/10"), 1.5)
    table.goal("tolvik-host set WATER (process): 100,000-component store / shipped store",
               t("BM_Process/set_WATER/large"), t("BM_Process/set_WATER/shipped"), 1.3)
    for component in ("WATER", "NITROGEN"):
        table.goal(f"tolvik-host set {component} (process) / floor program",
                   t(f"BM_Process/set_{component}/shipped"), t(f"BM_Process/floor_{component}/shipped"), 1.3)
    # WATER needs no unit database (its units are the sample stream's),
    # NITROGEN the host's reduced one; the floor reads none.
    for component, target in (("WATER", 2.4), ("NITROGEN", 3.2)):
        table.goal(f"tolvik-host set {component} (process) / floor without units database",
                   t(f"BM_Process/set_{component}/shipped"), t(f"BM_Process/floor_{component}/factors"), target)
    for form, label in (("components", "tolvik-host components"), ("components_json", "tolvik-host --json components")):
        table.goal(f"{label}, 10^6 components (process) / the rows read with SQLite alone",
                   t(f"BM_Process/{form}/1000000"), t("BM_Process/floor_components/1000000"), 2)
    listing = counters(paths, "BM_ProcessMemory/components")
    for form, label in (("", "tolvik-host components"), ("json_", "tolvik-host --json components")):
        table.growth(f"{label} peak resident memory: 10^6 components / 10^5", listing.get(f"rss_{form}1000000_KiB"),
                     listing.get(f"rss_{form}100000_KiB"), 1024)
    # The edit's one copy of the stream, on 10^6 slots: the peak memory
    # against the file's size, and the time against a show of the file.
    peak = counters(paths, "BM_ProcessPeak")
    for command in ("set_DESCRIPTION", "set_NITROGEN"):
        table.goal(f"tolvik-host {command.replace('_', ' ')} (process, 10^6 slots): peak memory / file size",
                   peak.get(f"{command}_KiB"), peak.get("file_KiB"), 3, unit="MiB")
    table.goal("tolvik-host set DESCRIPTION (process, 10^6 slots) / show of the same file",
               t("BM_Process/set_DESCRIPTION/1000000"), t("BM_Process/show/1000000"), 1.3)
    table.info("First conversion of a process: reduced unit database / full one",
               t("BM_FirstConversion/0"), t("BM_FirstConversion/1"))
    for i in UNIT_PAIRS:
        floor, label = results.get(f"BM_CachedConverterFloor/{i}", (None, ""))
        table.goal(f"units_adjust warm / cached converter and cv_convert_double ({label or i})",
                   t(f"BM_UnitsAdjustWarm/{i}"), floor, 1.5)
    for binary, name in (("hook_floor_bench", "BM_FloorsMatchHooks"), ("pfc_floor_bench", "BM_StoreFloorsMatchHook")):
        table.checked(f"Floors leave the hooks' streams byte for byte ({binary})", counters(paths, name).get("cases"))
    # The hook against the copy of its own calls (floor_us: what the module's
    # code adds) and against the least-work floor (least_us: what the design
    # costs); objects_us is the least work through the platform's classes.
    for component in ("WATER", "NITROGEN"):
        for n, label in ((60, "60 slots"), (0, "sample stream")):
            name = f"BM_Pfc/{component}_warm/{n}"
            hook = us(name, "hook_us")
            add = table.goal if n == 60 else (lambda what, a, b, target: table.info(what, a, b))
            add(f"PFCUpdate {component} warm ({label}) / floor of its calls", hook, us(name, "floor_us"), 3)
            add(f"PFCUpdate {component} warm ({label}) / least-work floor", hook, us(name, "least_us"), 2.5)
            table.info(f"PFCUpdate {component} warm ({label}) / least work, platform's classes", hook,
                       us(name, "objects_us"))
        for n, label in ((60, "60 slots"), (0, "sample stream")):
            table.info(f"PFCUpdate {component} cold ({label}) / floor of its calls, warm",
                       t(f"BM_PfcCold/{component}/{n}"), us(f"BM_Pfc/{component}_warm/{n}", "floor_us"))
    fresh = {(who, n): us(f"BM_Pfc/WATER_fresh/{n}", f"{who}_us") for who in ("hook", "floor", "objects", "least")
             for n in (60, 1000, 10000, 100000, 1000000)}
    table.goal("PFCUpdate WATER clearing half of 10^5 slots / floor of its calls", fresh[("hook", 100000)],
               fresh[("floor", 100000)], 2.5)
    table.goal("PFCUpdate WATER clearing half of 10^5 slots / least-work floor", fresh[("hook", 100000)],
               fresh[("least", 100000)], 2.5)
    for n, label in ((60, "60 slots"), (1000, "10^3 slots"), (10000, "10^4 slots"), (1000000, "10^6 slots")):
        table.info(f"PFCUpdate WATER clearing half of {label} / least-work floor", fresh[("hook", n)],
                   fresh[("least", n)])
    growth = {who: fresh[(who, 100000)] / fresh[(who, 10000)] if fresh[(who, 100000)] and fresh[(who, 10000)]
              else None for who in ("hook", "floor", "least")}
    table.goal("PFCUpdate growth 10^4 -> 10^5 slots / floor's growth", growth["hook"], growth["floor"], 1.1,
               unit="x")
    table.info_ratio("PFCUpdate growth 10^4 -> 10^5 slots / least-work floor's growth", growth["hook"],
                     growth["least"])
    for hook in ("TotMassFlowUpdate", "LiqMassFlowUpdate", "VapMassFlowUpdate", "SolMassFlowUpdate"):
        name = f"BM_Mass/{hook}"
        table.goal(f"{hook} (60 slots) / floor of its calls", us(name, "hook_us"), us(name, "floor_us"), 1.5)
        table.info(f"{hook} (60 slots) / least-work floor", us(name, "hook_us"), us(name, "least_us"))
    for n, label in ((0, "sample stream"), (1000, "10^3 slots"), (100000, "10^5 slots")):
        table.goal(f"stream load + save ({label}) / nlohmann parse + dump", t(f"BM_StreamFile/host/{n}"),
                   t(f"BM_StreamFile/nlohmann/{n}"), 1.3)
    table.goal("Edit over HTTP on loopback / the same edit in process (/dev/shm)", t("BM_EditOverHttp"),
               t("BM_EditInProcess"), 1.5)
    table.info("HTTP layer's bare round trip on loopback / the edit in process", t("BM_HttpRoundTrip"),
               t("BM_EditInProcess"))
    memory = counters(paths, "BM_ServerMemory")
    table.growth("tolvik-host serve resident memory: after 10,000 edits / after 100",
                 memory.get("rss_after_10000_KiB"), memory.get("rss_after_100_KiB"), 1024)
    table.goal("Stream edit in one process (sample stream, /dev/shm): with the lock / without",
               t("BM_StreamEdit/locked"), t("BM_StreamEdit/unlocked"), 1.15)
    turns = median_counters(paths, "BM_StreamEditInTurns")
    us = lambda key: turns[key] * 1e3 if key in turns else None
    table.goal("The same, the two edits taking turns (medians of each)", us("locked_us"), us("unlocked_us"), 1.15)
    table.info("Stream lock alone (checks, lock, mark, the stream and its temporary file opened, release) / edit without the lock",
               t("BM_StreamLockAlone"), t("BM_StreamEdit/unlocked"))
    table.goal("8 processes x 20 edits on one file (/dev/shm): in parallel / one after another",
               t("BM_EightEditors/parallel"), t("BM_EightEditors/serial"), 1.5)
    table.print()

    print()
    print("Hook times by stream size:")
    sizes = " | ".join(f"{n} slots" for n in SIZES)
    print(f"| Hook | {sizes} |")
    print("|---" * (len(SIZES) + 1) + "|")
    for hook in HOOKS:
        print(f"| {hook} | " + " | ".join(fmt_time(t(f"BM_Hook/{hook}/{n}")) for n in SIZES) + " |")

    if table.failed:
        print("\nSome goals are missed or lack their benchmarks.", file=sys.stderr)
        return 0 if no_fail else 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

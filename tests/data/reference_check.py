#!/usr/bin/python3
"""Checks every shipped default figure against an independent reference.

The figures are what ships: the built store read by `shipped-figures`, in SI
units. Their annotations (method, source, second source, stated deviation,
published second virial coefficient) come from the .defprop sources, the
component constants from data/components.tsv (see data/README.md).

References, all computed here from installed packages, none stored:
  water            IAPWS-95 density and cp, IAPWS 2008 viscosity, IAPWS 2011
                   conductivity, IAPWS 2014 surface tension (python3-iapws)
  molecular weight NASA Glenn thermo.inp (rocketcea) where it has the
                   species, else the formula with standard atomic weights
  heat capacity    NASA Glenn thermo.inp: a gas's ideal-gas cp plus the
                   real-gas term of data/realgas.py; a liquid's cp within its
                   fit's range, never extrapolated
  gas viscosity,   NASA Glenn trans.inp within its fit's range
  conductivity
  vapor density    the published second virial coefficient of the figure's
                   `virial-B` annotation, Z = 1 + B P/(R T)
A figure that none of these covers is held to its `cross-check` figure, or
says why it has a single source.

Usage: reference_check.py --figures-tool TOOL --store STORE --data DIR [--can-fail TOLVIK_HOST]
Exit status 0 when every figure passes (with --can-fail: when moving each
checked figure away from its reference, by 2 % for density, molecular weight
and heat capacity, 4 % for surface tension, 6 % for viscosity and
conductivity, makes the check fail on that figure, every time).
"""
import argparse
import importlib.util
import math
import os
import re
import subprocess
import sys
import tempfile

TOLERANCE = {"density": 0.01, "molecular weight": 0.01, "heat capacity": 0.01, "surface tension": 0.03,
             "viscosity": 0.05, "conductivity": 0.05}
# How far --can-fail moves a figure away from its reference.
MOVE = {"density": 0.02, "molecular weight": 0.02, "heat capacity": 0.02, "surface tension": 0.04,
        "viscosity": 0.06, "conductivity": 0.06}

KIND = {
    "MOLECULAR WEIGHT": "molecular weight",
    "SOLID MASS DENSITY": "density", "LIQUID MASS DENSITY": "density", "VAPOR MASS DENSITY": "density",
    "LIQUID VISCOSITY": "viscosity", "VAPOR VISCOSITY": "viscosity",
    "LIQUID CONDUCTIVITY": "conductivity", "VAPOR CONDUCTIVITY": "conductivity",
    "LIQUID SPECIFIC HEAT CAPACITY": "heat capacity", "VAPOR SPECIFIC HEAT CAPACITY": "heat capacity",
    "SURFACE TENSION": "surface tension",
}
STATE = ("TEMPERATURE", "PRESSURE")
ANNOTATION_KEYS = {"method", "source", "cross-check", "single-source", "deviation", "virial-B"}

# Units allowed in annotations, as factors to SI (J/(mol*K) is divided by M).
UNITS = {
    "kg/m3": 1.0, "g/cm3": 1000.0, "Pa*s": 1.0, "mPa*s": 1e-3, "uPa*s": 1e-6, "W/(m*K)": 1.0,
    "mW/(m*K)": 1e-3, "J/(kg*K)": 1.0, "kJ/(kg*K)": 1000.0, "J/(mol*K)": None, "N/m": 1.0, "mN/m": 1e-3,
    "cm3/mol": 1e-6,
}

R = 8.314462618
WATER_CAS = "7732-18-5"  # held to the IAPWS formulations in any phase

# What a figure is checked against, as the summary counts it.
CATEGORIES = {
    "package": "against a packaged reference (IAPWS, NASA Glenn)",
    "published B": "vapor densities from a published B",
    "formula": "molecular weights from the formula only",
    "cross-check": "cross-checked by hand against a second source",
    "single": "with one source",
}


class CheckError(Exception):
    pass


# ---------------------------------------------------------------- sources

def read_defprop(paths):
    """Objects by name: parent, slots by name (value text, annotations, where)."""
    objects = {}
    for path in paths:
        current = None
        pending = {}
        pending_line = 0
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.strip()
                where = f"{os.path.basename(path)}:{number}"
                if line.startswith("#@"):
                    m = re.match(r"#@\s*([A-Za-z-]+)\s*:\s*(.*\S)\s*$", line)
                    if not m or m.group(1) not in ANNOTATION_KEYS:
                        raise CheckError(f"{where}: annotation is not '#@ KEY: VALUE' with a known key: {line}")
                    if m.group(1) in pending:
                        raise CheckError(f"{where}: second '{m.group(1)}' for one slot")
                    if current is None:
                        raise CheckError(f"{where}: annotation outside an object")
                    pending[m.group(1)] = m.group(2)
                    pending_line = number
                    continue
                if not line or line.startswith("#"):
                    continue
                if line.startswith("["):
                    if pending:
                        raise CheckError(f"{os.path.basename(path)}:{pending_line}: annotation without a slot")
                    current = {"parent": None, "slots": {}}
                    objects[line[1:-1].strip()] = current
                    continue
                key, _, value = line.partition("=")
                key = key.strip()
                if key == "inherits":
                    if pending:
                        raise CheckError(f"{where}: annotation before 'inherits'")
                    current["parent"] = value.strip()
                    continue
                current["slots"][key] = {"value": value.strip(), "notes": pending, "where": where,
                                         "path": path, "line": number}
                pending = {}
        if pending:
            raise CheckError(f"{os.path.basename(path)}:{pending_line}: annotation without a slot")
    return objects


def resolved_slot(objects, name, slot):
    seen = set()
    while name is not None and name in objects and name not in seen:
        seen.add(name)
        if slot in objects[name]["slots"]:
            return objects[name]["slots"][slot]
        name = objects[name]["parent"]
    return None


def read_figures(tool, store):
    out = subprocess.run([tool, store], capture_output=True, text=True)
    if out.returncode != 0:
        raise CheckError(f"{tool} failed: {out.stderr.strip()}")
    components = {}
    for line in out.stdout.splitlines():
        name, phase, prop, value, _units = line.split("\t")
        c = components.setdefault(name, {"phase": phase, "figures": {}})
        c["figures"][prop] = float(value)
    return components


def figure_in_units(text, mw):
    """SI value of 'NUMBER UNITS, ...' (the part before the first comma)."""
    m = re.match(r"\s*([-+]?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?)\s+(\S+)", text)
    if not m or m.group(2).rstrip(",") not in UNITS:
        raise CheckError(f"'{text}' does not start with a number and one of the units {', '.join(UNITS)}")
    number, units = float(m.group(1)), m.group(2).rstrip(",")
    factor = UNITS[units]
    return number / (mw / 1000) if factor is None else number * factor


# ---------------------------------------------------------------- packages

def package_dir(name):
    module_spec = importlib.util.find_spec(name)
    if module_spec is None or not module_spec.submodule_search_locations:
        raise CheckError(f"the Python package {name} is not installed (scripts/bootstrap.sh installs it)")
    return list(module_spec.submodule_search_locations)[0]


def _d(text):
    return float(text.replace("D", "E").strip() or 0)


def read_nasa_thermo(path):
    """Species by name: molecular weight and cp intervals (tlow, thigh, exponents, coefficients)."""
    lines = open(path, encoding="latin-1").read().splitlines()
    species = {}
    i = 0
    while i < len(lines) and not lines[i].startswith("thermo"):
        i += 1
    i += 2  # "thermo" and the line of default temperature ranges
    while i < len(lines):
        line = lines[i]
        if not line.strip() or line.startswith("!") or line.startswith("END"):
            i += 1
            continue
        name = line[:18].split()[0]
        head = lines[i + 1]
        intervals = int(head[0:2])
        mw = float(head[52:65])
        gas = head[51] == "0"  # the phase flag: 0 gas, else condensed
        fits = []
        if intervals == 0:
            i += 3
        else:
            for k in range(intervals):
                t_line, c1, c2 = lines[i + 2 + 3 * k: i + 5 + 3 * k]
                exponents = [float(t_line[23 + 5 * j: 28 + 5 * j]) for j in range(7)]
                coefficients = [_d(c1[16 * j: 16 * j + 16]) for j in range(5)] + [_d(c2[0:16]), _d(c2[16:32])]
                fits.append((float(t_line[1:11]), float(t_line[11:21]), exponents, coefficients))
            i += 2 + 3 * intervals
        species.setdefault(name, {"mw": mw, "fits": fits, "gas": gas})
    return species


def nasa_cp(record, t):
    """Molar cp in J/(mol*K) at t, None outside every fit's range."""
    for tlow, thigh, exponents, coefficients in record["fits"]:
        if tlow <= t <= thigh:
            return R * sum(a * t**e for a, e in zip(coefficients, exponents))
    return None


def read_nasa_trans(path):
    """Pure species by name: 'V' and 'C' fits (tlow, thigh, A, B, C, D)."""
    lines = open(path, encoding="latin-1").read().splitlines()
    species = {}
    i = 1
    while i < len(lines):
        line = lines[i]
        m = re.match(r"V(\d)C(\d)", line[34:38])
        if not m:
            i += 1
            continue
        count = int(m.group(1)) + int(m.group(2))
        fits = {"V": [], "C": []}
        for fit in lines[i + 1: i + 1 + count]:
            values = [float(fit[20 + 15 * j: 35 + 15 * j].replace("E ", "E+")) for j in range(4)]
            low, high = fit[2:20].split()
            fits[fit[1]].append((float(low), float(high), *values))
        if not line[16:34].strip():
            species.setdefault(line[:16].strip(), fits)
        i += 1 + count
    return species


def formula_atoms(name):
    """Element counts of a plain NASA Glenn formula name ("CHF2CL"), None for
    a name with a comment or a phase ("C2H2,acetylene", "CH4(L)"). The files
    write two-letter elements in capitals (CL), so a capital pair that is no
    element on its own is read as one (C then L would be no formula)."""
    if not re.fullmatch(r"[A-Za-z0-9]+", name):
        return None
    atoms = {}
    for element, count in re.findall(r"(CL|BR|[A-Z][a-z]?)(\d*)", name):
        atoms[element] = atoms.get(element, 0) + int(count or 1)
    return tuple(sorted(atoms.items()))


def nasa_transport(fits, t):
    """ln(x) = A ln T + B/T + C/T^2 + D; micropoise or microwatt/(cm*K). None outside the ranges."""
    for low, high, a, b, c, d in fits:
        if low <= t <= high:
            return math.exp(a * math.log(t) + b / t + c / t**2 + d)
    return None


# ---------------------------------------------------------------- references

class References:
    def __init__(self, data_dir):
        sys.path.insert(0, data_dir)
        import realgas  # noqa: E402  (the real-gas term the shipped vapor figures use)
        self.realgas = realgas
        self.table = realgas.read_components(os.path.join(data_dir, "components.tsv"))
        rocketcea = package_dir("rocketcea")
        self.thermo = read_nasa_thermo(os.path.join(rocketcea, "thermo.inp"))
        self.trans = read_nasa_trans(os.path.join(rocketcea, "trans.inp"))
        package_dir("iapws")
        import iapws
        self.iapws = iapws
        self.water = {}  # IAPWS-95 states by (T, P)

    def row(self, name):
        if name not in self.table:
            raise CheckError(f"{name} has a default set but no row in components.tsv")
        return self.table[name]

    def nasa(self, name, phase):
        species = self.row(name)["nasa"].strip()
        if not species:
            return None, None
        if species not in self.thermo:
            raise CheckError(f"{name}: NASA Glenn species '{species}' is not in thermo.inp")
        record = self.thermo[species]
        if record["gas"] != (phase == "vapor"):
            raise CheckError(f"{name}: NASA Glenn species '{species}' is {'a gas' if record['gas'] else 'condensed'}, "
                             f"the set is {phase}")
        return species, record

    def trans_species(self, species):
        """The transport file's name for a thermo.inp gas: the same name, or
        the same atoms written in another order (thermo.inp CHF2CL is
        trans.inp CHCLF2); None when the transport file lacks it."""
        if not species or species in self.trans:
            return species or None
        key = formula_atoms(species)
        matches = [t for t in self.trans if key and formula_atoms(t) == key]
        return matches[0] if len(matches) == 1 else None

    def molecular_weight(self, name, phase):
        species, record = self.nasa(name, phase)
        if record:
            return record["mw"], f"NASA Glenn {species}"
        return self.realgas.formula_weight(self.row(name)["formula"]), "formula, standard atomic weights"

    def reference(self, name, phase, prop, figures, notes):
        """(value, label) of the packaged or published reference, or None."""
        t, p = figures["TEMPERATURE"], figures["PRESSURE"]
        kind = KIND[prop]
        mw, _ = self.molecular_weight(name, phase)
        if prop == "MOLECULAR WEIGHT":
            return self.molecular_weight(name, phase)
        if self.row(name)["cas"].strip() == WATER_CAS:
            if (t, p) not in self.water:
                self.water[(t, p)] = self.iapws.IAPWS95(T=t, P=p / 1e6)
            w = self.water[(t, p)]
            value = {"density": (w.rho, "IAPWS-95"), "heat capacity": (w.cp * 1000, "IAPWS-95"),
                     "viscosity": (w.mu, "IAPWS 2008"), "conductivity": (w.k, "IAPWS 2011"),
                     "surface tension": (w.sigma, "IAPWS 2014")}
            if phase == "vapor" and kind == "surface tension":
                return None
            return value.get(kind)
        species, record = self.nasa(name, phase)
        if kind == "heat capacity" and record:
            cp = nasa_cp(record, t)
            if cp is None:
                return None
            label = f"NASA Glenn {species}"
            if phase == "vapor":
                cp += self.realgas.Virial(self.row(name)).cp_residual(t, p)
                label += " + real-gas term"
            return cp / (record["mw"] / 1000), label
        trans_species = self.trans_species(species)
        if phase == "vapor" and kind in ("viscosity", "conductivity") and trans_species:
            fits = self.trans[trans_species]["V" if kind == "viscosity" else "C"]
            x = nasa_transport(fits, t)
            if x is None:
                return None
            return (x * 1e-7 if kind == "viscosity" else x * 1e-4), f"NASA Glenn trans {trans_species}"
        if prop == "VAPOR MASS DENSITY" and "virial-B" in notes:
            b = figure_in_units(notes["virial-B"], mw)
            return self.realgas.density(p, t, mw, b), "published B"
        return None


# ---------------------------------------------------------------- the check

def judge(shipped, reference, kind, notes):
    """(deviation, passed, stated) of a shipped figure against a reference value."""
    deviation = shipped / reference - 1
    tolerance = TOLERANCE[kind]
    if "deviation" in notes:
        m = re.match(r"\s*([-+]?\d+(?:\.\d*)?)\s*%", notes["deviation"])
        if not m:
            raise CheckError(f"deviation '{notes['deviation']}' does not start with a signed percentage")
        stated = float(m.group(1)) / 100
        return deviation, abs(deviation - stated) <= tolerance / 4, stated
    return deviation, abs(deviation) <= tolerance, None


def build_rows(components, objects, refs):
    """One row per figure: what it is checked against; and the annotation
    problems, each as (component, property, message)."""
    rows, problems = [], []
    for name in sorted(components):
        c = components[name]
        for prop in sorted(c["figures"]):
            if prop in STATE:
                continue
            if prop == "MOLECULAR WEIGHT":
                notes, where = {}, "components.tsv"
            else:
                slot = resolved_slot(objects, f"{name} - Default", prop)
                if slot is None:
                    problems.append((name, prop, f"{name} {prop}: not found in the sources"))
                    continue
                notes, where = slot["notes"], slot["where"]
                for key in ("method", "source"):
                    if key not in notes:
                        problems.append((name, prop, f"{where}: {name} {prop} names no {key}"))
            if "virial-B" in notes:
                m = re.search(r",\s*([0-9.]+)\s*K\s*$", notes["virial-B"])
                if not m or abs(float(m.group(1)) - c["figures"]["TEMPERATURE"]) > 0.5:
                    problems.append((name, prop, f"{where}: {name} virial-B does not end with the set's temperature "
                                     f"({c['figures']['TEMPERATURE']:g} K)"))
            reference = refs.reference(name, c["phase"], prop, c["figures"], notes)
            if prop == "VAPOR MASS DENSITY" and "virial-B" not in notes and reference is None:
                problems.append((name, prop, f"{where}: {name} vapor density states no published virial-B"))
            row = {"name": name, "prop": prop, "kind": KIND[prop], "notes": notes, "where": where,
                   "shipped": c["figures"][prop], "slot": None if prop == "MOLECULAR WEIGHT" else slot}
            if reference is not None:
                row["reference"], row["label"] = reference
                row["category"] = ("published B" if row["label"] == "published B" else
                                   "formula" if row["label"].startswith("formula") else "package")
            elif "cross-check" in notes:
                mw = c["figures"]["MOLECULAR WEIGHT"]
                row["reference"] = figure_in_units(notes["cross-check"], mw)
                row["label"] = "cross-check: " + notes["cross-check"].split(",", 1)[-1].strip()[:40]
                row["category"] = "cross-check"
            elif "single-source" in notes:
                row["category"] = "single"
            else:
                problems.append((name, prop, f"{where}: {name} {prop} has no packaged reference, no cross-check "
                                 "and no single-source statement"))
                continue
            rows.append(row)
    return rows, problems


def failing(rows, moved=None):
    """(component, property) of the failing rows; moved = (row, factor) moves that row's figure first."""
    out = set()
    for row in rows:
        if "reference" not in row:
            continue
        shipped = row["shipped"] * (moved[1] if moved and moved[0] is row else 1)
        if not judge(shipped, row["reference"], row["kind"], row["notes"])[1]:
            out.add((row["name"], row["prop"]))
    return out


def moved_sources(sources, slot, factor, directory):
    """Copies of the sources in directory, the figure of slot multiplied by factor."""
    copies = []
    for path in sources:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        if path == slot["path"]:
            key, _, value = lines[slot["line"] - 1].partition("=")
            number, blank, units = value.strip().partition(" ")
            lines[slot["line"] - 1] = f"{key.strip()} = {float(number) * factor:.10g}{blank}{units}"
        copy = os.path.join(directory, os.path.basename(path))
        with open(copy, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        copies.append(copy)
    return copies


def uncaught_moves(rows, sources, objects, refs, args):
    """Moves each checked figure in turn away from its reference and runs the
    check on what then ships: a figure of the sources in a rebuilt store, a
    molecular weight (compiled into the property library) in the figures
    read. Returns the moves that did not fail the check on that figure alone
    (and the sets that inherit it)."""
    missed = []
    with tempfile.TemporaryDirectory() as directory:
        for row in (r for r in rows if "reference" in r):
            away = 1 if row["shipped"] >= row["reference"] else -1
            factor = 1 + away * MOVE[row["kind"]]
            if row["slot"] is None:
                caught = failing(rows, (row, factor))
            else:
                copies = moved_sources(sources, row["slot"], factor, directory)
                store = os.path.join(directory, "DefProp")
                build = subprocess.run([args.tolvik_host, "defprop", "build", *copies, directory],
                                       capture_output=True, text=True)
                if build.returncode != 0:
                    raise CheckError(f"the store with {row['name']} {row['prop']} moved was not built: {build.stderr}")
                moved_rows, _ = build_rows(read_figures(args.figures_tool, store), objects, refs)
                caught = failing(moved_rows)
            # Sets that inherit the moved slot move with it.
            sharing = {(r["name"], r["prop"]) for r in rows
                       if r is row or (row["slot"] is not None and r["slot"] is row["slot"])}
            if (row["name"], row["prop"]) not in caught or not caught <= sharing:
                missed.append(f"{row['name']} {row['prop']} moved by {factor - 1:+.0%} (failing: {sorted(caught)})")
    return missed


def uncaught_drops(rows, components, objects, refs):
    """Drops each annotation that a figure needs, in turn (its method and
    source, and the virial-B, cross-check or single-source statement it is
    judged by). Returns how many were dropped and the drops that the check
    did not refuse for that figure alone."""
    missed, dropped = [], 0
    for row in (r for r in rows if r["slot"] is not None):
        notes = row["slot"]["notes"]
        needed = ["method", "source"]
        if row["category"] != "package":
            needed += [k for k in ("virial-B", "cross-check", "single-source") if k in notes]
        for key in needed:
            value = notes.pop(key)
            try:
                _, problems = build_rows(components, objects, refs)
            finally:
                notes[key] = value
            dropped += 1
            refused = {(name, prop) for name, prop, _ in problems}
            sharing = {(r["name"], r["prop"]) for r in rows if r["slot"] is row["slot"]}
            if (row["name"], row["prop"]) not in refused or not refused <= sharing:
                missed.append(f"{row['name']} {row['prop']} without its {key}")
    return dropped, missed


def print_table(rows):
    print(f"{'component':<20} {'property':<30} {'shipped':>12} {'reference':>12} {'deviation':>9}  against")
    for row in rows:
        if "reference" in row:
            deviation, passed, stated = judge(row["shipped"], row["reference"], row["kind"], row["notes"])
            mark = "" if passed else "  FAIL"
            if stated is not None:
                mark += f"  (stated {stated * 100:+.2f} %)"
            print(f"{row['name']:<20} {row['prop']:<30} {row['shipped']:>12.6g} {row['reference']:>12.6g} "
                  f"{deviation * 100:>+8.2f}%  {row['label']}{mark}")
        else:
            print(f"{row['name']:<20} {row['prop']:<30} {row['shipped']:>12.6g} {'-':>12} {'-':>9}  "
                  f"single source: {row['notes']['single-source'][:40]}")
    counts = {k: sum(1 for r in rows if r["category"] == k) for k in CATEGORIES}
    print(f"\n{len(rows)} figures: " + ", ".join(f"{counts[k]} {text}" for k, text in CATEGORIES.items()))
    print("worst deviation of each property (figures without a stated deviation):")
    for kind in TOLERANCE:
        for category in ("package", "published B", "cross-check"):
            checked = [r for r in rows if r["kind"] == kind and r["category"] == category
                       and "deviation" not in r["notes"]]
            if not checked:
                continue
            worst = max(checked, key=lambda r: math.inf if math.isnan(r["shipped"])
                        else abs(r["shipped"] / r["reference"] - 1))
            deviation = worst["shipped"] / worst["reference"] - 1
            print(f"  {kind:<17} {CATEGORIES[category]:<50} {deviation * 100:+.2f} % ({worst['name']}; "
                  f"tolerance {TOLERANCE[kind] * 100:g} %)")
    stated = [r for r in rows if "deviation" in r["notes"]]
    for r in stated:
        print(f"  stated deviation: {r['name']} {r['prop']} {(r['shipped'] / r['reference'] - 1) * 100:+.2f} % "
              f"against {r['label']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--figures-tool", required=True)
    parser.add_argument("--store", required=True)
    parser.add_argument("--data", required=True, help="the data/ directory of the sources")
    parser.add_argument("--can-fail", metavar="TOLVIK_HOST", dest="tolvik_host",
                        help="move each checked figure away from its reference, rebuilding the store with "
                        "TOLVIK_HOST's defprop build; pass when each move fails the check")
    args = parser.parse_args()
    try:
        sources = sorted(os.path.join(args.data, "defprop", f)
                         for f in os.listdir(os.path.join(args.data, "defprop")) if f.endswith(".defprop"))
        objects = read_defprop(sources)
        components = read_figures(args.figures_tool, args.store)
        refs = References(args.data)
        rows, problems = build_rows(components, objects, refs)
    except CheckError as e:
        print(f"reference check: {e}", file=sys.stderr)
        return 1
    if args.tolvik_host:
        if problems or failing(rows):
            print("reference check: the shipped figures do not pass as they are", file=sys.stderr)
            return 1
        try:
            moves = uncaught_moves(rows, sources, objects, refs, args)
        except CheckError as e:
            print(f"reference check: {e}", file=sys.stderr)
            return 1
        dropped, drops = uncaught_drops(rows, components, objects, refs)
        checked = sum(1 for r in rows if "reference" in r)
        print(f"moved each of {checked} checked figures away from its reference: {checked - len(moves)} failed "
              "the check on that figure")
        print(f"dropped each of {dropped} needed annotations in turn: {dropped - len(drops)} refused")
        for m in moves + drops:
            print(f"  not caught: {m}")
        return 0 if checked and dropped and not moves and not drops else 1
    print_table(rows)
    for _, _, message in problems:
        print(f"PROBLEM {message}")
    return 0 if not failing(rows) and not problems else 1


if __name__ == "__main__":
    sys.exit(main())

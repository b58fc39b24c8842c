#!/usr/bin/python3
"""Checks every shipped default figure against an independent reference.

The figures are what ships: the built store read by `shipped-figures`, in SI
units. Their annotations (method, source, basis, second source, stated
deviation, published second virial coefficient, crystal cell) come from the
.defprop sources, the component constants from data/components.tsv, the
published B(T) fits from data/virial.tsv (see data/README.md).

References, computed here, none stored:
  water            IAPWS-95 density and cp, IAPWS 2008 viscosity, IAPWS 2011
                   conductivity, IAPWS 2014 surface tension (python3-iapws)
  air, ammonia     their reference equations of state in python3-iapws
                   (Lemmon et al. 2000 with the Lemmon-Jacobsen 2004 transport
                   equations; Baehr and Tillner-Roth 1994)
  molecular weight NASA Glenn thermo.inp (rocketcea): the set's species, else
                   a species of the same compound in another phase; else the
                   published molecular weight of the component table
  heat capacity    NASA Glenn thermo.inp within its fit's range, never
                   extrapolated; for a gas its ideal-gas cp plus a real-gas
                   term -T P B'' that is not the one that made the figure: a
                   published equation of state's B(T) (virial.tsv), else
                   Abbott's corresponding-states B, or the ideal-gas value
                   alone where that term is below 0.3 % of cp
  gas viscosity,   NASA Glenn trans.inp within its fit's range
  conductivity
  vapor density    Z = 1 + B P/(R T) with B from a published equation of
                   state (virial.tsv), else the published second virial
                   coefficient of the figure's `virial-B` annotation
  solid density    on the figure's stated basis: a crystal's X-ray density
                   from its cell (libncrystal-data, or a published cell typed
                   beside the figure), a measured one from a second measured
                   value
A figure that none of these covers is held to its `cross-check` (a value, or
a correlation recomputed here), or says why it has a single source. Every
set's temperature and pressure must lie in the phase it claims: below the
melting point for a solid; for a liquid above it and below the boiling
point, and for a vapor above the boiling point or the critical temperature,
with the vapor pressure of IAPWS or the ammonia equation, else the
Clausius-Clapeyron equation through the normal boiling point with Trouton's
rule.

Usage: reference_check.py --figures-tool TOOL --store STORE --data DIR [--can-fail TOLVIK_HOST]
Exit status 0 when every figure passes. With --can-fail: when each check is
shown to fail on what it guards against, every time: each checked figure
moved away from its reference by twice its tolerance (in a rebuilt store), a
vapor's real-gas term given the wrong sign, each component's formula given
one H2 more, each solid density's basis turned to the other, each set moved
across its boiling (or melting) point; and each needed annotation dropped.
"""
import argparse
import importlib.util
import math
import os
import re
import subprocess
import sys
import tempfile

TOLERANCE = {"density": 0.01, "molecular weight": 0.0005, "heat capacity": 0.01, "surface tension": 0.03,
             "viscosity": 0.05, "gas viscosity": 0.03, "conductivity": 0.05}
# How far --can-fail moves a figure away from its reference: twice its tolerance.
MOVE = {kind: 2 * tolerance for kind, tolerance in TOLERANCE.items()}

KIND = {
    "MOLECULAR WEIGHT": "molecular weight",
    "SOLID MASS DENSITY": "density", "LIQUID MASS DENSITY": "density", "VAPOR MASS DENSITY": "density",
    "LIQUID VISCOSITY": "viscosity", "VAPOR VISCOSITY": "gas viscosity",
    "LIQUID CONDUCTIVITY": "conductivity", "VAPOR CONDUCTIVITY": "conductivity",
    "LIQUID SPECIFIC HEAT CAPACITY": "heat capacity", "VAPOR SPECIFIC HEAT CAPACITY": "heat capacity",
    "SURFACE TENSION": "surface tension",
}
STATE = ("TEMPERATURE", "PRESSURE")
ANNOTATION_KEYS = {"method", "source", "basis", "cell", "cross-check", "single-source", "deviation", "virial-B"}
BASES = ("crystal", "measured")

# Units allowed in annotations, as factors to SI (J/(mol*K) is divided by M).
UNITS = {
    "kg/m3": 1.0, "g/cm3": 1000.0, "Pa*s": 1.0, "mPa*s": 1e-3, "uPa*s": 1e-6, "W/(m*K)": 1.0,
    "mW/(m*K)": 1e-3, "J/(kg*K)": 1.0, "kJ/(kg*K)": 1000.0, "J/(mol*K)": None, "N/m": 1.0, "mN/m": 1e-3,
    "cm3/mol": 1e-6,
}

R = 8.314462618
AVOGADRO = 6.02214076e23
ATM = 101325.0
WATER_CAS = "7732-18-5"  # held to the IAPWS formulations in any phase
AIR_CAS = "132259-10-0"
AMMONIA_CAS = "7664-41-7"
NCRYSTAL_DATA = "/usr/share/NCrystal/data"  # libncrystal-data
# Below this share of cp, a gas's real-gas term may be left out of its reference.
DILUTE = 0.003
# Trouton's rule: the entropy of vaporization at the normal boiling point, 10.5 R.
TROUTON = 10.5

# What a figure is checked against, as the summary counts it.
CATEGORIES = {
    "package": "against a packaged reference (IAPWS, NASA Glenn, the air and ammonia equations, crystal cells)",
    "equation of state": "vapor figures with the B(T) of a published equation of state",
    "published B": "vapor densities from a published B",
    "cross-check": "against a second published value or correlation",
    "own term": "heat capacities whose real-gas term has one source",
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


# ---------------------------------------------------------------- crystal cells

def cell_volume(a, b, c, alpha=90.0, beta=90.0, gamma=90.0):
    """Cubic angstroms of a cell with edges in angstroms and angles in degrees."""
    ca, cb, cg = (math.cos(math.radians(x)) for x in (alpha, beta, gamma))
    return a * b * c * math.sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg)


def read_ncmat_cell(path):
    """(volume in A^3, element counts of the cell) of an NCrystal .ncmat file."""
    section, lengths, angles, atoms = None, None, [90.0, 90.0, 90.0], {}
    for raw in open(path, encoding="utf-8"):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("@"):
            section = line[1:]
            continue
        words = line.split()
        if section == "CELL":
            if words[0] == "cubic":
                lengths = [float(words[1])] * 3
            elif words[0] in ("lengths", "angles"):
                values = []
                for w in words[1:]:
                    values.append(values[-1] if w == "!!" else float(w))
                if words[0] == "lengths":
                    lengths = values
                else:
                    angles = values
        elif section == "ATOMPOSITIONS":
            atoms[words[0]] = atoms.get(words[0], 0) + 1
    if not lengths or not atoms:
        raise CheckError(f"{path}: no @CELL or no @ATOMPOSITIONS")
    return cell_volume(*lengths, *angles), atoms


def typed_cell_volume(text):
    """(volume in A^3, Z) of a typed cell 'NAME, SYSTEM a = X A, ..., Z = N, SOURCE'."""
    system = re.search(r"\b(cubic|tetragonal|hexagonal|orthorhombic|monoclinic)\b", text)
    values = {k: float(v) for k, v in re.findall(r"\b(a|b|c|beta)\s*=\s*([0-9.]+)", text)}
    z = re.search(r"\bZ\s*=\s*(\d+)", text)
    if not system or "a" not in values or not z:
        raise CheckError(f"cell '{text}' names no crystal system, edge a or Z")
    a = values["a"]
    shape = {"cubic": (a, a, a, 90, 90, 90), "tetragonal": (a, a, values.get("c"), 90, 90, 90),
             "hexagonal": (a, a, values.get("c"), 90, 90, 120),
             "orthorhombic": (a, values.get("b"), values.get("c"), 90, 90, 90),
             "monoclinic": (a, values.get("b"), values.get("c"), 90, values.get("beta"), 90)}[system.group(1)]
    if None in shape:
        raise CheckError(f"cell '{text}' lacks an edge or angle of a {system.group(1)} cell")
    return cell_volume(*shape), int(z.group(1))


# ---------------------------------------------------------------- correlations

def abbott_b(row, t):
    """B (m3/mol) and B'' (m3/(mol*K2)) of Abbott's corresponding-states
    correlation for normal fluids (Smith, Van Ness and Abbott):
    B Pc/(R Tc) = 0.083 - 0.422/Tr^1.6 + omega (0.139 - 0.172/Tr^4.2)."""
    tc, pc, omega = float(row["tc_K"]), float(row["pc_bar"]) * 1e5, float(row["omega"])
    tr = t / tc
    b = R * tc / pc * (0.083 - 0.422 / tr**1.6 + omega * (0.139 - 0.172 / tr**4.2))
    second = R * tc / pc / tc**2 * (-0.422 * 1.6 * 2.6 / tr**3.6 + omega * -0.172 * 4.2 * 5.2 / tr**6.2)
    return b, second


def fitted_tsonopoulos(realgas, row, t, b_measured):
    """The Tsonopoulos correlation with its polar term a fitted to a measured
    B at t, as the correlation's author fits a polar gas's a to its data."""
    low, high = -0.2, 0.2
    for _ in range(80):
        a = (low + high) / 2
        virial = realgas.Virial(dict(row, tsonopoulos_a=str(a), tsonopoulos_b="0"))
        if virial.b_of(t) < b_measured:
            low = a
        else:
            high = a
    return virial


def jasper_fit(text):
    """sigma (N/m) at t (C) of 'sigma = A - B t mN/m (t in C), ...', or None."""
    m = re.match(r"\s*sigma\s*=\s*([0-9.]+)\s*-\s*([0-9.]+)\s*t\s+mN/m\s*\(t in C\)", text)
    if not m:
        return None
    a, b = float(m.group(1)), float(m.group(2))
    return lambda t: (a - b * t) * 1e-3


# ---------------------------------------------------------------- references

class References:
    def __init__(self, data_dir):
        sys.path.insert(0, data_dir)
        import realgas  # noqa: E402  (the formula weights and B(T) fits of the data)
        self.realgas = realgas
        self.table = realgas.read_components(os.path.join(data_dir, "components.tsv"))
        self.fits = realgas.read_virial(os.path.join(data_dir, "virial.tsv"))
        for name in self.fits:
            self.row(name)
        rocketcea = package_dir("rocketcea")
        self.thermo = read_nasa_thermo(os.path.join(rocketcea, "thermo.inp"))
        self.trans = read_nasa_trans(os.path.join(rocketcea, "trans.inp"))
        package_dir("iapws")
        import iapws
        import iapws.ammonia
        import iapws.humidAir
        self.iapws = iapws
        if not os.path.isdir(NCRYSTAL_DATA):
            raise CheckError(f"{NCRYSTAL_DATA} is missing (scripts/bootstrap.sh installs libncrystal-data)")
        self.states = {}  # reference-equation states by (CAS, T, P)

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
        """(g/mol, label, category) of the published molecular weight: NASA
        Glenn's for the set's species or another phase's of the compound,
        else the component table's typed value; None when it has neither."""
        species, record = self.nasa(name, phase)
        other = self.row(name).get("mw_nasa", "").strip()
        if not record and other:
            if other not in self.thermo:
                raise CheckError(f"{name}: NASA Glenn species '{other}' (mw_nasa) is not in thermo.inp")
            species, record = other, self.thermo[other]
        if record:
            return record["mw"], f"NASA Glenn {species}", "package"
        published = self.row(name).get("mw_published", "").split()
        if len(published) == 2:
            return float(published[0]), f"published, {published[1]}", "cross-check"
        return None

    def state(self, name, t, p):
        """The reference-equation state of water, air or ammonia at (t, p), else None."""
        cas = self.row(name)["cas"].strip()
        make = {WATER_CAS: lambda: self.iapws.IAPWS95(T=t, P=p / 1e6),
                AIR_CAS: lambda: self.iapws.humidAir.Air(T=t, P=p / 1e6),
                AMMONIA_CAS: lambda: self.iapws.ammonia.NH3(T=t, P=p / 1e6)}.get(cas)
        if make is None:
            return None
        if (cas, t, p) not in self.states:
            self.states[(cas, t, p)] = make()
        return self.states[(cas, t, p)]

    def real_gas(self, name, t, p, measured_b):
        """(B, cp - cp_ig in J/(mol*K), label, category) of the real-gas
        reference of a vapor: never the B(T) that made its figures."""
        row = self.row(name)
        fit = self.fits.get(name)
        if fit and fit.role == "reference":
            return fit.b_of(t), fit.cp_residual(t, p), f"B(T) of {fit.source}", "equation of state"
        if fit and fit.role == "figure":
            if measured_b is None:
                return None  # the set's density states no measured B: refused there
            virial = fitted_tsonopoulos(self.realgas, row, t, measured_b)
            return None, virial.cp_residual(t, p), "Tsonopoulos B fitted to the measured B", "package"
        if not row.get("tsonopoulos_a", "").strip():
            b, second = abbott_b(row, t)
            return None, -t * p * second, "Abbott B", "package"
        virial = self.realgas.Virial(row)  # a polar gas without a published fit: the figure's own term
        return None, virial.cp_residual(t, p), "the figure's own Tsonopoulos term", "own term"

    def reference(self, name, phase, prop, figures, notes, measured_b=None):
        """(value, label, category, real-gas part) of the reference, or None;
        measured_b is the set's published B (m3/mol), if it states one."""
        t, p = figures["TEMPERATURE"], figures["PRESSURE"]
        kind = KIND[prop]
        if prop == "MOLECULAR WEIGHT":
            found = self.molecular_weight(name, phase)
            return found and (*found, 0.0)
        found = self.molecular_weight(name, phase)
        mw = found[0] if found else self.realgas.formula_weight(self.row(name)["formula"])
        w = self.state(name, t, p)
        if w is not None:
            label = {WATER_CAS: "IAPWS", AIR_CAS: "air equation LJFE00, LJ04",
                     AMMONIA_CAS: "ammonia equation BTR94"}[self.row(name)["cas"].strip()]
            value = {"density": w.rho, "heat capacity": w.cp * 1000}
            if self.row(name)["cas"].strip() != AMMONIA_CAS:
                value.update({"viscosity": w.mu, "gas viscosity": w.mu, "conductivity": w.k})
            if phase != "vapor" and self.row(name)["cas"].strip() == WATER_CAS:
                value["surface tension"] = w.sigma
            if kind in value:
                return value[kind], label, "package", 0.0
        if prop == "SOLID MASS DENSITY":
            return self.solid_density(name, notes, mw)
        species, record = self.nasa(name, phase)
        if kind == "heat capacity" and record:
            cp = nasa_cp(record, t)
            if cp is None:
                return None
            label = f"NASA Glenn {species}"
            if phase != "vapor":
                return cp / (record["mw"] / 1000), label, "package", 0.0
            real_gas = self.real_gas(name, t, p, measured_b)
            if real_gas is None:
                return None
            _, term, how, category = real_gas
            if category == "package" and how == "Abbott B" and abs(term) < DILUTE * cp:
                return cp / (record["mw"] / 1000), f"{label}, ideal gas (|T P B''| {abs(term) / cp:.2%} by {how})", \
                    "package", 0.0
            return (cp + term) / (record["mw"] / 1000), f"{label} + {how}", category, term / (record["mw"] / 1000)
        trans_species = self.trans_species(species)
        if phase == "vapor" and kind in ("gas viscosity", "conductivity") and trans_species:
            fits = self.trans[trans_species]["V" if kind == "gas viscosity" else "C"]
            x = nasa_transport(fits, t)
            if x is None:
                return None
            return (x * 1e-7 if kind == "gas viscosity" else x * 1e-4), f"NASA Glenn trans {trans_species}", "package", 0.0
        if prop == "VAPOR MASS DENSITY":
            fit = self.fits.get(name)
            if fit and fit.role == "reference":
                b, label, category = fit.b_of(t), f"B(T) of {fit.source}", "equation of state"
            elif "virial-B" in notes:
                b, label, category = figure_in_units(notes["virial-B"], mw), "published B", "published B"
            else:
                return None
            rho = self.realgas.density(p, t, mw, b)
            return rho, label, category, rho - p * mw / 1000 / (R * t)
        return None

    def solid_density(self, name, notes, mw):
        """The crystal density of the cell beside a figure of crystal basis
        (None without a cell, or for a figure of measured basis)."""
        if notes.get("basis") != "crystal" or "cell" not in notes:
            return None
        cell = notes["cell"]
        if cell.startswith("libncrystal-data "):
            path = os.path.join(NCRYSTAL_DATA, cell.split()[1])
            if not os.path.isfile(path):
                raise CheckError(f"{name}: {path} is not in libncrystal-data")
            volume, atoms = read_ncmat_cell(path)
            formula_units = sum(self.realgas.formula_weight(el) * n for el, n in atoms.items()) / \
                self.realgas.formula_weight(self.row(name)["formula"])
            z = round(formula_units)
            if abs(formula_units - z) > 1e-6 or z < 1:
                raise CheckError(f"{name}: the cell of {path} holds {formula_units:g} formula units")
            label = f"crystal cell {cell.split()[1]}"
        else:
            volume, z = typed_cell_volume(cell)
            label = "crystal cell " + cell.split(",")[0]
        return z * mw / 1000 / (AVOGADRO * volume * 1e-30), label, "package", 0.0

    def phase_problem(self, name, phase, t, p):
        """Why a set's temperature and pressure do not put it in its phase, or None."""
        row = self.row(name)
        tb, tm = (float(row[k]) if row.get(k, "").strip() else None for k in ("tb_K", "tm_K"))
        if phase == "solid":
            if tm is None:
                return "states no melting point"
            return None if t < tm else f"is at {t:g} K, above its melting point {tm:g} K"
        if phase == "liquid" and tm is not None and t <= tm:
            return f"is at {t:g} K, below its melting point {tm:g} K"
        if phase == "vapor" and row.get("tc_K", "").strip() and t >= float(row["tc_K"]):
            return None  # above the critical temperature: no liquid at any pressure
        cas = row["cas"].strip()
        if cas == WATER_CAS and 273.15 <= t <= 647.0:
            psat, how = self.iapws.iapws97._PSat_T(t) * 1e6, "IAPWS"
        elif cas == AMMONIA_CAS and 196.0 <= t <= 405.0:
            psat, how = self.iapws.ammonia.NH3(T=t, x=0)._Vapor_Pressure(t) * 1e6, "the ammonia equation"
        elif tb is not None:
            psat, how = ATM * math.exp(TROUTON * (1 - tb / t)), f"Trouton's rule from Tb = {tb:g} K"
        else:
            return "states no boiling point"
        if phase == "liquid" and psat >= p:
            return f"boils at {t:g} K and {p:g} Pa: vapor pressure {psat:.4g} Pa ({how})"
        if phase == "vapor" and psat <= p:
            return f"condenses at {t:g} K and {p:g} Pa: vapor pressure {psat:.4g} Pa ({how})"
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


def cross_check(notes, mw, t):
    """SI value of a figure's cross-check: a typed value, or a correlation at t (K)."""
    fit = jasper_fit(notes["cross-check"])
    if fit:
        return fit(t - 273.15), "cross-check: " + notes["cross-check"].split(",", 1)[-1].strip()[:40]
    return figure_in_units(notes["cross-check"], mw), "cross-check: " + notes["cross-check"].split(",", 1)[-1].strip()[:40]


def build_rows(components, objects, refs):
    """One row per figure: what it is checked against; and the problems, each
    as (component, property, message)."""
    rows, problems = [], []
    for name in sorted(components):
        c = components[name]
        trouble = refs.phase_problem(name, c["phase"], c["figures"]["TEMPERATURE"], c["figures"]["PRESSURE"])
        if trouble:
            problems.append((name, "PHASE", f"{name}: the {c['phase']} set {trouble}"))
        for prop in sorted(c["figures"]):
            if prop in STATE:
                continue
            if prop == "MOLECULAR WEIGHT":
                notes, where, slot = {}, "components.tsv", None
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
            if prop == "SOLID MASS DENSITY" and notes.get("basis") not in BASES:
                problems.append((name, prop, f"{where}: {name} {prop} states no basis ({' or '.join(BASES)})"))
            if "cell" in notes and notes.get("basis") != "crystal":
                problems.append((name, prop, f"{where}: {name} {prop} of {notes.get('basis')} basis is held to a "
                                 "crystal cell, which gives the crystal's density"))
            if notes.get("basis") == "crystal" and "cross-check" in notes:
                problems.append((name, prop, f"{where}: {name} {prop} of crystal basis is held to a cross-check; "
                                 "a crystal's second value is its cell"))
            density = resolved_slot(objects, f"{name} - Default", "VAPOR MASS DENSITY")
            measured_b = (figure_in_units(density["notes"]["virial-B"], 1)
                          if density and "virial-B" in density["notes"] else None)
            reference = refs.reference(name, c["phase"], prop, c["figures"], notes, measured_b)
            if prop == "VAPOR MASS DENSITY" and "virial-B" not in notes and reference is None:
                problems.append((name, prop, f"{where}: {name} vapor density states no published virial-B"))
            row = {"name": name, "prop": prop, "kind": KIND[prop], "notes": notes, "where": where,
                   "shipped": c["figures"][prop], "slot": slot, "real gas": 0.0}
            if reference is not None:
                row["reference"], row["label"], row["category"], row["real gas"] = reference
            elif "cross-check" in notes:
                row["reference"], row["label"] = cross_check(notes, c["figures"]["MOLECULAR WEIGHT"],
                                                             c["figures"]["TEMPERATURE"])
                row["category"] = "cross-check"
            elif "single-source" in notes:
                row["category"] = "single"
            else:
                problems.append((name, prop, f"{where}: {name} {prop} has no reference on its basis, no "
                                 "cross-check and no single-source statement"))
                continue
            rows.append(row)
    return rows, problems


def failing(rows, moved=None):
    """(component, property) of the failing rows; moved = (row, new figure) replaces that row's figure first."""
    out = set()
    for row in rows:
        if "reference" not in row:
            continue
        shipped = moved[1] if moved and moved[0] is row else row["shipped"]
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


def sharing(rows, row):
    """The figures that move with row's slot: its own and those of the sets that inherit it."""
    return {(r["name"], r["prop"]) for r in rows if r is row or (row["slot"] is not None and r["slot"] is row["slot"])}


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
                caught = failing(rows, (row, row["shipped"] * factor))
            else:
                copies = moved_sources(sources, row["slot"], factor, directory)
                store = os.path.join(directory, "DefProp")
                build = subprocess.run([args.tolvik_host, "defprop", "build", *copies, directory],
                                       capture_output=True, text=True)
                if build.returncode != 0:
                    raise CheckError(f"the store with {row['name']} {row['prop']} moved was not built: {build.stderr}")
                moved_rows, _ = build_rows(read_figures(args.figures_tool, store), objects, refs)
                caught = failing(moved_rows)
            if (row["name"], row["prop"]) not in caught or not caught <= sharing(rows, row):
                missed.append(f"{row['name']} {row['prop']} moved by {factor - 1:+.1%} (failing: {sorted(caught)})")
    return missed


def uncaught_real_gas_moves(rows):
    """Gives each vapor figure whose real-gas term matters (twice it exceeds
    the tolerance) that term with the wrong sign, as a correlation's error
    would: (how many were moved, the moves that did not fail). A figure whose
    real-gas term has one source cannot be caught and is left out."""
    moved, missed = 0, []
    for row in rows:
        if "reference" not in row or row["category"] == "own term":
            continue
        if 2 * abs(row["real gas"]) <= TOLERANCE[row["kind"]] * row["reference"]:
            continue
        moved += 1
        if (row["name"], row["prop"]) not in failing(rows, (row, row["shipped"] - 2 * row["real gas"])):
            missed.append(f"{row['name']} {row['prop']} with its real-gas term of the wrong sign")
    return moved, missed


def uncaught_wrong_formulas(rows, refs):
    """Gives each component's formula one H2 more (the first part's, for a
    mixture) and judges the weight that the property library would compute
    from it: (how many, the ones that did not fail)."""
    missed, count = [], 0
    for row in (r for r in rows if r["prop"] == "MOLECULAR WEIGHT" and "reference" in r):
        formula = refs.row(row["name"])["formula"]
        wrong = re.sub(r"^(\s*[0-9.]+\s+)?(\S+)", lambda m: (m.group(1) or "") + m.group(2) + "H2", formula, count=1)
        count += 1
        if (row["name"], row["prop"]) not in failing(rows, (row, refs.realgas.formula_weight(wrong))):
            missed.append(f"{row['name']} with the formula {wrong}")
    return count, missed


def uncaught_wrong_bases(rows, components, objects, refs):
    """Turns each checked solid density's basis to the other one: (how many,
    the ones that the check did not refuse or fail)."""
    missed, count = [], 0
    for row in (r for r in rows if r["prop"] == "SOLID MASS DENSITY" and "reference" in r):
        notes = row["slot"]["notes"]
        basis = notes["basis"]
        notes["basis"] = BASES[1 - BASES.index(basis)]
        try:
            moved_rows, problems = build_rows(components, objects, refs)
        finally:
            notes["basis"] = basis
        count += 1
        refused = {(n, p) for n, p, _ in problems} | failing(moved_rows)
        if (row["name"], row["prop"]) not in refused:
            missed.append(f"{row['name']} {row['prop']} of {BASES[1 - BASES.index(basis)]} basis")
    return count, missed


def uncaught_phase_moves(components, refs):
    """Moves each set's temperature across its boiling point (5 K into the
    other phase: a liquid above it, a vapor below its critical temperature
    below it) or a solid's across its melting point: (how many, the moves
    that the phase check did not refuse)."""
    missed, count = [], 0
    for name, c in sorted(components.items()):
        row = refs.row(name)
        t, p = c["figures"]["TEMPERATURE"], c["figures"]["PRESSURE"]
        tb, tm = (float(row[k]) if row.get(k, "").strip() else None for k in ("tb_K", "tm_K"))
        if c["phase"] == "solid":
            moved = tm + 5
        elif c["phase"] == "liquid":
            moved = tb + 5
        elif tb is not None and not (row.get("tc_K", "").strip() and t >= float(row["tc_K"])):
            moved = tb - 5
        else:
            continue  # a gas above its critical temperature has no boiling point to cross
        count += 1
        if not refs.phase_problem(name, c["phase"], moved, p):
            missed.append(f"{name} moved from {t:g} K to {moved:g} K")
    return count, missed


def uncaught_drops(rows, components, objects, refs):
    """Drops each annotation that a figure needs, in turn (its method and
    source, its basis and cell, and the virial-B, cross-check or
    single-source statement it is judged by). Returns how many were dropped
    and the drops that the check did not refuse for that figure alone."""
    missed, dropped = [], 0
    for row in (r for r in rows if r["slot"] is not None):
        notes = row["slot"]["notes"]
        needed = ["method", "source"] + [k for k in ("basis", "cell") if k in notes]
        if row["category"] not in ("package", "equation of state"):
            needed += [k for k in ("virial-B", "cross-check", "single-source") if k in notes]
        for key in needed:
            value = notes.pop(key)
            try:
                _, problems = build_rows(components, objects, refs)
            finally:
                notes[key] = value
            dropped += 1
            refused = {(name, prop) for name, prop, _ in problems}
            # A set's published B serves its heat capacity's reference too.
            allowed = sharing(rows, row) | ({(row["name"], "VAPOR SPECIFIC HEAT CAPACITY")} if key == "virial-B" else set())
            if (row["name"], row["prop"]) not in refused or not refused <= allowed:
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
        for category in ("package", "equation of state", "published B", "cross-check", "own term"):
            checked = [r for r in rows if r["kind"] == kind and r["category"] == category
                       and "deviation" not in r["notes"]]
            if not checked:
                continue
            worst = max(checked, key=lambda r: math.inf if math.isnan(r["shipped"])
                        else abs(r["shipped"] / r["reference"] - 1))
            deviation = worst["shipped"] / worst["reference"] - 1
            print(f"  {kind:<17} {category:<18} {deviation * 100:+.2f} % ({worst['name']}; "
                  f"tolerance {TOLERANCE[kind] * 100:g} %)")
    for r in (r for r in rows if "deviation" in r["notes"]):
        print(f"  stated deviation: {r['name']} {r['prop']} {(r['shipped'] / r['reference'] - 1) * 100:+.2f} % "
              f"against {r['label']}")
    for r in (r for r in rows if r["category"] == "own term"):
        print(f"  real-gas term of one source: {r['name']} {r['prop']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--figures-tool", required=True)
    parser.add_argument("--store", required=True)
    parser.add_argument("--data", required=True, help="the data/ directory of the sources")
    parser.add_argument("--can-fail", metavar="TOLVIK_HOST", dest="tolvik_host",
                        help="show each check failing on what it guards against, rebuilding the store with "
                        "TOLVIK_HOST's defprop build for the moved figures")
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
            trials = {
                "real-gas terms given the wrong sign": uncaught_real_gas_moves(rows),
                "formulas given one H2 more": uncaught_wrong_formulas(rows, refs),
                "solid densities turned to the other basis": uncaught_wrong_bases(rows, components, objects, refs),
                "sets moved across their boiling or melting point": uncaught_phase_moves(components, refs),
                "needed annotations dropped": uncaught_drops(rows, components, objects, refs),
            }
        except CheckError as e:
            print(f"reference check: {e}", file=sys.stderr)
            return 1
        checked = sum(1 for r in rows if "reference" in r)
        print(f"moved each of {checked} checked figures away from its reference: {checked - len(moves)} failed "
              "the check on that figure")
        missed = list(moves)
        for what, (count, not_caught) in trials.items():
            print(f"{what}: {count}, of which {count - len(not_caught)} caught")
            missed += not_caught
        for m in missed:
            print(f"  not caught: {m}")
        return 0 if checked and all(count for count, _ in trials.values()) and not missed else 1
    print_table(rows)
    for _, _, message in problems:
        print(f"PROBLEM {message}")
    return 0 if not failing(rows) and not problems else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Real-gas figures of a vapor at low pressure from its second virial coefficient.

The shipped vapor figures are made with this script, so that anyone can
recompute them:

  density        rho = P*M / (Z*R*T), Z = 1 + B*P/(R*T)
  heat capacity  cp = cp_ig(T) - T*P*B''(T)   (per mole, then divided by M)

B(T) comes from the Tsonopoulos correlation (AIChE J. 20 (1974) 263) with
the critical temperature, critical pressure and acentric factor of the
component table (data/components.tsv), and the optional polar terms a, b:

  B*Pc/(R*Tc) = f0(Tr) + omega*f1(Tr) + a/Tr^6 - b/Tr^8

except for a vapor whose row in data/virial.tsv has the role "figure": its
B(T) is that published equation of state's (a strongly polar gas, for which
the correlation's polar term is poor).

Usage: realgas.py COMPONENT T_K P_PA CP_IG_J_PER_MOL_K
prints the compressibility, density, real-gas heat-capacity term and the
heat capacity. The check of the shipped figures imports this module for the
same real-gas term.
"""
import csv
import os
import sys

R = 8.314462618  # J/(mol*K)

COMPONENTS_TSV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "components.tsv")
VIRIAL_TSV = os.path.join(os.path.dirname(COMPONENTS_TSV), "virial.tsv")


def read_components(path=COMPONENTS_TSV):
    """The component table as a dict by name of dicts by column."""
    with open(path, newline="", encoding="utf-8") as f:
        return {row["name"]: row for row in csv.DictReader(f, delimiter="\t")}


ATOMIC_WEIGHTS_TSV = os.path.join(os.path.dirname(COMPONENTS_TSV), "atomic_weights.tsv")


def read_atomic_weights(path=ATOMIC_WEIGHTS_TSV):
    """The standard atomic weights by symbol, from the file that the property
    library compiles in, so that both compute a formula's weight from one
    table."""
    with open(path, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    if not rows or rows[0] != ["symbol", "weight"]:
        raise RuntimeError(f"{path}: the first line is not the header 'symbol<TAB>weight'")
    return {symbol.strip(): float(weight) for symbol, weight in rows[1:]}


_WEIGHTS = {}


def formula_weight(formula):
    """g/mol of a formula such as "Ca(OH)2" or "CH3(CH2)4CH3", or of a
    composition "0.78084 N2 + 0.20946 O2 + ..." (mole fractions summing to 1):
    the fraction-weighted mean of the parts, as the property library reads it."""
    if "+" in formula:
        parts = [part.split() for part in formula.split("+")]
        if any(len(p) != 2 for p in parts) or abs(sum(float(p[0]) for p in parts) - 1) > 1e-6:
            raise ValueError("composition fractions must sum to 1: " + formula)
        return sum(float(fraction) * _single_formula_weight(f) for fraction, f in parts)
    return _single_formula_weight(formula)


def _single_formula_weight(formula):
    """g/mol of one formula of element symbols with counts and parentheses,
    summed in the property library's order (each element or group times its
    count, left to right), so that both give the same double."""
    if not _WEIGHTS:
        _WEIGHTS.update(read_atomic_weights())
    pos = 0

    def count():
        nonlocal pos
        start = pos
        while pos < len(formula) and formula[pos].isdigit():
            pos += 1
        return float(formula[start:pos]) if pos > start else 1.0

    def sequence():
        nonlocal pos
        total = 0.0
        while pos < len(formula) and formula[pos] != ")":
            if formula[pos] == "(":
                pos += 1
                part = sequence()
                if pos >= len(formula) or formula[pos] != ")":
                    raise ValueError("unbalanced parentheses: " + formula)
                pos += 1
            elif formula[pos].isupper():
                start = pos
                pos += 1
                while pos < len(formula) and formula[pos].islower():
                    pos += 1
                if formula[start:pos] not in _WEIGHTS:
                    raise ValueError(f"unknown element {formula[start:pos]}: {formula}")
                part = _WEIGHTS[formula[start:pos]]
            else:
                raise ValueError("not a formula: " + formula)
            total += part * count()
        return total

    weight = sequence()
    if pos != len(formula) or not weight > 0:
        raise ValueError("not a formula: " + formula)
    return weight


def _f(tr, omega, a, b):
    f0 = 0.1445 - 0.330 / tr - 0.1385 / tr**2 - 0.0121 / tr**3 - 0.000607 / tr**8
    f1 = 0.0637 + 0.331 / tr**2 - 0.423 / tr**3 - 0.008 / tr**8
    return f0 + omega * f1 + a / tr**6 - b / tr**8


def _f_second(tr, omega, a, b):
    """d2/dTr2 of _f."""
    f0 = -0.660 / tr**3 - 0.831 / tr**4 - 0.1452 / tr**5 - 0.043704 / tr**10
    f1 = 1.986 / tr**4 - 5.076 / tr**5 - 0.576 / tr**10
    return f0 + omega * f1 + 42 * a / tr**8 - 72 * b / tr**10


class Virial:
    """Tsonopoulos second virial coefficient of one component (SI units)."""

    def __init__(self, row):
        self.tc = float(row["tc_K"])
        self.pc = float(row["pc_bar"]) * 1e5
        self.omega = float(row["omega"])
        self.a = float(row.get("tsonopoulos_a") or 0)
        self.b = float(row.get("tsonopoulos_b") or 0)

    def b_of(self, t):
        """B in m3/mol."""
        return R * self.tc / self.pc * _f(t / self.tc, self.omega, self.a, self.b)

    def b_second(self, t):
        """d2B/dT2 in m3/(mol*K2)."""
        return R * self.tc / self.pc / self.tc**2 * _f_second(t / self.tc, self.omega, self.a, self.b)

    def cp_residual(self, t, p):
        """cp - cp_ig in J/(mol*K), to first order in pressure."""
        return -t * p * self.b_second(t)


class EosVirial:
    """B(T) of a published equation of state in the Helmholtz energy: its
    terms with d = 1, B = (1/rho_c) * sum n tau^t, tau = Tc/T (SI units)."""

    def __init__(self, row):
        self.tc = float(row["tc_K"])
        self.rhoc = float(row["rhoc_mol_per_dm3"]) * 1000  # mol/m3
        self.terms = [tuple(float(x) for x in term.split(":")) for term in row["terms"].split()]
        self.source = row["source"]
        self.role = row["role"]
        if not self.terms or self.role not in ("figure", "reference"):
            raise ValueError(f"virial.tsv: {row['name']}: no terms, or a role other than figure or reference")

    def b_of(self, t):
        """B in m3/mol."""
        return sum(n * (self.tc / t) ** e for n, e in self.terms) / self.rhoc

    def b_second(self, t):
        """d2B/dT2 in m3/(mol*K2): d2/dT2 tau^e = e (e + 1) tau^e / T^2."""
        return sum(n * e * (e + 1) * (self.tc / t) ** e for n, e in self.terms) / self.rhoc / t**2

    def cp_residual(self, t, p):
        """cp - cp_ig in J/(mol*K), to first order in pressure."""
        return -t * p * self.b_second(t)


def read_virial(path=VIRIAL_TSV):
    """The published B(T) fits of data/virial.tsv by component name."""
    with open(path, newline="", encoding="utf-8") as f:
        lines = [line for line in f if line.strip() and not line.startswith("#")]
    return {row["name"]: EosVirial(row) for row in csv.DictReader(lines, delimiter="\t")}


def figure_virial(name, row, fits=None):
    """The B(T) that the shipped figures of the vapor use: the published fit
    where virial.tsv gives it the role "figure", else Tsonopoulos."""
    fits = read_virial() if fits is None else fits
    if name in fits and fits[name].role == "figure":
        return fits[name]
    return Virial(row)


def density(p, t, mw, b):
    """kg/m3 from pressure (Pa), temperature (K), g/mol and B (m3/mol)."""
    z = 1 + b * p / (R * t)
    return p * mw / 1000 / (z * R * t)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    name, t, p, cp_ig = argv[1], float(argv[2]), float(argv[3]), float(argv[4])
    row = read_components()[name]
    mw = formula_weight(row["formula"])
    virial = figure_virial(name, row)
    b = virial.b_of(t)
    residual = virial.cp_residual(t, p)
    print(f"{name} at {t} K, {p} Pa: M = {mw:.4f} g/mol, B from "
          f"{virial.source if isinstance(virial, EosVirial) else 'Tsonopoulos'}")
    print(f"  B = {b * 1e6:.1f} cm3/mol, Z = {1 + b * p / (R * t):.5f}")
    print(f"  density = {density(p, t, mw, b):.5g} kg/m3")
    print(f"  cp - cp_ig = {residual:.4f} J/(mol*K)")
    print(f"  cp = {(cp_ig + residual) / mw:.5g} kJ/(kg*K)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""The real-gas terms of the shipped vapor figures and of their check: each
second derivative of B against B itself (data/realgas.py's Tsonopoulos and
equation-of-state B(T), the check's Abbott B), the published B(T) fits of
data/virial.tsv against the measured B typed beside the figures, and the
propane state at 300 K, 1 atm."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "data")
sys.path.insert(0, DATA)
sys.path.insert(0, HERE)
import realgas  # noqa: E402
import reference_check  # noqa: E402


def second_difference(b_of, t):
    h = 1e-2 * t
    return (b_of(t + h) - 2 * b_of(t) + b_of(t - h)) / h**2


class RealGasTest(unittest.TestCase):
    def test_second_derivatives_match_b(self):
        rows = [r for r in realgas.read_components().values() if r["tc_K"]]
        self.assertTrue(rows)
        polar = dict(rows[0], tsonopoulos_a="-0.02", tsonopoulos_b="0.01")
        fits = realgas.read_virial()
        self.assertTrue(fits)
        curves = [(r["name"] + " Tsonopoulos", realgas.Virial(r).b_of, realgas.Virial(r).b_second) for r in rows]
        curves.append(("polar Tsonopoulos", realgas.Virial(polar).b_of, realgas.Virial(polar).b_second))
        curves += [(name + " " + fit.source, fit.b_of, fit.b_second) for name, fit in fits.items()]
        curves += [(r["name"] + " Abbott", lambda t, r=r: reference_check.abbott_b(r, t)[0],
                    lambda t, r=r: reference_check.abbott_b(r, t)[1]) for r in rows]
        for name, b_of, b_second in curves:
            for t in (200.0, 300.0, 450.0):
                with self.subTest(curve=name, t=t):
                    self.assertAlmostEqual(b_second(t) / second_difference(b_of, t), 1.0, delta=1e-3)

    def test_published_fits_agree_with_the_measured_b(self):
        """Each equation of state's B at the set's temperature lies within a
        few per cent of the measured B typed beside its figures (DMWW): a
        mistyped coefficient moves it much further."""
        sources = [os.path.join(DATA, "defprop", f) for f in os.listdir(os.path.join(DATA, "defprop"))]
        objects = reference_check.read_defprop(sorted(sources))
        for name, fit in realgas.read_virial().items():
            slot = reference_check.resolved_slot(objects, f"{name} - Default", "VAPOR MASS DENSITY")
            measured = slot["notes"]["virial-B"]
            b = reference_check.figure_in_units(measured, 1)
            t = float(measured.rsplit(",", 1)[1].split()[0])
            with self.subTest(component=name):
                share = 0.07 if len(fit.terms) == 6 else 0.04
                self.assertLess(abs(fit.b_of(t) - b), share * abs(b) + 1e-6, f"{fit.b_of(t) * 1e6:.1f} against {measured}")

    def test_propane_at_300_k_and_1_atm(self):
        row = realgas.read_components()["PROPANE"]
        virial = realgas.Virial(row)
        b = virial.b_of(300.0)
        self.assertAlmostEqual(b * 1e6, -390, delta=10)  # cm3/mol, near the measured -382
        mw = realgas.formula_weight(row["formula"])
        self.assertAlmostEqual(mw, 44.097, places=3)
        self.assertAlmostEqual(realgas.density(101325, 300.0, mw, b), 1.820, delta=0.002)
        # The real-gas term raises cp by about 1 J/(mol*K), 1.3 %.
        self.assertAlmostEqual(virial.cp_residual(300.0, 101325), 0.99, delta=0.05)


if __name__ == "__main__":
    unittest.main()

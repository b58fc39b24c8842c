#!/usr/bin/python3
"""The real-gas term of the shipped vapor figures (data/realgas.py): its
second derivative of B, which nothing else recomputes (the reference check
adds the same term on both sides), and the propane state at 300 K, 1 atm."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data"))
import realgas  # noqa: E402


class RealGasTest(unittest.TestCase):
    def test_second_derivative_matches_b(self):
        rows = [r for r in realgas.read_components().values() if r["tc_K"]]
        self.assertTrue(rows)
        polar = dict(rows[0], tsonopoulos_a="-0.02", tsonopoulos_b="0.01")
        for row in rows + [polar]:
            virial = realgas.Virial(row)
            for t in (200.0, 300.0, 450.0):
                h = 1e-2 * t
                numeric = (virial.b_of(t + h) - 2 * virial.b_of(t) + virial.b_of(t - h)) / h**2
                with self.subTest(component=row["name"], t=t):
                    self.assertAlmostEqual(virial.b_second(t) / numeric, 1.0, delta=1e-3)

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

#!/usr/bin/python3
"""Makes the README's screenshots of the datasheet (docs/datasheet.png,
docs/datasheet-narrow.png, docs/side-by-side.png and docs/provenance.png)
from a real run: tolvik-host serve on a copy of
the sample stream, headless Chromium driven by Selenium as a person would
(Debian's chromium, chromium-driver and python3-selenium; the system
/usr/bin/python3).

The grid after picking WATER and converting the liquid density into kg/m3,
a refused value beside its cell, a description changed on the command line
meanwhile, marked, a solid flow stored in t/h (the host's note on the mixed
units beside the total, and in the status bar), and a temperature typed and
not stored yet. Then, on a fresh folder: a second stream made in the page
from the sample as its template, its temperature and pressure pasted from a
spreadsheet's two columns, the two side by side; and where the liquid
density came from, after WATER and its conversion into kg/m3.

Usage: scripts/datasheet_screenshots.py [BUILD_DIR] (default build/)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
HOST = os.path.join(BUILD, "driver", "tolvik-host")
SAMPLE = os.path.join(ROOT, "data", "streams", "sample-stream.json")
sys.argv[1:] = [HOST, SAMPLE, os.path.join(ROOT, "docs")]
sys.path.insert(0, os.path.join(ROOT, "tests", "serve"))
import datasheet_browser_test as sheet  # noqa: E402  (the browser and the person's acts of the tests)
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402


def water_in_kg_m3(case):
    """The sample served, WATER picked and the liquid density converted into kg/m3."""
    case.serve()
    case.type_value("PRIMARY FLUID COMPONENT", "WATER")
    case.wait_saved()
    case.type_value("LIQUID MASS DENSITY", "kg/m3", "units")
    case.wait_saved()


class Screenshots(sheet.DatasheetTest):
    def runTest(self):
        water_in_kg_m3(self)
        self.type_value("VAPOR MASS FLOW", "12,5")
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, 'tr[data-slot="VAPOR MASS FLOW"] .refusal'))
        run = self.command_line("set", os.path.join(self.folder, sheet.STREAM), "DESCRIPTION", "Feed to the flash drum, revised")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.wait_for(lambda: self.shown("DESCRIPTION")[0].endswith("revised"))
        self.type_value("SOLID MASS FLOW", "0.5", enter=False)
        self.keys(Keys.TAB, Keys.CONTROL, "a")
        self.keys("t/h", Keys.ENTER)
        self.wait_saved()
        self.type_value("TEMPERATURE", "85", enter=False)
        self.browser.set_window_size(1200, 1150)
        time.sleep(0.3)
        self.screenshot("datasheet.png")
        self.browser.set_window_size(390, 844)
        self.field("PRESSURE").click()
        self.keys(Keys.ESCAPE)  # the tooltip of where the value came from, dismissed
        time.sleep(0.3)
        self.screenshot("datasheet-narrow.png")


class StreamToolsScreenshots(sheet.DatasheetTest):
    def runTest(self):
        water_in_kg_m3(self)
        self.name_new("feed-2.json")
        self.tool("New from this")
        self.wait_for(lambda: "(feed-2.json)" in self.title())
        self.paste_into("TEMPERATURE", "40\tC\r\n2.5\tbar\r\n")
        self.wait_for(lambda: self.status().startswith("Pasted 2 rows"))
        self.tool("Side by side")
        self.wait_for(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#compare-table thead th")) == 3)
        self.browser.set_window_size(1200, 1000)
        time.sleep(0.3)
        self.screenshot("side-by-side.png")
        self.browser.find_element(By.XPATH, '//*[@id="compare-table"]//button[text()="S-101"]').click()
        self.wait_for(lambda: "(sample-stream.json)" in self.title())
        self.field("LIQUID MASS DENSITY").click()
        self.wait_for(lambda: self.tooltip().startswith("Defaulted"))
        time.sleep(0.3)
        self.screenshot("provenance.png")


if __name__ == "__main__":
    import unittest
    result = unittest.TextTestRunner(verbosity=1).run(unittest.TestSuite([Screenshots(), StreamToolsScreenshots()]))
    sys.exit(0 if result.wasSuccessful() else 1)

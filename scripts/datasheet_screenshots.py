#!/usr/bin/python3
"""Makes the README's screenshots of the datasheet (docs/datasheet.png and
docs/datasheet-narrow.png) from a real run: tolvik-host serve on a copy of
the sample stream, headless Chromium driven by Selenium as a person would
(Debian's chromium, chromium-driver and python3-selenium; the system
/usr/bin/python3).

The grid after picking WATER and converting the liquid density into kg/m3,
a refused value beside its cell, a description changed on the command line
meanwhile, marked, a solid flow stored in t/h (the host's note on the mixed
units beside the total, and in the status bar), and a temperature typed and
not stored yet.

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


class Screenshots(sheet.DatasheetTest):
    def runTest(self):
        self.serve()
        self.type_value("PRIMARY FLUID COMPONENT", "WATER")
        self.wait_saved()
        self.type_value("LIQUID MASS DENSITY", "kg/m3", "units")
        self.wait_saved()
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
        time.sleep(0.3)
        self.screenshot("datasheet-narrow.png")


if __name__ == "__main__":
    import unittest
    result = unittest.TextTestRunner(verbosity=1).run(unittest.TestSuite([Screenshots()]))
    sys.exit(0 if result.wasSuccessful() else 1)

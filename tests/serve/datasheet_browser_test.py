#!/usr/bin/python3
"""The datasheet of `tolvik-host serve` in a real browser: headless Chromium
driven by Selenium, acting only through user events (clicks, typing, keys)
and reading what the page shows. Each case runs on a fresh folder holding a
copy of the sample stream, with its own server.

Usage: datasheet_browser_test.py TOLVIK_HOST SAMPLE_STREAM OUTPUT_DIR
The last screenshot of the datasheet is kept in OUTPUT_DIR.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

HOST, SAMPLE, OUTPUT = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
del sys.argv[1:4]

BASE_QUESTION = ("It is not recommended to change the base stream slot.  "
                 "Do you wish to continue with this change?")
BALANCE_WARNING = ("Warning!  The total mass flow value specified is not in mass balance with the "
                   "values given for the Liquid, Solid, and Vapor Mass Flows.")
STREAM = "sample-stream.json"


class Server:
    """tolvik-host serve on a folder, with the address it printed."""

    def __init__(self, folder, *options):
        self.proc = subprocess.Popen([HOST, "serve", folder, "--port", "0", *options],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.url = None
        deadline = time.time() + 20
        while time.time() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            if line.startswith("open "):
                self.url = line.split(" ", 1)[1].strip()
                break
        if not self.url:
            self.proc.kill()
            message = self.proc.stderr.read()
            self.proc.wait()
            raise RuntimeError("tolvik-host serve printed no address: " + message)

    def peak_kib(self):
        """The server's peak resident memory, from /proc (tolvik-host runs the server in its own process)."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return -1

    def api(self, path):
        """The status of a GET of the API with the key."""
        origin, key = self.url.split("/?key=")
        request = urllib.request.Request(origin + path, headers={"X-Tolvik-Key": key})
        with urllib.request.urlopen(request, timeout=20) as answer:
            return answer.status

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


def new_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1200,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    profile = tempfile.mkdtemp(prefix="tolvik-chromium-")
    options.add_argument("--user-data-dir=" + profile)
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    return browser, profile


class DatasheetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser, cls.profile = new_browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tolvik-sheet-")
        shutil.copy(SAMPLE, os.path.join(self.folder, STREAM))
        self.server = None

    def tearDown(self):
        if self.server:
            self.assertEqual(self.server.stop(), 0)
        shutil.rmtree(self.folder, ignore_errors=True)

    # --- acting as a person ---

    def serve(self, *options, stream=STREAM, slot="TEMPERATURE"):
        self.server = Server(self.folder, *options)
        self.browser.get(self.server.url + "#" + stream)
        self.wait_for(lambda: self.cell(slot))

    def wait_for(self, condition, timeout=15):
        return WebDriverWait(self.browser, timeout).until(lambda _: condition())

    def row(self, slot):
        return self.browser.find_element(By.CSS_SELECTOR, f'tr[data-slot="{slot}"]')

    def cell(self, slot):
        rows = self.browser.find_elements(By.CSS_SELECTOR, f'tr[data-slot="{slot}"]')
        return rows[0] if rows else None

    def shown(self, slot):
        """What the row shows: value, units, tag and location marker text."""
        r = self.row(slot)
        return (r.find_element(By.CSS_SELECTOR, 'input[data-field="value"]').get_property("value"),
                r.find_element(By.CSS_SELECTOR, 'input[data-field="units"]').get_property("value"),
                r.find_element(By.CSS_SELECTOR, "td.tag").text,
                r.find_element(By.CSS_SELECTOR, "td.location .loc").text)

    def marker_class(self, slot):
        return self.row(slot).find_element(By.CSS_SELECTOR, "td.location .loc").get_dom_attribute("class")

    def type_value(self, slot, value, field_name="value"):
        field = self.row(slot).find_element(By.CSS_SELECTOR, f'input[data-field="{field_name}"]')
        field.click()
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACK_SPACE, value, Keys.ENTER)

    def press_enter(self, slot, field_name="value"):
        field = self.row(slot).find_element(By.CSS_SELECTOR, f'input[data-field="{field_name}"]')
        field.click()
        field.send_keys(Keys.ENTER)

    def stored(self, slot, stream=STREAM):
        """The value text that the file holds for slot."""
        with open(os.path.join(self.folder, stream), encoding="utf-8") as f:
            return next(s["value"] for s in json.load(f)["slots"] if s["name"] == slot)

    def dialog(self, timeout=15):
        """The open dialog: its text and its buttons."""
        box = self.browser.find_element(By.ID, "box")
        self.wait_for(lambda: box.get_dom_attribute("open") is not None, timeout)
        text = self.browser.find_element(By.ID, "box-text").text
        buttons = [b.text for b in box.find_elements(By.CSS_SELECTOR, "#box-buttons button")]
        return text, buttons

    def press(self, label):
        for b in self.browser.find_elements(By.CSS_SELECTOR, "#box-buttons button"):
            if b.text == label:
                b.click()
                return
        self.fail("no button " + label)

    def dialog_closed(self):
        box = self.browser.find_element(By.ID, "box")
        self.wait_for(lambda: box.get_dom_attribute("open") is None)

    def status(self):
        return self.browser.find_element(By.ID, "status").text

    def wait_saved(self):
        self.wait_for(lambda: self.status().startswith("Saved "))

    def outcome_line(self):
        return self.browser.find_element(By.ID, "outcome-line").text

    def command_line(self, *args):
        return subprocess.run([HOST, *args], capture_output=True, text=True, timeout=60)

    def screenshot(self):
        if OUTPUT:
            os.makedirs(OUTPUT, exist_ok=True)
            self.browser.save_screenshot(os.path.join(OUTPUT, "datasheet.png"))

    # --- the cases ---

    def test_page_lists_the_streams_and_shows_the_datasheet(self):
        self.serve()
        nav = self.browser.find_element(By.ID, "streams").text
        self.assertIn("S-101", nav)
        self.assertIn(STREAM, nav)
        self.assertEqual(self.shown("TEMPERATURE"), ("", "F", "0", "none"))
        legend = self.browser.find_element(By.CSS_SELECTOR, ".legend").text
        for entry in ("2000 user", "2001 computed", "2005 cleared", "2006 defaulted", "other"):
            self.assertIn(entry, legend)
        # Without the key, nothing but a page saying so.
        self.browser.get(self.server.url.split("?")[0])
        self.assertIn("Open the address that tolvik-host printed", self.browser.find_element(By.TAG_NAME, "h1").text)
        self.assertFalse(self.browser.find_elements(By.ID, "datasheet"))

    def test_water_fills_the_defaults_converted_and_marked_defaulted(self):
        self.serve()
        # The same edit on the command line, on a copy, is what the page must show.
        copy = os.path.join(self.folder, "expected.json.copy")
        shutil.copy(os.path.join(self.folder, STREAM), copy)
        expected = json.loads(self.command_line("--json", "set", copy, "PRIMARY FLUID COMPONENT", "WATER").stdout)

        self.type_value("PRIMARY FLUID COMPONENT", "WATER")
        self.wait_saved()
        self.assertIn("PFCUpdate returned 1", self.outcome_line())
        for change in expected["changes"]:
            value, _, units = change["after"]["value"].partition("\n")
            slot = change["slot"]
            self.assertEqual(self.shown(slot)[:2], (value, units.strip()), slot)
            self.assertIn("changed", self.row(slot).get_dom_attribute("class"), slot)
            marker = "loc-computed" if change["after"]["facets"] == "Loc=2001" else "loc-defaulted"
            self.assertIn(marker, self.marker_class(slot), slot)
        self.assertEqual(self.shown("TEMPERATURE"), ("77", "F", "0", "2006 defaulted"))
        self.assertIn("was (empty) F, now 77 F", self.row("TEMPERATURE").text)
        self.assertIn("loc-user", self.marker_class("PRIMARY FLUID COMPONENT"))
        self.screenshot()

    def test_phase_flow_recomputes_the_total(self):
        self.serve()
        self.type_value("LIQUID MASS FLOW", "250")
        self.wait_saved()
        self.type_value("VAPOR MASS FLOW", "50")
        self.wait_saved()
        self.assertIn("VapMassFlowUpdate returned 1", self.outcome_line())
        self.assertEqual(self.shown("TOTAL MASS FLOW"), ("300.000000", "lb/h", "2001", "2001 computed"))
        self.assertEqual(self.shown("VAPOR MASS FLOW"), ("50", "lb/h", "0", "2000 user"))

    def test_base_stream_asks_and_yes_adds_the_dollar_and_no_does_not(self):
        self.serve()
        for value, answer, stored in (("S-7", "Yes", "$S-7"), ("S-8", "No", "S-8")):
            self.type_value("BASE STREAM", value)
            text, buttons = self.dialog()
            self.assertEqual(text, BASE_QUESTION)
            self.assertEqual(buttons, ["Yes", "No"])
            self.press(answer)
            self.dialog_closed()
            self.wait_saved()
            self.assertEqual(self.shown("BASE STREAM")[0], stored)
            self.assertIn(f"answered {answer}", self.browser.find_element(By.ID, "outcome").text)
        with open(os.path.join(self.folder, STREAM)) as f:
            self.assertEqual(json.load(f)["slots"][0]["value"], "S-8")

    def test_total_out_of_balance_warns_and_is_acknowledged(self):
        self.serve()
        self.type_value("LIQUID MASS FLOW", "100")
        self.wait_saved()
        self.type_value("TOTAL MASS FLOW", "999")
        text, buttons = self.dialog()
        self.assertEqual(text, BALANCE_WARNING)
        self.assertEqual(buttons, ["OK"])
        self.browser.switch_to.active_element.send_keys(Keys.ENTER)  # the focused OK button
        self.dialog_closed()
        self.wait_saved()
        self.assertIn("TotMassFlowUpdate returned 0", self.outcome_line())
        self.assertEqual(self.shown("TOTAL MASS FLOW")[:2], ("999", "lb/h"))

    def test_a_command_line_edit_since_loading_is_a_conflict(self):
        self.serve()
        path = os.path.join(self.folder, STREAM)
        run = self.command_line("set", path, "DESCRIPTION", "changed on the command line")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.type_value("TEMPERATURE", "30")
        self.wait_for(lambda: "changed since the page loaded it" in self.status())
        # The page now shows the file as it is; the page's edit was not stored.
        self.assertEqual(self.shown("DESCRIPTION")[0], "changed on the command line")
        self.assertEqual(self.shown("TEMPERATURE")[0], "")
        with open(path) as f:
            self.assertEqual(json.load(f)["slots"][3]["value"], "\nF")
        # Now that it shows the current version, the edit goes through.
        self.type_value("TEMPERATURE", "30")
        self.wait_saved()
        self.assertEqual(self.shown("TEMPERATURE"), ("30", "F", "0", "2000 user"))

    def test_an_unanswered_box_is_answered_no(self):
        self.serve("--box-timeout", "2")
        self.type_value("BASE STREAM", "S-9")
        text, _ = self.dialog()
        self.assertEqual(text, BASE_QUESTION)
        self.dialog_closed()  # the server answered it
        self.wait_for(lambda: "answered No for you" in self.status())
        self.assertIn("nobody answered in time", self.status())
        self.assertEqual(self.shown("BASE STREAM")[0], "S-9")

    def test_a_page_that_reloads_while_its_question_waits_says_it_was_answered_no(self):
        self.serve()
        self.type_value("BASE STREAM", "S-10")
        self.dialog()
        # The key has left the address bar for the tab's sessionStorage.
        self.assertNotIn("key=", self.browser.current_url)
        self.assertEqual(self.browser.execute_script('return sessionStorage.getItem("tolvik-key")'),
                         self.server.url.split("key=")[1])
        self.browser.refresh()  # the person reloads the page; the question was never answered
        self.wait_for(lambda: "answered No for you" in self.status())
        self.assertNotIn("key=", self.browser.current_url)
        self.assertIn("the page that made the edit had gone (this happened while the page was away)", self.status())
        self.assertEqual(self.shown("BASE STREAM")[0], "S-10")

    def test_stored_text_is_shown_inert_and_an_unchanged_field_stores_nothing_of_its_escapes(self):
        # A stored value that reorders what follows it, and format characters
        # in a slot name, a stream name and a file name.
        with open(SAMPLE, encoding="utf-8") as f:
            stream = json.load(f)
        stream["stream"] = "S-\u200b101"
        stream["slots"].append({"name": "NOTE\u00ad", "value": "\u202e0.01\nlb/h", "tag": 0, "facets": ""})
        name = "bidi\u2066.json"
        with open(os.path.join(self.folder, name), "w", encoding="utf-8") as f:
            json.dump(stream, f)
        self.serve(stream=name, slot="NOTE\u00ad")
        # Shown as the command line shows it: the controls as escapes, none acting.
        self.assertEqual(self.shown("NOTE\u00ad")[:2], ("\\u202E0.01", "lb/h"))
        self.assertEqual(self.row("NOTE\u00ad").find_element(By.CSS_SELECTOR, "td.name").text, "NOTE\\u00AD")
        self.assertEqual(self.browser.find_element(By.ID, "title").text, "Stream S-\\u200B101 (bidi\\u2066.json)")
        nav = self.browser.find_element(By.ID, "streams").text
        self.assertIn("S-\\u200B101", nav)
        self.assertIn("bidi\\u2066.json", nav)
        run = self.command_line("show", os.path.join(self.folder, name))
        self.assertIn("\\u202E0.01", run.stdout)
        for shown in (nav, self.browser.find_element(By.ID, "sheet").text):
            for c in ("\u202e", "\u200b", "\u00ad", "\u2066"):
                self.assertNotIn(c, shown)
        # Enter on the value as shown keeps the stored value; so does a change of the units alone.
        self.press_enter("NOTE\u00ad")
        self.wait_saved()
        self.assertEqual(self.stored("NOTE\u00ad", name), "\u202e0.01\nlb/h")
        self.type_value("NOTE\u00ad", "kg/h", "units")
        self.wait_saved()
        self.assertEqual(self.stored("NOTE\u00ad", name), "\u202e0.01\nkg/h")
        # What is typed is stored as typed, escapes and all.
        self.type_value("NOTE\u00ad", "\\u202E1")
        self.wait_saved()
        self.assertEqual(self.stored("NOTE\u00ad", name), "\\u202E1\nkg/h")

    def test_a_no_cors_post_from_another_local_origin_cannot_fill_the_server(self):
        self.serve()
        origin = self.server.url.split("/?key=")[0]
        page = ("<!DOCTYPE html><title>waiting</title><script>"
                "const body = 'x'.repeat(128 << 20); let left = 2;"
                "const done = () => { if (--left === 0) document.title = 'sent'; };"
                f"for (const path of ['/', '/api/streams/{STREAM}/edit'])"
                f"  fetch('{origin}' + path, {{method: 'POST', mode: 'no-cors', body}}).then(done, done);"
                "</script>").encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        before = self.server.peak_kib()
        with open(os.path.join(self.folder, STREAM), "rb") as f:
            stored = f.read()
        try:
            self.browser.get(f"http://127.0.0.1:{other.server_address[1]}/")
            self.wait_for(lambda: self.browser.title == "sent", timeout=120)
        finally:
            other.shutdown()
            other.server_close()
        self.assertLess(self.server.peak_kib() - before, 16 * 1024)
        self.assertEqual(self.server.api("/api/streams"), 200)
        with open(os.path.join(self.folder, STREAM), "rb") as f:
            self.assertEqual(f.read(), stored)

    def test_escape_puts_the_cell_back_and_narrow_window_keeps_the_cells(self):
        self.serve()
        field = self.row("DESCRIPTION").find_element(By.CSS_SELECTOR, 'input[data-field="value"]')
        field.click()
        field.send_keys(" more", Keys.ESCAPE)
        self.assertEqual(field.get_property("value"), "Feed to the flash drum")
        self.browser.set_window_size(420, 900)
        try:
            self.type_value("LIQUID MASS FLOW", "5")
            self.wait_saved()
            self.assertEqual(self.shown("TOTAL MASS FLOW")[0], "5.000000")
        finally:
            self.browser.set_window_size(1200, 1000)


if __name__ == "__main__":
    if not HOST:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    unittest.main(verbosity=2)

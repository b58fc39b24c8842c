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
from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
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
PFC = "PRIMARY FLUID COMPONENT"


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
        return WebDriverWait(self.browser, timeout, ignored_exceptions=[StaleElementReferenceException]).until(
            lambda _: condition())

    @staticmethod
    def settled(read):
        """read(), again should a redraw (the page's own or another writer's) replace its row meanwhile."""
        for _ in range(20):
            try:
                return read()
            except StaleElementReferenceException:
                time.sleep(0.05)
        return read()

    def row(self, slot):
        return self.browser.find_element(By.CSS_SELECTOR, f'tr[data-slot="{slot}"]')

    def cell(self, slot):
        rows = self.browser.find_elements(By.CSS_SELECTOR, f'tr[data-slot="{slot}"]')
        return rows[0] if rows else None

    def shown(self, slot):
        """What the row shows: value, units, tag (its column hidden unless asked for) and location marker text."""
        def read():
            r = self.row(slot)
            return (r.find_element(By.CSS_SELECTOR, 'input[data-field="value"]').get_property("value"),
                    r.find_element(By.CSS_SELECTOR, 'input[data-field="units"]').get_property("value"),
                    r.find_element(By.CSS_SELECTOR, "td.tag").get_property("textContent"),
                    r.find_element(By.CSS_SELECTOR, "td.location .loc").get_property("textContent"))
        return self.settled(read)

    def field(self, slot, field_name="value"):
        return self.row(slot).find_element(By.CSS_SELECTOR, f'input[data-field="{field_name}"]')

    def stored_text(self, slot):
        """The stored value text that the value cell's tooltip shows whole."""
        return self.settled(lambda: self.field(slot).get_dom_attribute("title"))

    def focused(self):
        """The aria-label of the element with the focus."""
        return self.settled(lambda: self.browser.switch_to.active_element.get_dom_attribute("aria-label"))

    def keys(self, *keys):
        self.settled(lambda: self.browser.switch_to.active_element.send_keys(*keys))

    def file_bytes(self, stream=STREAM):
        with open(os.path.join(self.folder, stream), "rb") as f:
            return f.read()

    def row_class(self, slot):
        return self.settled(lambda: self.row(slot).get_dom_attribute("class"))

    def row_text(self, slot):
        return self.settled(lambda: self.row(slot).text)

    def marker_class(self, slot):
        return self.settled(lambda: self.row(slot).find_element(By.CSS_SELECTOR, "td.location .loc").get_dom_attribute("class"))

    def type_value(self, slot, value, field_name="value", enter=True):
        self.settled(lambda: self.field(slot, field_name).click())
        # Into the focused cell, which a redraw (of the row just left, stored) replaces with the focus kept.
        self.keys(Keys.CONTROL, "a")
        self.keys(Keys.BACK_SPACE, value, *([Keys.ENTER] if enter else []))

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

    def screenshot(self, name="datasheet.png"):
        if OUTPUT:
            os.makedirs(OUTPUT, exist_ok=True)
            self.browser.save_screenshot(os.path.join(OUTPUT, name))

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
            self.assertEqual(self.stored_text(slot), value, slot)
            shown, shown_units = self.shown(slot)[:2]
            self.assertEqual(shown_units, units.strip(), slot)
            if value:  # to six significant digits, trailing zeros dropped
                self.assertAlmostEqual(float(shown), float(value), delta=abs(float(value)) * 5e-6, msg=slot)
                self.assertLessEqual(len(shown.lstrip("-0.").split("e")[0].replace(".", "")), 6, slot)
            self.assertIn("changed", self.row_class(slot), slot)
            marker = "loc-computed" if change["after"]["facets"] == "Loc=2001" else "loc-defaulted"
            self.assertIn(marker, self.marker_class(slot), slot)
        self.assertEqual(self.shown("TEMPERATURE"), ("77", "F", "0", "2006 defaulted"))
        self.assertIn("was (empty) F, now 77 F", self.row_text("TEMPERATURE"))
        self.assertIn("loc-user", self.marker_class("PRIMARY FLUID COMPONENT"))
        self.screenshot()

    def test_phase_flow_recomputes_the_total(self):
        self.serve()
        self.type_value("LIQUID MASS FLOW", "250")
        self.wait_saved()
        self.type_value("VAPOR MASS FLOW", "50")
        self.wait_saved()
        self.assertIn("VapMassFlowUpdate returned 1", self.outcome_line())
        self.assertEqual(self.shown("TOTAL MASS FLOW"), ("300", "lb/h", "2001", "2001 computed"))
        self.assertEqual(self.stored_text("TOTAL MASS FLOW"), "300.000000")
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
        # The warning stays beside its slot through redraws, until the stream's next edit.
        warning = (By.CSS_SELECTOR, 'tr[data-slot="TOTAL MASS FLOW"] .host-note.box')
        self.assertEqual(self.settled(lambda: self.browser.find_element(*warning).text),
                         "[OK] " + BALANCE_WARNING + " \u2014 answered OK")
        self.browser.find_element(By.ID, "digits").send_keys(Keys.BACK_SPACE, "4", Keys.TAB)
        self.assertTrue(self.browser.find_elements(*warning))
        self.type_value("DESCRIPTION", "next edit")
        self.wait_saved()
        self.assertFalse(self.browser.find_elements(*warning))

    def test_a_command_line_edit_appears_without_reload_with_its_slot_marked(self):
        self.serve()
        loaded = self.browser.execute_script("return performance.timeOrigin")
        path = os.path.join(self.folder, STREAM)
        run = self.command_line("set", path, "DESCRIPTION", "changed on the command line")
        self.assertEqual(run.returncode, 0, run.stderr)
        started = time.time()
        self.wait_for(lambda: self.shown("DESCRIPTION")[0] == "changed on the command line", timeout=5)
        self.assertLess(time.time() - started, 1.5)
        self.assertEqual(self.browser.execute_script("return performance.timeOrigin"), loaded)  # no reload
        self.assertIn("elsewhere", self.row_class("DESCRIPTION"))
        self.assertIn("changed on disk: was Feed to the flash drum, now changed on the command line",
                      self.row_text("DESCRIPTION"))
        self.assertNotIn("elsewhere", self.row_class("TEMPERATURE"))
        self.assertIn("1 slot changed, marked", self.status())
        # An edit now goes through on the version shown.
        self.type_value("TEMPERATURE", "30")
        self.wait_saved()
        self.assertEqual(self.shown("TEMPERATURE"), ("30", "F", "0", "2000 user"))

    def test_a_conflict_keeps_the_typed_value_and_applies_it_on_one_click(self):
        self.serve()
        field = self.field("TEMPERATURE")
        field.click()
        field.send_keys("30")
        path = os.path.join(self.folder, STREAM)
        run = self.command_line("set", path, "TEMPERATURE", "40")
        self.assertEqual(run.returncode, 0, run.stderr)
        offer = (By.CSS_SELECTOR, 'tr[data-slot="TEMPERATURE"] .offer button')
        self.wait_for(lambda: self.browser.find_elements(*offer))
        self.assertEqual(self.shown("TEMPERATURE")[0], "30")  # the typed text, kept
        self.assertEqual(self.focused(), "TEMPERATURE value")
        self.assertIn("now 40 F", self.row_text("TEMPERATURE"))
        # Leaving the row does not store over the other writer's value ...
        self.keys(Keys.TAB, Keys.TAB)
        time.sleep(0.5)
        self.assertEqual(self.stored("TEMPERATURE"), "40\nF")
        # ... one click does, on the current version.
        button = self.browser.find_element(*offer)
        self.assertEqual(button.text, "Store 30 F on the current version")
        button.click()
        self.wait_saved()
        self.assertEqual(self.stored("TEMPERATURE"), "30\nF")
        self.assertEqual(self.shown("TEMPERATURE"), ("30", "F", "0", "2000 user"))
        self.assertFalse(self.browser.find_elements(*offer))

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
        # Enter on the value as shown stores nothing; a change of the units alone keeps the value.
        before = self.file_bytes(name)
        self.press_enter("NOTE\u00ad")
        time.sleep(0.5)
        self.assertEqual(self.file_bytes(name), before)
        self.assertFalse(self.browser.find_element(By.ID, "outcome").is_displayed())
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

    def test_escape_puts_the_cell_back(self):
        self.serve()
        field = self.field("DESCRIPTION")
        field.click()
        field.send_keys(" more")
        self.assertIn("draft", self.row_class("DESCRIPTION"))
        self.assertIn("not stored", self.row_text("DESCRIPTION"))
        field.send_keys(Keys.ESCAPE)
        self.assertEqual(self.field("DESCRIPTION").get_property("value"), "Feed to the flash drum")
        self.assertNotIn("draft", self.row_class("DESCRIPTION"))

    # --- the grid ---

    def test_a_changed_cell_commits_on_tab_and_on_leaving_and_an_unchanged_one_commits_nothing(self):
        self.serve()
        before = self.file_bytes()
        # Passing through cells without changing them stores nothing.
        self.field("BASE STREAM").click()
        self.keys(Keys.TAB, Keys.TAB, Keys.TAB, Keys.ENTER, Keys.ARROW_DOWN)
        self.browser.find_element(By.ID, "title").click()
        time.sleep(0.5)
        self.assertEqual(self.file_bytes(), before)
        self.assertFalse(self.browser.find_element(By.ID, "outcome").is_displayed())
        # Tab to the units keeps the slot's edit open, marked; Tab out of the row stores it.
        self.type_value("LIQUID MASS FLOW", "250", enter=False)
        self.keys(Keys.TAB)
        self.assertEqual(self.focused(), "LIQUID MASS FLOW units")
        self.assertIn("draft", self.row_class("LIQUID MASS FLOW"))
        self.keys(Keys.TAB)
        self.wait_saved()
        self.assertEqual(self.stored("LIQUID MASS FLOW"), "250\nlb/h")
        self.assertEqual(self.focused(), "VAPOR MASS FLOW value")
        # The focus moving to another part of the page stores it too.
        self.type_value("DESCRIPTION", "left by a click", enter=False)
        self.browser.find_element(By.ID, "title").click()
        self.wait_for(lambda: self.stored("DESCRIPTION") == "left by a click")
        # The window losing the focus stores nothing, and the text stays.
        self.type_value("TEMPERATURE", "55", enter=False)
        sheet = self.browser.current_window_handle
        self.browser.switch_to.new_window("tab")  # another tab takes the focus
        self.browser.get("about:blank")
        time.sleep(0.5)
        self.browser.close()
        self.browser.switch_to.window(sheet)
        time.sleep(0.3)
        self.assertEqual(self.stored("TEMPERATURE"), "\nF")
        self.assertEqual(self.shown("TEMPERATURE")[0], "55")
        self.assertIn("draft", self.row_class("TEMPERATURE"))

    def test_picking_another_stream_stores_the_typed_text_and_keeps_a_refused_one(self):
        shutil.copy(SAMPLE, os.path.join(self.folder, "other.json"))
        self.serve(stream="other.json")
        self.type_value("DESCRIPTION", "typed before leaving", enter=False)
        self.type_value("TEMPERATURE", "abc")  # refused: kept in its stream
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, 'tr[data-slot="TEMPERATURE"] .refusal'))
        self.type_value("PRESSURE", "3", enter=False)
        self.browser.find_element(By.CSS_SELECTOR, f'nav button[data-file="{STREAM}"]').click()
        self.wait_for(lambda: "sample-stream.json" in self.browser.find_element(By.ID, "title").text)
        self.assertEqual(self.stored("PRESSURE", "other.json"), "3\npsig")
        self.assertEqual(self.stored("TEMPERATURE", "other.json"), "\nF")
        self.assertEqual(self.shown("TEMPERATURE")[0], "")  # the other stream's draft is its own
        self.browser.find_element(By.CSS_SELECTOR, 'nav button[data-file="other.json"]').click()
        self.wait_for(lambda: self.shown("TEMPERATURE")[0] == "abc")
        self.assertEqual(self.stored("DESCRIPTION", "other.json"), "typed before leaving")

    def test_focus_stays_after_enter_and_a_redraw_and_arrows_move_between_cells(self):
        self.serve()
        self.type_value("TEMPERATURE", "30")  # Enter: stored, and down to the next row
        self.assertEqual(self.focused(), "PRESSURE value")
        self.wait_saved()
        self.assertEqual(self.focused(), "PRESSURE value")  # after the redraw of the saved stream
        self.keys(Keys.ARROW_DOWN)
        self.assertEqual(self.focused(), "TOTAL MASS FLOW value")
        self.keys(Keys.ARROW_RIGHT)
        self.assertEqual(self.focused(), "TOTAL MASS FLOW units")
        self.keys(Keys.ARROW_UP)
        self.assertEqual(self.focused(), "PRESSURE units")
        self.keys(Keys.ARROW_LEFT)
        self.assertEqual(self.focused(), "PRESSURE value")
        # While the text is edited the arrows stay in it; the typed text outlives a redraw by another writer.
        self.keys("12", Keys.ARROW_LEFT)
        self.assertEqual(self.focused(), "PRESSURE value")
        run = self.command_line("set", os.path.join(self.folder, STREAM), "DESCRIPTION", "redrawn")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.wait_for(lambda: self.shown("DESCRIPTION")[0] == "redrawn")
        self.assertEqual(self.focused(), "PRESSURE value")
        self.assertEqual(self.shown("PRESSURE")[0], "12")
        self.keys("3", Keys.ENTER)  # the caret kept its place: 1, 3, 2
        self.wait_saved()
        self.assertEqual(self.stored("PRESSURE"), "132\npsig")

    def test_the_grid_is_one_tab_stop(self):
        self.serve()
        cells = self.browser.find_elements(By.CSS_SELECTOR, "#slots input")
        self.assertEqual([c.get_property("tabIndex") for c in cells].count(0), 1)
        self.field("PRESSURE", "units").click()  # a click edits the text: the arrows move in it
        self.keys(Keys.ESCAPE, Keys.ARROW_DOWN)  # Escape ends that; to TOTAL MASS FLOW units, the grid's stop now
        self.browser.find_element(By.CSS_SELECTOR, "nav button").click()
        self.keys(Keys.TAB)  # to the stream tools' bar, one stop too
        self.assertEqual(self.settled(lambda: self.browser.switch_to.active_element.text), "Undo last edit")
        self.keys(Keys.ARROW_RIGHT)
        self.assertEqual(self.settled(lambda: self.browser.switch_to.active_element.text), "History")
        self.keys(Keys.TAB)
        self.assertEqual(self.focused(), "TOTAL MASS FLOW units")
        # Tab leaves the grid from its last cell, Shift+Tab from its first.
        cells = self.browser.find_elements(By.CSS_SELECTOR, "#slots input")
        self.assertEqual([c.get_property("tabIndex") for c in cells].count(0), 1)
        cells[-1].click()
        self.keys(Keys.TAB)
        self.assertEqual(self.settled(lambda: self.browser.switch_to.active_element.get_dom_attribute("id")), "trace-toggle")
        cells[0].click()
        self.keys(Keys.SHIFT, Keys.TAB)
        self.assertEqual(self.settled(lambda: self.browser.switch_to.active_element.tag_name), "button")

    def test_numbers_show_to_the_significant_digits_set_the_stored_text_whole(self):
        self.serve()
        self.type_value("PRIMARY FLUID COMPONENT", "WATER")
        self.wait_saved()
        self.type_value("LIQUID MASS DENSITY", "kg/m3", "units")  # converted: many digits
        self.wait_saved()
        self.assertEqual(self.stored("LIQUID MASS DENSITY"), "997.053234249\nkg/m3")
        cases = (("LIQUID MASS DENSITY", "997.053234249", "997.053", "997"),
                 ("MOLECULAR WEIGHT", "18.015000", "18.015", "18"),
                 ("LIQUID MASS FLOW", "2200", "2200", "2200"))
        for slot, stored, six, three in cases:
            self.assertEqual((self.stored_text(slot), self.shown(slot)[0]), (stored, six), slot)
        density = self.field("LIQUID MASS DENSITY")
        self.assertEqual(density.value_of_css_property("text-align"), "right")
        self.assertNotEqual(self.field("DESCRIPTION").value_of_css_property("text-align"), "right")
        self.assertFalse(self.browser.find_element(By.CSS_SELECTOR, 'tr[data-slot="TEMPERATURE"] td.tag').is_displayed())
        density.click()  # the stored text whole while the cell has the focus
        self.assertEqual(self.field("LIQUID MASS DENSITY").get_property("value"), "997.053234249")
        before = self.file_bytes()
        self.keys(Keys.ENTER)  # unchanged: nothing stored, whatever the display
        time.sleep(0.5)
        self.assertEqual(self.file_bytes(), before)
        digits = self.browser.find_element(By.ID, "digits")
        digits.click()
        digits.send_keys(Keys.CONTROL, "a")
        digits.send_keys("3", Keys.TAB)
        for slot, stored, six, three in cases:
            self.assertEqual((self.stored_text(slot), self.shown(slot)[0]), (stored, three), slot)
        self.browser.find_element(By.ID, "tags-toggle").click()
        self.browser.refresh()  # kept per browser
        self.wait_for(lambda: self.cell("LIQUID MASS DENSITY"))
        self.assertEqual(self.shown("LIQUID MASS DENSITY")[0], "997")
        self.assertTrue(self.browser.find_element(By.CSS_SELECTOR, 'tr[data-slot="TEMPERATURE"] td.tag').is_displayed())
        self.assertEqual(self.file_bytes(), before)

    def test_units_picked_alone_convert_and_value_with_units_is_stored_as_typed(self):
        self.serve()
        self.type_value("LIQUID MASS FLOW", "500")
        self.wait_saved()
        units = self.field("LIQUID MASS FLOW", "units")
        offered = self.browser.find_elements(By.CSS_SELECTOR, f'datalist#{units.get_dom_attribute("list")} option')
        self.assertEqual([o.get_dom_attribute("value") for o in offered][:4], ["kg/s", "kg/min", "kg/h", "kg/hr"])
        self.type_value("LIQUID MASS FLOW", "kg/h", "units")
        self.wait_saved()
        self.assertIn("Conversion of LIQUID MASS FLOW into kg/h", self.outcome_line())
        for slot, value in (("TOTAL MASS FLOW", "226.796185\nkg/h"), ("LIQUID MASS FLOW", "226.796185\nkg/h"),
                            ("VAPOR MASS FLOW", "\nkg/h")):
            self.assertEqual(self.stored(slot), value, slot)
        self.assertEqual(self.shown("LIQUID MASS FLOW"), ("226.796", "kg/h", "0", "2000 user"))
        # Value and units in one commit: stored as typed.
        self.type_value("VAPOR MASS FLOW", "10", enter=False)
        self.keys(Keys.TAB, Keys.CONTROL, "a")
        self.keys("t/h", Keys.ENTER)
        self.wait_saved()
        self.assertEqual(self.stored("VAPOR MASS FLOW"), "10\nt/h")

    def test_a_refused_edit_is_shown_beside_its_cell_with_the_text_kept(self):
        self.serve()
        before = self.file_bytes()
        self.type_value("TEMPERATURE", "abc")
        refusal = (By.CSS_SELECTOR, 'tr[data-slot="TEMPERATURE"] .refusal')
        self.wait_for(lambda: self.browser.find_elements(*refusal))
        self.assertIn('slot "TEMPERATURE" holds a temperature: "abc" is not a number',
                      self.browser.find_element(*refusal).text)
        self.assertEqual(self.shown("TEMPERATURE")[0], "abc")
        self.assertEqual(self.field("TEMPERATURE").get_dom_attribute("aria-invalid"), "true")
        self.assertEqual(self.file_bytes(), before)
        # A value typed with its units: the edit meant, offered for one click.
        self.type_value("VAPOR MASS FLOW", "1500 kg/h")
        offer = (By.CSS_SELECTOR, 'tr[data-slot="VAPOR MASS FLOW"] .offer button')
        self.wait_for(lambda: self.browser.find_elements(*offer))
        self.assertEqual(self.shown("VAPOR MASS FLOW")[0], "1500 kg/h")
        self.browser.find_element(*offer).click()
        self.wait_saved()
        self.assertEqual(self.stored("VAPOR MASS FLOW"), "1500\nkg/h")
        self.assertEqual(self.shown("TEMPERATURE")[0], "abc")  # still kept, still refused
        self.assertTrue(self.browser.find_elements(*refusal))

    # --- what the host says ---

    def test_notes_beside_their_slots_and_the_status_in_a_bar_that_stays_in_view(self):
        self.serve()
        self.type_value("PRIMARY FLUID COMPONENT", "WATER")
        self.wait_saved()
        self.type_value("PRIMARY FLUID COMPONENT", "PROPAN")
        self.wait_saved()
        self.assertIn("PFCUpdate returned 0", self.outcome_line())
        note = lambda slot: self.settled(lambda: [n.text for n in self.row(slot).find_elements(By.CSS_SELECTOR, ".host-note")])
        [missing] = note("PRIMARY FLUID COMPONENT")
        self.assertRegex(missing, r'^Note: PFCUpdate changed nothing: the store .*/DefProp has no set "PROPAN - Default"; '
                                  r'the closest components: PROPANE or IRON\.$')
        self.assertEqual(note("TEMPERATURE"), ["Note: TEMPERATURE 77 F still belongs to the earlier component WATER."])
        self.assertEqual(note("DESCRIPTION"), [])
        # Kept through a redraw, until the stream's next edit.
        self.browser.find_element(By.ID, "digits").send_keys(Keys.BACK_SPACE, "5", Keys.TAB)
        self.assertEqual(len(note("TEMPERATURE")), 1)
        # The standing status: a component that the store lacks.
        standing = self.browser.find_element(By.ID, "standing")
        lines = lambda: self.settled(lambda: [li.text for li in standing.find_elements(By.TAG_NAME, "li")])
        self.assertRegex(lines()[0], r'^Status: The store .*/DefProp has no set "PROPAN - Default" for the component PROPAN; ')
        self.type_value("LIQUID MASS FLOW", "8000", enter=False)
        self.keys(Keys.TAB, Keys.CONTROL, "a")
        self.keys("kg/h", Keys.ENTER)
        self.wait_saved()
        self.assertEqual(self.stored("LIQUID MASS FLOW"), "8000\nkg/h")
        self.assertEqual(note("TEMPERATURE"), [])
        self.assertEqual(note("PRIMARY FLUID COMPONENT"), [])
        [mixed] = note("TOTAL MASS FLOW")
        self.assertTrue(mixed.startswith("Note: The mass flows do not all carry the same units (TOTAL MASS FLOW lb/h, "
                                         "LIQUID MASS FLOW kg/h,"), mixed)
        # Mixed units join the standing status, in a bar that stays in view however far the page scrolls.
        self.assertEqual(len(lines()), 2)
        self.assertTrue(any(l.startswith("Status: The mass flows do not all carry the same units") for l in lines()))
        self.browser.set_window_size(1200, 500)
        try:
            self.browser.find_elements(By.CSS_SELECTOR, "#slots input")[-1].click()
            self.assertGreater(self.browser.execute_script("return scrollY"), 100)
            top, bottom = self.browser.execute_script(
                "const r = document.getElementById('standing').getBoundingClientRect(); return [r.top, r.bottom];")
            self.assertGreaterEqual(top, 0)
            self.assertLessEqual(bottom, self.browser.execute_script("return innerHeight"))
        finally:
            self.browser.set_window_size(1200, 1000)

    # --- small windows and assistive technology ---

    def test_narrow_window_one_line_per_slot_and_only_the_status_is_live(self):
        self.serve()
        self.type_value("PRIMARY FLUID COMPONENT", "WATER")
        self.wait_saved()
        self.browser.set_window_size(390, 900)
        try:
            self.browser.find_element(By.ID, "title").click()
            rows = self.browser.find_elements(By.CSS_SELECTOR, "#slots tr")
            for r in rows:
                name, value, units = (r.find_element(By.CSS_SELECTOR, c).rect for c in ("td.name", "td.value input", "td.units input"))
                slot = r.get_dom_attribute("data-slot")
                # Name, value and units side by side on the one line of the slot.
                self.assertLess(name["x"] + name["width"], value["x"] + 1, slot)
                self.assertLess(value["x"] + value["width"], units["x"] + 1, slot)
                self.assertLess(units["x"] + units["width"], 391, slot)
                # Wide enough to read a value and its units at a glance.
                self.assertGreater(value["width"], 100, slot)
                self.assertGreater(units["width"], 60, slot)
                self.assertLess(abs((value["y"] + value["height"] / 2) - (name["y"] + name["height"] / 2)), 6, slot)
                self.assertLess(r.rect["height"], 44, slot)
                self.assertFalse(r.find_element(By.CSS_SELECTOR, "td.location").is_displayed(), slot)
            self.assertLess(self.browser.find_element(By.ID, "datasheet").rect["height"], len(rows) * 44)
            # The marker is the row's coloured edge, its name shown on focus.
            temperature = self.row("TEMPERATURE")
            self.assertEqual(temperature.value_of_css_property("border-left-color"), "rgba(26, 127, 55, 1)")
            self.field("TEMPERATURE").click()
            self.assertTrue(temperature.find_element(By.CSS_SELECTOR, "td.location").is_displayed())
            self.assertEqual(temperature.find_element(By.CSS_SELECTOR, "td.location").text, "2006 defaulted")
            self.screenshot("datasheet-narrow.png")
            # The keyboard alone still edits and answers a dialog.
            self.type_value("LIQUID MASS FLOW", "5")
            self.wait_saved()
            self.assertEqual(self.shown("TOTAL MASS FLOW")[0], "5")
        finally:
            self.browser.set_window_size(1200, 1000)
        live = self.browser.find_elements(By.CSS_SELECTOR, "[aria-live]")
        self.assertEqual([e.get_dom_attribute("id") for e in live], ["status"])
        self.field("BASE STREAM").click()
        self.keys(Keys.CONTROL, "a")
        self.keys("S-3", Keys.ENTER)
        text, buttons = self.dialog()
        self.assertEqual(buttons, ["Yes", "No"])
        self.keys(Keys.TAB)  # from Yes to No
        self.keys(Keys.ENTER)
        self.dialog_closed()
        self.wait_saved()
        self.assertEqual(self.stored("BASE STREAM"), "S-3")

    # --- the stream tools ---

    def tool(self, label):
        if label in ("New from this", "Copy", "Rename"):
            panel = self.browser.find_element(By.ID, "streams-panel")
            if not panel.is_displayed():
                self.tool("New, copy, rename")
            panel.find_element(By.XPATH, f'.//button[text()="{label}"]').click()
            return
        self.browser.find_element(By.XPATH, f'//*[@id="stream-tools"]//button[text()="{label}"]').click()

    def history_items(self):
        return self.settled(lambda: [(li.get_dom_attribute("data-origin"), li.text)
                                     for li in self.browser.find_elements(By.CSS_SELECTOR, "#history-list li")])

    def name_new(self, name):
        if not self.browser.find_element(By.ID, "streams-panel").is_displayed():
            self.tool("New, copy, rename")
        box = self.browser.find_element(By.ID, "new-name")
        box.click()
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(Keys.BACK_SPACE, name)

    def title(self):
        return self.browser.find_element(By.ID, "title").text

    def copy_to_clipboard(self, text):
        """Puts text on the clipboard as a person copying cells from a spreadsheet would, from another tab."""
        page = self.browser.current_window_handle
        self.browser.switch_to.new_window("tab")
        self.browser.get("data:text/html,<textarea id=t></textarea>")
        self.browser.execute_script("document.getElementById('t').value = arguments[0]", text)
        area = self.browser.find_element(By.ID, "t")
        area.click()
        area.send_keys(Keys.CONTROL, "a")
        area.send_keys(Keys.CONTROL, "c")
        self.browser.close()
        self.browser.switch_to.window(page)

    def paste_into(self, slot, text):
        self.copy_to_clipboard(text)
        self.settled(lambda: self.field(slot).click())
        self.keys(Keys.CONTROL, "v")

    def tooltip(self):
        tip = self.browser.find_element(By.ID, "provenance")
        self.wait_for(lambda: tip.is_displayed() and tip.text)
        return tip.text

    def test_a_page_edit_is_in_the_history_as_the_pages_and_undo_puts_the_stream_back(self):
        self.serve()
        original = self.file_bytes()
        self.type_value(PFC, "WATER")
        self.wait_saved()
        self.command_line("set", os.path.join(self.folder, STREAM), "DESCRIPTION", "Feed B")
        self.wait_for(lambda: self.stored_text("DESCRIPTION") == "Feed B")
        self.tool("History")
        self.wait_for(lambda: len(self.history_items()) == 2)
        (cli_origin, cli_text), (page_origin, page_text) = self.history_items()
        self.assertEqual((cli_origin, page_origin), ("command line", "page"))
        self.assertIn("set DESCRIPTION = Feed B on the command line", cli_text)
        self.assertIn("set PRIMARY FLUID COMPONENT = WATER in the page", page_text)
        self.assertIn("PFCUpdate returned 1; 11 slots: PRIMARY FLUID COMPONENT, TEMPERATURE", page_text)
        # Undo walks back: the command line's edit, then the page's, every slot and marker of PFCUpdate.
        self.tool("Undo last edit")
        self.wait_for(lambda: self.status().startswith("Undid set DESCRIPTION"))
        self.assertEqual(self.stored("DESCRIPTION"), "Feed to the flash drum")
        self.tool("Undo last edit")
        self.wait_for(lambda: self.status().startswith("Undid set PRIMARY FLUID COMPONENT"))
        self.assertIn("11 slots put back", self.status())
        self.assertEqual(self.file_bytes(), original)
        self.assertEqual(self.shown("TEMPERATURE"), ("", "F", "0", "none"))
        self.wait_for(lambda: len(self.history_items()) == 4)
        self.assertEqual([o for o, _ in self.history_items()], ["page", "page", "command line", "page"])
        # An undo over a change the history does not know is refused, the file untouched.
        self.type_value("TEMPERATURE", "30")
        self.wait_saved()
        with open(os.path.join(self.folder, STREAM), encoding="utf-8") as f:
            stream = json.load(f)
        next(s for s in stream["slots"] if s["name"] == "TEMPERATURE")["value"] = "31\nF"
        with open(os.path.join(self.folder, STREAM), "w", encoding="utf-8") as f:
            json.dump(stream, f)
        self.wait_for(lambda: self.stored_text("TEMPERATURE") == "31")
        changed = self.file_bytes()
        self.tool("Undo last edit")
        self.wait_for(lambda: "1 slot changed since" in self.status())
        self.assertEqual(self.file_bytes(), changed)

    def test_new_copy_and_rename_from_the_page_never_overwrite(self):
        self.serve()
        self.type_value(PFC, "WATER")
        self.wait_saved()
        self.name_new("feed-2.json")
        self.tool("New from this")
        self.wait_for(lambda: "(feed-2.json)" in self.title())
        self.assertEqual(self.stored("TEMPERATURE", "feed-2.json"), "\nF")
        self.assertEqual(self.stored(PFC, "feed-2.json"), "")
        self.assertEqual(self.stored("TEMPERATURE"), "77\nF")
        self.assertEqual(self.shown("TEMPERATURE"), ("", "F", "0", "none"))
        # Copying onto an existing stream is refused and changes nothing.
        sample = self.file_bytes()
        self.name_new(STREAM)
        self.tool("Copy")
        self.wait_for(lambda: "a file of that name exists; nothing was written" in self.status())
        self.assertEqual(self.file_bytes(), sample)
        self.assertIn("(feed-2.json)", self.title())
        self.name_new("feed-3.json")
        self.tool("Copy")
        self.wait_for(lambda: "(feed-3.json)" in self.title())
        self.assertEqual(self.file_bytes("feed-3.json"), self.file_bytes("feed-2.json"))
        self.name_new("feed-2.json")
        self.tool("Rename")
        self.wait_for(lambda: "a file of that name exists" in self.status())
        self.name_new("feed-4.json")
        self.tool("Rename")
        self.wait_for(lambda: "(feed-4.json)" in self.title())
        self.assertFalse(os.path.exists(os.path.join(self.folder, "feed-3.json")))
        self.assertTrue(os.path.exists(os.path.join(self.folder, ".feed-4.json.history")))
        nav = self.browser.find_element(By.ID, "streams").text
        self.assertIn("feed-4.json", nav)
        self.assertNotIn("feed-3.json", nav)
        self.tool("History")
        self.wait_for(lambda: [o for o, _ in self.history_items()] == ["page", "page"])
        self.assertIn("rename from", self.history_items()[0][1])

    def test_side_by_side_read_only_each_column_opening_its_sheet_and_exported(self):
        self.serve()
        self.type_value(PFC, "WATER")
        self.wait_saved()
        path = os.path.join(self.folder, STREAM)
        self.assertEqual(self.command_line("new", path, os.path.join(self.folder, "feed-2.json")).returncode, 0)
        self.command_line("set", os.path.join(self.folder, "feed-2.json"), "TEMPERATURE", "40", "C")
        self.tool("Side by side")
        table = self.browser.find_element(By.ID, "compare-table")
        self.wait_for(lambda: len(table.find_elements(By.CSS_SELECTOR, "thead th")) == 3)
        heads = [th.text for th in table.find_elements(By.CSS_SELECTOR, "thead th")]
        self.assertEqual(heads, ["Slot", "feed-2", "S-101"])
        rows = {tr.find_element(By.TAG_NAME, "th").text: [td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                for tr in table.find_elements(By.CSS_SELECTOR, "tbody tr")}
        self.assertEqual(len(rows), 20)
        self.assertEqual(rows["TEMPERATURE"], ["40 C", "77 F"])
        self.assertEqual(rows["PRIMARY FLUID COMPONENT"], ["", "WATER"])
        self.assertEqual(rows["LIQUID MASS DENSITY"], ["lb/ft3", "62.244 lb/ft3"])
        self.assertFalse(table.find_elements(By.TAG_NAME, "input"))
        self.screenshot("side-by-side.png")
        # The table exported is the command line's export of the two streams.
        self.browser.find_element(By.XPATH, '//button[text()="Export this table as CSV"]').click()
        csv = self.browser.find_element(By.ID, "csv-text")
        self.wait_for(lambda: csv.get_property("textContent"))
        expected = self.command_line("export", os.path.join(self.folder, "feed-2.json"), path).stdout
        self.assertEqual(csv.get_property("textContent").replace("\r\n", "\n"), expected.replace("\r\n", "\n"))
        self.assertIn("TEMPERATURE,40,C,2000 user,77,F,2006 defaulted", expected.replace("\r", ""))
        self.assertEqual(self.browser.find_element(By.ID, "csv-download").text, "Download side-by-side.csv")
        table.find_element(By.XPATH, './/thead//button[text()="feed-2"]').click()
        self.wait_for(lambda: "(feed-2.json)" in self.title())
        self.assertEqual(self.shown("TEMPERATURE")[:2], ("40", "C"))

    def test_export_of_the_stream_is_its_csv_with_a_formula_guarded(self):
        self.serve()
        self.type_value("DESCRIPTION", "=SUM(A1)")
        self.wait_saved()
        self.tool("Export CSV")
        csv = self.browser.find_element(By.ID, "csv-text")
        self.wait_for(lambda: csv.get_property("textContent"))
        lines = csv.get_property("textContent").split("\r\n")
        self.assertEqual(lines[0], "slot,S-101 value,S-101 units,S-101 marker")
        self.assertEqual(lines[2], "DESCRIPTION,'=SUM(A1),,2000 user")
        with open(os.path.join(self.folder, STREAM), encoding="utf-8") as f:
            slots = json.load(f)["slots"]
        self.assertEqual([line.split(",")[0] for line in lines[1:-1]], [s["name"] for s in slots])
        self.assertEqual(lines[4], "TEMPERATURE,,F,")
        self.assertEqual(self.browser.find_element(By.ID, "csv-download").text, "Download sample-stream.csv")

    def test_a_pasted_block_of_values_and_units_and_one_stopped_by_a_refusal(self):
        self.serve()
        self.paste_into("TEMPERATURE", "41\tC\r\n3\tbar\r\n")
        self.wait_for(lambda: self.status().startswith("Pasted 2 rows"))
        self.assertEqual((self.stored("TEMPERATURE"), self.stored("PRESSURE")), ("41\nC", "3\nbar"))
        self.assertEqual(self.shown("PRESSURE"), ("3", "bar", "0", "2000 user"))
        # A block in a units cell is refused before any edit.
        before = self.file_bytes()
        self.copy_to_clipboard("kg/h\nkg/h\n")
        self.settled(lambda: self.field("TOTAL MASS FLOW", "units").click())
        self.keys(Keys.CONTROL, "v")
        self.wait_for(lambda: self.status().startswith("A block of cells goes into a value cell"))
        self.assertEqual(self.file_bytes(), before)
        # One column of values, the second one with a decimal comma: the first is stored, then the paste stops.
        self.paste_into("LIQUID MASS FLOW", "1200\n2,5\n7\n")
        self.wait_for(lambda: "the paste stopped at row 2 of 3" in self.status())
        self.assertIn('(slot "VAPOR MASS FLOW")', self.status())
        self.assertIn("the 1 rows before it were saved", self.status())
        self.assertEqual(self.stored("LIQUID MASS FLOW"), "1200\nlb/h")
        self.assertEqual((self.stored("VAPOR MASS FLOW"), self.stored("SOLID MASS FLOW")), ("\nlb/h", "\nlb/h"))
        self.assertEqual(self.focused(), "VAPOR MASS FLOW value")
        self.tool("History")
        self.wait_for(lambda: len(self.history_items()) == 3)
        self.assertEqual({o for o, _ in self.history_items()}, {"page"})

    def test_each_value_says_where_it_came_from_on_hover_and_on_focus(self):
        self.serve()
        self.type_value(PFC, "WATER")
        self.wait_saved()
        ActionChains(self.browser).move_to_element(self.field("LIQUID MASS DENSITY")).perform()
        text = self.tooltip()
        self.assertIn('Defaulted from set "WATER - Default" (component WATER) by PFCUpdate, on set PRIMARY FLUID COMPONENT = WATER in the page by ', text)
        self.assertIn("Held by: WATER - Default\nThe set gives: 62.244 lb/ft3\n", text)
        self.assertIn("SOURCE: IAPWS", text)
        self.screenshot("provenance.png")
        self.field(PFC).click()
        self.wait_for(lambda: self.tooltip().startswith("Entered by a person in the page by "))
        self.field("MOLECULAR WEIGHT").click()
        self.wait_for(lambda: self.tooltip().startswith(
            "Computed by PFCUpdate from PRIMARY FLUID COMPONENT, on set PRIMARY FLUID COMPONENT = WATER in the page"))

if __name__ == "__main__":
    if not HOST:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    unittest.main(verbosity=2)

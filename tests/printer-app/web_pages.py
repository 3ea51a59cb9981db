"""The printer application's web interface as a user drives it in Chromium.

usage: web_pages.py CHROMIUM BASE_URL WORK_DIR COLOUR_DIR PPD

The page of device links and the printer's printing defaults are rendered
and checked in their DOM and their screenshots; the printing defaults label
the vendor options and their values as the CUPS driver's PPD (PPD) does, and
the navigation bar's item is named for what its page does; a link is uploaded through
the page's form (name typed, file chosen, Upload clicked), stored byte for
byte and offered among the printing defaults, then removed with its Remove
button; a second printer is added in the Add Printer page. The server runs already, with PRESS.DLP, ADDED.DLP (added after it
started) and BOGUS.DLP (no profile) in its colour directory.
"""

import os
import re
import shutil
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "tool"))
from browser import Browser  # noqa: E402
from render_svg import png_colours  # noqa: E402


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def expect(condition, message):
    if not condition:
        fail(message)


def ppd_labels(ppd, option):
    """An option's label (under None) and its choices' labels by lower-cased keyword, from the PPD."""
    with open(ppd, encoding="ascii") as f:
        text = f.read()
    labels = {None: re.search(rf"^\*OpenUI \*{option}/([^:]*):", text, re.M).group(1)}
    for keyword, label in re.findall(rf"^\*{option} ([^/\s]+)/([^:]*):", text, re.M):
        labels[keyword.lower()] = label
    return labels


def main():
    chromium, base, work, colour, ppd = sys.argv[1:6]
    shots = 0

    def drawn(browser, name):
        """The screenshot is a drawn page: white, text, buttons and bars give many colours, a blank one."""
        nonlocal shots
        shots += 1
        path = os.path.join(work, f"{shots}-{name}.png")
        browser.screenshot(path)
        colours = png_colours(path)
        print(f"   {os.path.basename(path)}: {len(colours)} colours sampled")
        expect(len(colours) > 20, f"the screenshot {path} looks blank")

    def banner(html):
        found = re.search(r'<div class="banner" id="message">([^<]*)<', html)
        return found.group(1) if found else None

    def link_choices(browser):
        browser.open(f"{base}/ostrel/printing")
        html = browser.html()
        found = re.search(r'<select name="ostrel-device-link".*?</select>', html, re.S)
        expect(found, "the printing defaults do not offer the device link")
        return html, {choice.lower() for choice in re.findall(r'value="([^"]*)"', found.group(0))}

    upload = os.path.join(work, "upload.icc")
    shutil.copyfile(os.path.join(colour, "PRESS.DLP"), upload)
    stored = os.path.join(colour, "UPLOADED.DLP")

    with Browser(chromium, os.path.join(work, "profile"), os.path.join(work, "chromium.log")) as browser:
        print("== the device links (a view lists the colour directory again)")
        browser.open(f"{base}/ostrel41/links")
        html = browser.html()
        for name in ("PRESS.DLP", "ADDED.DLP"):
            expect(f"<td>{name}</td>" in html, f"the page does not list {name}")
        expect('type="file"' in html, "the page has no upload form")
        drawn(browser, "links")

        print("== the printing defaults (the printers take up the colour directory every 5 s)")
        for _ in range(40):
            html, choices = link_choices(browser)
            if "added" in choices:
                break
            time.sleep(0.25)
        for option in ("print-quality", "print-color-mode", "ostrel-color-correction"):
            expect(f'name="{option}"' in html, f"the printing defaults do not offer {option}")
        for choice in ("press", "rgb2ostrel", "added"):
            expect(choice in choices, f"the device link {choice} is not a choice: {choices}")
        expect("bogus" not in choices, "a file that is not a link is offered")
        drawn(browser, "printing")

        print("== the vendor options labelled as the PPD labels them, the navigation item named for its page")
        expected = ppd_labels(ppd, "RyColor")
        row = re.search(r'<tr><th>([^<]*)</th><td><select name="ostrel-color-correction">(.*?)</select>', html, re.S)
        expect(row, "the printing defaults have no row of ostrel-color-correction")
        expect(row.group(1) == expected[None] + ":", f"the colour correction is labelled '{row.group(1)}'")
        shown = dict(re.findall(r'<option value="([^"]*)"[^>]*>([^<]*)</option>', row.group(2)))
        for keyword, label in shown.items():
            expect(label == expected.get(keyword), f"the colour correction {keyword} reads '{label}', not '{expected.get(keyword)}'")
        expect(shown.get("srgb") == "sRGB Display", f"the colour corrections read {shown}")
        link_row = re.search(r'<tr><th>([^<]*)</th><td><select name="ostrel-device-link">', html)
        expect(link_row and link_row.group(1) == ppd_labels(ppd, "DeviceLink")[None] + ":",
               f"the device link is labelled '{link_row and link_row.group(1)}'")
        nav = re.findall(r'<a class="btn" href="/ostrel41/links">([^<]*)</a>', html)
        expect(nav == ["Manage Device Links"], f"the navigation bar's item to the links page reads {nav}")

        print("== a link uploaded through the form is stored and offered")
        browser.open(f"{base}/ostrel41/links")
        browser.type_into("#name", "UPLOADED.DLP")
        browser.choose_file("#link", upload)
        browser.click('input[type="submit"][value="Upload"]')
        html = browser.html()
        expect(banner(html) == "Stored UPLOADED.DLP.", f"the upload says: {banner(html)}")
        expect("<td>UPLOADED.DLP</td>" in html, "the page does not list the uploaded link")
        drawn(browser, "uploaded")
        with open(upload, "rb") as a, open(stored, "rb") as b:
            expect(a.read() == b.read(), "the stored link differs from the file chosen")
        _, choices = link_choices(browser)
        expect("uploaded" in choices, f"the uploaded link is not offered: {choices}")

        print("== and removed with its button")
        browser.open(f"{base}/ostrel41/links")
        browser.click('form:has(input[name="name"][value="UPLOADED.DLP"]) input[type="submit"][value="Remove"]')
        html = browser.html()
        expect(banner(html) == "Removed UPLOADED.DLP.", f"the removal says: {banner(html)}")
        expect("<td>UPLOADED.DLP</td>" not in html, "the page still lists the removed link")
        expect(not os.path.exists(stored), "the removed link is still in the colour directory")
        drawn(browser, "removed")
        _, choices = link_choices(browser)
        expect("uploaded" not in choices, f"the removed link is still offered: {choices}")

        print("== a printer added in the Add Printer page (no DNS-SD daemon need run)")
        browser.open(f"{base}/addprinter")
        html = browser.html()
        expect('<option value="ostrel4100"' in html, "the Add Printer page does not offer the Ostrel 4100 driver")
        drawn(browser, "addprinter")
        browser.type_into('input[name="printer_name"]', "Second")
        browser.select('select[name="device_uri"]', "socket")
        browser.type_into('input[name="hostname"]', "127.0.0.1")
        browser.select('select[name="driver_name"]', "ostrel4100")
        browser.click('input[type="submit"][value="Add Printer"]')
        browser.open(f"{base}/")
        expect('href="/Second/"' in browser.html(), "the added printer is not on the home page")
        drawn(browser, "home")
    print("PASS")


if __name__ == "__main__":
    main()

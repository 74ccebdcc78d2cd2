#!/usr/bin/env python3
"""Checks a rewritten workbook against its original, independently of our code.

usage: check_xlsx.py ORIGINAL REWRITTEN

- every entry other than a worksheet part is identical (data, compression method, CRC) and in the same order;
- every worksheet part is identical once its sheetPr/pageSetUpPr, pageMargins and pageSetup elements are
  taken out;
- openpyxl reads the eight print settings on every worksheet: landscape, margins 0.25/0.25/0.5/0.5,
  fit to page, one page wide, any number of pages down;
- chart sheets are untouched.
Prints each problem and exits 1 when there is any.
"""
import re
import sys
import zipfile

import openpyxl

problems = []


def worksheet_parts(z):
    """The worksheets the workbook lists, found through its relationships."""
    import posixpath
    import xml.etree.ElementTree as ET
    rels = ET.fromstring(z.read("_rels/.rels"))
    workbook = next(r.get("Target") for r in rels if r.get("Type", "").endswith("/officeDocument")).lstrip("/")
    folder = workbook.rsplit("/", 1)[0] + "/" if "/" in workbook else ""
    wb_rels = ET.fromstring(z.read(folder + "_rels/" + workbook[len(folder):] + ".rels"))
    targets = {}
    for r in wb_rels:
        if r.get("Type", "").endswith("/worksheet"):
            target = r.get("Target")
            targets[r.get("Id")] = posixpath.normpath(target.lstrip("/") if target.startswith("/") else folder + target)
    listed = set()
    for el in ET.fromstring(z.read(workbook)).iter():
        if local(el.tag) == "sheet":
            for key, value in el.attrib.items():
                if local(key) == "id" and value in targets:
                    listed.add(targets[value])
    return listed


def local(tag):
    return tag.rsplit("}", 1)[-1]


def print_settings(xml):
    """The eight values as the worksheet part states them, read with ElementTree."""
    import xml.etree.ElementTree as ET
    root = ET.fromstring(xml)
    found = {}
    for child in root:
        name = local(child.tag)
        if name == "sheetPr":
            for pr in child:
                if local(pr.tag) == "pageSetUpPr":
                    found["fitToPage"] = pr.get("fitToPage")
        elif name == "pageMargins":
            for k in ("left", "right", "top", "bottom"):
                found[k] = float(child.get(k))
        elif name == "pageSetup":
            for k in ("orientation", "fitToWidth", "fitToHeight"):
                found[k] = child.get(k)
    return found


WANTED = {"fitToPage": "1", "left": 0.25, "right": 0.25, "top": 0.5, "bottom": 0.5,
          "orientation": "landscape", "fitToWidth": "1", "fitToHeight": "0"}


def without_print_settings(xml):
    xml = re.sub(rb"<(\w+:)?pageMargins\b[^>]*/>", b"", xml)
    xml = re.sub(rb"<(\w+:)?pageSetup\b[^>]*/>", b"", xml)
    xml = re.sub(rb"<(\w+:)?pageSetUpPr\b[^>]*/>", b"", xml)
    # A sheetPr that only holds what we add disappears altogether.
    xml = re.sub(rb"<(\w+:)?sheetPr>\s*</(\w+:)?sheetPr>", b"", xml)
    xml = re.sub(rb"<(\w+:)?sheetPr\b([^>]*)>\s*</(\w+:)?sheetPr>", rb"<\1sheetPr\2/>", xml)
    return xml


def main(original, rewritten):
    with zipfile.ZipFile(original) as a, zipfile.ZipFile(rewritten) as b:
        if [i.filename for i in a.infolist()] != [i.filename for i in b.infolist()]:
            problems.append("entry names or order differ")
        sheets = worksheet_parts(a)
        for info in a.infolist():
            other = b.getinfo(info.filename)
            data_a, data_b = a.read(info), b.read(other)
            if info.filename in sheets:
                if without_print_settings(data_a) != without_print_settings(data_b):
                    problems.append(f"{info.filename}: changed outside the print settings")
                if print_settings(data_b) != WANTED:
                    problems.append(f"{info.filename}: print settings {print_settings(data_b)}")
            elif data_a != data_b or info.compress_type != other.compress_type or info.CRC != other.CRC:
                problems.append(f"{info.filename}: not carried over unchanged")

        strict = b"purl.oclc.org" in b.read("_rels/.rels")
    if strict:  # openpyxl reads only transitional workbooks
        for p in problems:
            print(p)
        return 1 if problems else 0
    wb = openpyxl.load_workbook(rewritten)
    for ws in wb.worksheets:
        if not isinstance(ws, openpyxl.worksheet.worksheet.Worksheet):
            continue
        got = (ws.page_setup.orientation, ws.page_margins.left, ws.page_margins.right, ws.page_margins.top,
               ws.page_margins.bottom, ws.sheet_properties.pageSetUpPr.fitToPage if ws.sheet_properties.pageSetUpPr else None,
               ws.page_setup.fitToWidth, ws.page_setup.fitToHeight)
        want = ("landscape", 0.25, 0.25, 0.5, 0.5, True, 1, 0)
        if got != want:
            problems.append(f"sheet {ws.title!r}: print settings {got}, expected {want}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

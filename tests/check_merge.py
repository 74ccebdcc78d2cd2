#!/usr/bin/env python3
"""Checks the structure of a merged PDF through qpdf's JSON, independently of our code.

usage: check_merge.py MERGED [INPUT...]

- every annotation's /P is the page whose /Annots lists it;
- popups and their parents stay on the same page;
- every page object in the file is in the page tree (no stray copies of source pages);
- every link destination is explicit and names a page of the tree;
- no XFA and no signature (a signature cannot be valid in a merged file); given the inputs, the
  merged form has as many distinct field names as the inputs together, their signatures left out
  (fields of the same name in two inputs were kept apart).
Prints each problem and exits 1 when there is any.
"""
import json
import subprocess
import sys


def fields(path):
    data = json.loads(subprocess.run(["qpdf", "--json", "--json-key=acroform", path], capture_output=True, text=True).stdout)
    return data.get("acroform", {}).get("fields", [])


def signed(field):
    return field.get("fieldtype") == "/Sig" and field.get("value") not in (None, "null")


def field_names(path):
    return {f["fullname"] for f in fields(path) if not signed(f)}


def main(path, inputs):
    data = json.loads(subprocess.run(["qpdf", "--json", "--json-key=pages", "--json-key=qpdf", "--json-key=acroform", path],
                                     capture_output=True, text=True).stdout)
    objects = {k[4:]: v.get("value", v.get("stream", {}).get("dict")) for k, v in data["qpdf"][1].items() if k.startswith("obj:")}
    tree_pages = [p["object"] for p in data["pages"]]
    problems = []

    for ref, obj in objects.items():
        if isinstance(obj, dict) and obj.get("/Type") == "/Page" and ref not in tree_pages:
            problems.append(f"stray page object {ref}")

    def resolve(value):
        return objects.get(value) if isinstance(value, str) and value.endswith(" R") else value

    for page in tree_pages:
        annots = resolve(objects[page].get("/Annots")) or []
        for ref in annots:
            annot = resolve(ref)
            if not isinstance(annot, dict):
                continue
            if "/P" in annot and annot["/P"] != page:
                problems.append(f"annotation {ref} on {page} has /P {annot['/P']}")
            # Popups and their parents stay paired within the page (as the source paired them).
            popup = annot.get("/Popup")
            if popup and (resolve(popup) or {}).get("/P", page) != page:
                problems.append(f"popup {popup} of {ref} belongs to another page")
            parent = annot.get("/Parent")
            if annot.get("/Subtype") == "/Popup" and parent and (resolve(parent) or {}).get("/P", page) != page:
                problems.append(f"popup {ref} has a parent on another page")
            for dest in (annot.get("/Dest"), (resolve(annot.get("/A")) or {}).get("/D")):
                if dest is None:
                    continue
                dest = resolve(dest)
                if not isinstance(dest, list) or dest[0] not in tree_pages:
                    problems.append(f"link {ref} goes to {dest}")

    if any(signed(f) for f in fields(path)):
        problems.append("a signature went across")
    if inputs:
        expected = sum(len(field_names(i)) for i in inputs)
        if len(field_names(path)) != expected:
            problems.append(f"{len(field_names(path))} distinct field names, expected {expected}")
    root = resolve(data["qpdf"][1]["trailer"]["value"]["/Root"])
    if "/XFA" in (resolve(root.get("/AcroForm")) or {}):
        problems.append("the form carries XFA")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))

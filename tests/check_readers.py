#!/usr/bin/env python3
"""Opens rewritten workbooks in other programs' readers and compares the cell
values each finds with what the same reader finds in the original.

usage: check_readers.py ORIGINALS REWRITTEN

Every .xlsx of the folder REWRITTEN is compared with the file of the same name
in ORIGINALS, in: unzip -t, openpyxl, gnumeric's ssconvert, LibreOffice,
SheetJS and ExcelJS (the npm packages in tests/readers). A reader that cannot
open an original is not asked about its rewrite (it is listed as skipped).
Prints each problem and exits 1 when there is any.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
problems = []
skipped = []


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900, **kw)


def by_openpyxl(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    return {ws.title: [[c.value for c in row] for row in ws.iter_rows()]
            for ws in book.worksheets if hasattr(ws, "iter_rows")}


def by_ssconvert(path, work):
    out = os.path.join(work, "ss", os.path.basename(path))
    os.makedirs(out, exist_ok=True)
    result = run(["ssconvert", "--export-file-per-sheet", "--export-type=Gnumeric_stf:stf_csv", path,
                  os.path.join(out, "%n.csv")])
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors="replace").strip())
    return {name: open(os.path.join(out, name), "rb").read() for name in sorted(os.listdir(out))}


def by_libreoffice(paths, work, tag):
    """Every sheet of every file as CSV, from one LibreOffice run."""
    out = os.path.join(work, "lo-" + tag)
    os.makedirs(out)
    profile = "file://" + os.path.join(work, "lo-profile")
    # Separator, quote, UTF-8, first line 1, ..., every sheet to its own file (-1).
    csv = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
    run(["libreoffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", csv, "--outdir", out] + paths,
        env=dict(os.environ, HOME=work))
    found = {}
    for path in paths:
        stem = os.path.splitext(os.path.basename(path))[0]
        sheets = {name: open(os.path.join(out, name), "rb").read() for name in sorted(os.listdir(out))
                  if name.startswith(stem + "-") or name == stem + ".csv"}
        found[path] = sheets if sheets else RuntimeError("LibreOffice wrote nothing")
    return found


def by_npm(paths):
    result = run(["node", os.path.join(HERE, "readers", "read.js")] + paths)
    if result.returncode != 0:
        raise SystemExit("the npm readers did not run (install them with scripts/install-deps.sh --with-tests): "
                         + result.stderr.decode(errors="replace"))
    return json.loads(result.stdout)


def compare(name, reader, original, rewritten):
    if isinstance(original, Exception) or (isinstance(original, dict) and "error" in original and len(original) == 1):
        skipped.append(f"{name}: {reader} cannot open the original")
        return
    if isinstance(rewritten, Exception) or (isinstance(rewritten, dict) and "error" in rewritten and len(rewritten) == 1):
        problems.append(f"{name}: {reader} cannot open the rewritten workbook: {rewritten}")
    elif original != rewritten:
        problems.append(f"{name}: {reader} reads other cell values in the rewritten workbook")


def attempt(read, *args):
    try:
        return read(*args)
    except Exception as e:  # the reader's own refusal
        return RuntimeError(str(e))


def main(originals, rewritten_dir):
    names = sorted(n for n in os.listdir(rewritten_dir) if n.endswith(".xlsx"))
    pairs = [(os.path.join(originals, n), os.path.join(rewritten_dir, n)) for n in names]
    with tempfile.TemporaryDirectory() as work:
        for name, (a, b) in zip(names, pairs):
            if run(["unzip", "-tqq", b]).returncode != 0:
                problems.append(f"{name}: unzip -t finds errors")
            compare(name, "openpyxl", attempt(by_openpyxl, a), attempt(by_openpyxl, b))
            os.makedirs(os.path.join(work, "a"), exist_ok=True)
            os.makedirs(os.path.join(work, "b"), exist_ok=True)
            compare(name, "ssconvert", attempt(by_ssconvert, a, os.path.join(work, "a")),
                    attempt(by_ssconvert, b, os.path.join(work, "b")))
        lo_a = by_libreoffice([a for a, _ in pairs], work, "a")
        lo_b = by_libreoffice([b for _, b in pairs], work, "b")
        npm_a = by_npm([a for a, _ in pairs])
        npm_b = by_npm([b for _, b in pairs])
        for name, (a, b) in zip(names, pairs):
            compare(name, "LibreOffice", lo_a[a], lo_b[b])
            for reader, label in (("sheetjs", "SheetJS"), ("exceljs", "ExcelJS")):
                compare(name, label, npm_a[a][reader], npm_b[b][reader])
    for s in skipped:
        print("skipped:", s)
    for p in problems:
        print(p)
    print(f"{len(names)} workbooks, {len(problems)} problems")
    return 1 if problems or not names else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

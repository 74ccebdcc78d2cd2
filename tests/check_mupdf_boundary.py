#!/usr/bin/env python3
"""Every MuPDF function that the product calls bare (outside mu::call), in
every source but the boundary itself (src/core/pdf/mupdf_core.cpp), must be on the
list in src/core/pdf/mupdf_core.h of accessors that never raise: an error raised
outside fz_try ends the process. And an input's streams are loaded only
through the door of src/core/pdf/pdf_document.cpp (with the length repair of
src/core/pdf/pdf_repair.cpp), and MuPDF's structs only through the
boundary's named accessors. The interface (src/gui) never sees MuPDF."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent / "src"
src = root / "core"
header = (src / "pdf" / "mupdf_core.h").read_text()
listed = header[header.index("may be called bare:"):header.index("None of them")]
allowed = set(re.findall(r"\b((?:pdf|fz)_\w+)", listed))

# A bare call passes the context itself: pdf_dict_get(ctx, ...).
bare_call = re.compile(r"\b((?:pdf|fz)_\w+)\(\s*(?:ctx|mu::context\(\)|context\(\))\s*[,)]")
failures = []
for path in sorted(src.rglob("*.cpp")):
    if path.name == "mupdf_core.cpp":
        continue  # the boundary itself: its calls sit inside fz_try
    for number, line in enumerate(path.read_text().splitlines(), 1):
        for name in bare_call.findall(line):
            if name not in allowed:
                failures.append(f"{path.relative_to(root.parent)}:{number}: {name} called outside mu::call")
# Every stream of an input is read through mu::raw_stream, which finds the
# true end of a stream whose /Length is wrong: no other source loads one.
stream_loads = re.compile(r"\b(pdf_load_(?:raw_)?stream(?:_number)?|pdf_open_(?:raw_)?stream(?:_number)?)\b")
for path in sorted(src.rglob("*.cpp")):
    if path.name in ("mupdf_core.cpp", "pdf_document.cpp", "pdf_repair.cpp"):
        continue
    for number, line in enumerate(path.read_text().splitlines(), 1):
        for name in stream_loads.findall(line):
            failures.append(f"{path.relative_to(root.parent)}:{number}: {name} loads a stream outside mu::raw_stream")
# MuPDF's structs are read through the boundary's named accessors (xref_entry,
# is_encrypted, table_rebuilt...): no other source names their types or reads
# their fields.
struct_use = re.compile(r"\b(pdf_xref_entry|pdf_xref|pdf_crypt)\b|->(crypt|repair_attempted|redacted|stm_ofs|stm_buf|"
                        r"ofs|gen|xref_sections|num_xref_sections|startxref|super|refs)\b")
for path in sorted(src.rglob("*.cpp")) + sorted(src.rglob("*.h")):
    if path.name in ("mupdf_core.cpp",):
        continue
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if struct_use.search(line.split("//")[0]):
            failures.append(f"{path.relative_to(root.parent)}:{number}: reads a MuPDF struct outside the boundary's accessors")
# The window and the panels (src/gui) never see MuPDF: only the operations of src/core.
for path in sorted((root / "gui").glob("*")):
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if re.search(r"mupdf|\bmu::|\b(?:pdf|fz)_[a-z]\w*\(|#include \"(?:mupdf_core|pdf_document|pdf_reread|pdf_parser|pdf_lexer|pdf_repair|pdf_save|content_loss|file_bytes)\.h\"", line):
            failures.append(f"src/gui/{path.name}:{number}: the interface reaches into MuPDF")
print("\n".join(failures) or f"bare MuPDF calls: only the {len(allowed)} listed accessors; streams read through mu::raw_stream; "
      "MuPDF's structs read through named accessors; the interface never sees MuPDF")
sys.exit(1 if failures else 0)

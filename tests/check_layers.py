#!/usr/bin/env python3
"""The core's includes only run down: the shared base (src/core) below the
wings, the workbook wing below the conversion wing (whose driver runs the
workbook's print layout first, and uses the PDF wing's drivers on the PDF
LibreOffice made), and inside the PDF wing each room on a level
of its own, the MuPDF boundary at the bottom and the two drivers at the top.
No room includes one on a level above it, so no arrow runs back up."""
import pathlib
import re
import sys

core = pathlib.Path(__file__).resolve().parent.parent / "src" / "core"
levels = [
    # The shared base.
    ["error_detail", "paths", "office_protection"],
    ["tramonel_error"],
    ["preflight", "safe_write", "file_choice"],
    ["file_bytes"],
    # The PDF wing, bottom up.
    ["mupdf_core", "nesting", "pdf_lexer"],
    ["content_loss"],
    ["pdf_parser"],
    ["pdf_repair"],
    ["pdf_document"],
    ["pdf_reread", "pdf_save"],
    ["pdf_fields", "pdf_name_trees", "pdf_xfa"],
    ["pdf_signatures", "pdf_scripts", "pdf_copier"],
    ["merged_form", "merged_layers", "merged_destinations", "merged_outline", "merged_labels", "merged_attachments", "merged_structure", "merged_pdfa"],
    ["pdf_merge", "pdf_lock", "pdf_tags"],
    # The workbook wing, then the conversion wing over it.
    ["xlsx_package"],
    ["sheet_edit"],
    ["sheet_layout"],
    ["office_convert"],
    ["office_conversion"],
]
level_of = {room: i for i, rooms in enumerate(levels) for room in rooms}
# The wings stand side by side: the PDF wing and the workbook wing never include each other.
pdf_wing = {room for rooms in levels[4:14] for room in rooms}
# The conversion wing's driver checks the PDF LibreOffice made through the PDF wing's drivers, and nothing below them.
conversion_wing = {"office_convert", "office_conversion"}
pdf_drivers = set(levels[13])
failures = []
for path in sorted(core.rglob("*.[ch]*")):
    room = path.stem
    if room not in level_of:
        failures.append(f"{path.relative_to(core.parent.parent)}: a room on no level (add it to tests/check_layers.py)")
        continue
    for number, line in enumerate(path.read_text().splitlines(), 1):
        match = re.match(r'#include "(\w+)\.h"', line)
        if not match or match.group(1) == room:
            continue
        target = match.group(1)
        if target not in level_of:
            failures.append(f"{path.relative_to(core.parent.parent)}:{number}: includes {target}.h, on no level")
        elif level_of[target] > level_of[room]:
            failures.append(f"{path.relative_to(core.parent.parent)}:{number}: includes {target}.h, a level above it")
        elif (room in pdf_wing) != (target in pdf_wing) and level_of[target] >= 4 and not (room in conversion_wing and target in pdf_drivers):
            failures.append(f"{path.relative_to(core.parent.parent)}:{number}: includes {target}.h, of another wing")
print("\n".join(failures) or f"core includes: {len(level_of)} rooms on {len(levels)} levels, every arrow down")
sys.exit(1 if failures else 0)

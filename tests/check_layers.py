#!/usr/bin/env python3
"""The document layer's includes only run down. Its modules are listed in
layers, bottom up: the shared modules (src/core) first, then the PDF
modules (the MuPDF layer at the bottom, the drivers at the top), then the
workbook modules and the conversion modules over them (the conversion
driver runs the workbook's print layout first, and uses the PDF drivers on
the PDF LibreOffice made). No module includes one of a layer above its own,
and the PDF and workbook modules never include each other."""
import pathlib
import re
import sys

core = pathlib.Path(__file__).resolve().parent.parent / "src" / "core"
layers = [
    # The shared modules.
    ["error_detail", "paths", "office_protection"],
    ["tramonel_error"],
    ["preflight", "safe_write"],
    ["file_choice"],
    ["file_bytes"],
    # The PDF modules, bottom up.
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
    # The workbook modules, then the conversion modules over them.
    ["xlsx_package"],
    ["sheet_edit"],
    ["sheet_layout"],
    ["office_convert"],
    ["office_conversion"],
]
layer_of = {module: i for i, modules in enumerate(layers) for module in modules}
# The PDF modules and the workbook modules never include each other.
pdf_modules = {module for modules in layers[5:15] for module in modules}
# The conversion driver checks the PDF LibreOffice made through the PDF drivers, and nothing below them.
conversion_modules = {"office_convert", "office_conversion"}
pdf_drivers = set(layers[14])
failures = []
for path in sorted(core.rglob("*.[ch]*")):
    module = path.stem
    if module not in layer_of:
        failures.append(f"{path.relative_to(core.parent.parent)}: a module in no layer (add it to tests/check_layers.py)")
        continue
    for number, line in enumerate(path.read_text().splitlines(), 1):
        match = re.match(r'#include "(\w+)\.h"', line)
        if not match or match.group(1) == module:
            continue
        target = match.group(1)
        if target not in layer_of:
            failures.append(f"{path.relative_to(core.parent.parent)}:{number}: includes {target}.h, in no layer")
        elif layer_of[target] > layer_of[module]:
            failures.append(f"{path.relative_to(core.parent.parent)}:{number}: includes {target}.h, of a layer above it")
        elif (module in pdf_modules) != (target in pdf_modules) and layer_of[target] >= 5 and not (module in conversion_modules and target in pdf_drivers):
            failures.append(f"{path.relative_to(core.parent.parent)}:{number}: includes {target}.h, a PDF module and a workbook or conversion module")
print("\n".join(failures) or f"core includes: {len(layer_of)} modules in {len(layers)} layers, every include down")
sys.exit(1 if failures else 0)

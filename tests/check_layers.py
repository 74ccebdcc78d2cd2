#!/usr/bin/env python3
"""The document layer's includes only run down. Its modules are listed in
named groups, each a list of layers bottom up: the shared modules
(src/core) first, then the PDF modules (the MuPDF layer at the bottom, the
drivers at the top), then the workbook modules and the conversion modules
over them (the conversion driver runs the workbook's print layout first,
and uses the PDF drivers on the PDF LibreOffice made). No module includes
one of a layer above its own, and the PDF and workbook modules never
include each other."""
import pathlib
import re
import sys

core = pathlib.Path(__file__).resolve().parent.parent / "src" / "core"
groups = {
    "shared": [
        ["error_detail", "paths", "office_protection", "secret"],
        ["tramonel_error"],
        ["preflight", "safe_write"],
        ["file_choice"],
        ["file_bytes"],
    ],
    "pdf": [
        ["mupdf_core", "nesting", "pdf_lexer", "pdf_protection", "qpdf_values", "qpdf_module"],
        ["content_loss"],
        ["pdf_parser"],
        ["pdf_repair"],
        ["pdf_document", "pdf_passwords"],
        ["pdf_reread", "pdf_save", "pdf_pages"],
        ["pdf_fields", "pdf_name_trees", "pdf_xfa", "pdf_claims"],
        ["pdf_signatures", "pdf_scripts", "pdf_copier"],
        ["destination_lookup"],
        ["merged_part"],
        ["merged_form", "merged_layers", "merged_outline", "merged_labels", "merged_attachments", "merged_structure",
         "merged_signatures", "merged_names"],
        ["merged_pdfa"],
    ],
    "pdf_drivers": [
        ["pdf_merge", "pdf_lock", "pdf_tags", "pdf_check", "pdf_fonts"],
    ],
    "workbook": [
        ["xlsx_package"],
        ["sheet_edit"],
        ["sheet_layout"],
    ],
    "conversion": [
        ["office_fonts"],
        ["office_convert"],
        ["office_conversion"],
    ],
}
layers = [layer for group in groups.values() for layer in group]
layer_of = {module: i for i, modules in enumerate(layers) for module in modules}
group_of = {module: name for name, group in groups.items() for layer in group for module in layer}
pdf_groups = {"pdf", "pdf_drivers"}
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
        where = f"{path.relative_to(core.parent.parent)}:{number}: includes {target}.h"
        if target not in layer_of:
            failures.append(f"{where}, in no layer")
            continue
        if layer_of[target] > layer_of[module]:
            failures.append(f"{where}, of a layer above it")
        mine, theirs = group_of[module], group_of[target]
        # The PDF modules and the workbook modules never include each other;
        # the conversion driver reaches the PDF modules only through their drivers.
        if theirs == "shared" or mine == theirs:
            continue
        if (mine in pdf_groups) != (theirs in pdf_groups) and not (mine == "conversion" and theirs == "pdf_drivers"):
            failures.append(f"{where}, a PDF module and a workbook or conversion module")
print("\n".join(failures) or f"core includes: {len(layer_of)} modules in {len(layers)} layers, every include down")
sys.exit(1 if failures else 0)

#!/usr/bin/env bash
# A program without its qpdf module (lib/tramonel/plugins beside it) opens
# no PDF: the user is told which file could not be opened and what to do,
# and nothing is written. Where the module is, the same program locks.
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program goes one folder down, so that every place it looks for its
# module lies inside this folder, where there is none.
mkdir "$work/bin"
cp "$program" "$work/bin/"
printf '%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >> endobj\n2 0 obj << /Type /Pages /Count 1 /Kids [3 0 R] >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >> endobj\n4 0 obj << /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /Rect [10 10 90 30] /P 3 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%%%EOF\n' > "$work/hoja.pdf"

out=$("$work/bin/$(basename "$program")" "$work/hoja.pdf")
status=$?
expected="No se puede abrir «hoja.pdf»: falta una parte de Tramonel («libtramonel-qpdf.so»). Vuelve a instalar el programa."
[ $status -eq 1 ] || { echo "without its module: exit status $status, output: $out"; exit 1; }
[ "$out" = "$expected" ] || { echo "without its module the user is told: $out"; exit 1; }
[ ! -e "$work/hoja_bloqueado_fijo.pdf" ] || { echo "without its module a copy was written"; exit 1; }
echo "without its module: $out"

out=$("$program" "$work/hoja.pdf")
[ $? -eq 0 ] && [ "$out" = "1" ] && [ -e "$work/hoja_bloqueado_fijo.pdf" ] || { echo "with its module: $out"; exit 1; }
echo "with its module: one field locked"

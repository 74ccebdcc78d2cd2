#!/usr/bin/env bash
# Installs the build into a scratch prefix and validates what a desktop reads:
# the menu entry, the icon and the AppStream metadata; and that the qpdf
# module lies where the program looks for it (lib/tramonel/plugins beside its bin).
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.tramonel.Tramonel
for f in bin/tramonel lib/tramonel/plugins/libtramonel-qpdf.so share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg share/metainfo/$id.metainfo.xml; do
  [ -f "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
grep -q '^Icon=org.tramonel.Tramonel$' "$prefix/share/applications/$id.desktop"
echo "install layout and metadata valid"

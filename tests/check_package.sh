#!/usr/bin/env bash
# The Debian package, as a person on Debian installs it: built from this
# build with CPack, checked by lintian (no error, no warning), installed with
# apt, started under Xvfb until its window shows, its desktop entry (the
# file types it opens, its three actions) and AppStream metadata validated
# where they were installed, then removed, and nothing of it may be left.
# Neither installing nor removing it changes the desktop's default PDF
# application. Installing needs root; otherwise it stops after lintian and
# says it skipped (exit 77).
set -euo pipefail
build=$1
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/tramonel_*_amd64.deb)
lintian --fail-on error,warning "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || { echo "lintian reports errors or warnings"; exit 1; }
echo "lintian: no error, no warning"

if [ "$(id -u)" -ne 0 ]; then
  echo "installing a package needs root: skipped"
  exit 77
fi
if dpkg -s tramonel >/dev/null 2>&1; then
  echo "tramonel is installed on this machine already: left alone, skipped"
  exit 77
fi
export DEBIAN_FRONTEND=noninteractive
cleanup() { apt-get remove --purge -y -qq tramonel >/dev/null 2>&1 || true; rm -rf "$work"; }

# The default PDF application, as xdg-open finds it: on this machine as it
# is (a fresh home, no desktop settings: the PDF viewer installed with the
# tests is the default), and for a user who chose one in the desktop's own list.
mkdir -p "$work/home" "$work/chosen/.config" "$work/chosen/.local/share/applications"
printf '[Default Applications]\napplication/pdf=visor-elegido.desktop\n' > "$work/chosen/.config/mimeapps.list"
printf '[Desktop Entry]\nType=Application\nName=Visor\nExec=true %%f\nMimeType=application/pdf;\n' \
  > "$work/chosen/.local/share/applications/visor-elegido.desktop"
pdf_defaults() {
  echo "machine: $(env -i PATH="$PATH" HOME="$work/home" xdg-mime query default application/pdf)"
  echo "chosen: $(env -i PATH="$PATH" HOME="$work/chosen" xdg-mime query default application/pdf)"
}
defaults_before=$(pdf_defaults)
case "$defaults_before" in
  "machine: "$'\n'*) echo "no PDF application on this machine to compare with (mupdf is a test package)"; exit 1 ;;
esac

apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[ -x /usr/bin/tramonel ] || { echo "no /usr/bin/tramonel after install"; exit 1; }

# The installed program shows its window.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  /usr/bin/tramonel >/dev/null 2>&1 & pid=$!
  for i in $(seq 1 120); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"Tramonel\""; then kill $pid; exit 0; fi
    sleep 0.5
  done
  kill $pid 2>/dev/null; exit 1' || { echo "the installed tramonel showed no window"; exit 1; }
echo "installed tramonel: window shown"
# The qpdf module the program loads when it first opens a PDF, found where
# the package put it: the installed program handed a PDF by the file manager
# opens it, and the dynamic loader names the module it loaded.
printf '%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Count 1 /Kids [3 0 R] >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >> endobj\ntrailer << /Root 1 0 R >>\n%%%%EOF\n' > "$work/hoja.pdf"
loaded=$(xvfb-run -a -s "-screen 0 1024x768x24" bash -c "LD_DEBUG=files timeout 10 /usr/bin/tramonel --bloquear '$work/hoja.pdf' 2>&1" | grep -c "lib/tramonel/plugins/libtramonel-qpdf.so.*dynamically loaded" || true)
[ "$loaded" -ge 1 ] || { echo "the installed tramonel did not load its qpdf module"; exit 1; }
echo "installed qpdf module: loaded by the program when it opens a PDF"

id=org.tramonel.Tramonel
desktop=/usr/share/applications/$id.desktop
desktop-file-validate "$desktop"
appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml >/dev/null

# Offered by the file manager for PDFs and the three Office Open XML types,
# files passed as paths, with the three tools as actions.
for type in application/pdf application/vnd.openxmlformats-officedocument.wordprocessingml.document \
            application/vnd.openxmlformats-officedocument.spreadsheetml.sheet \
            application/vnd.openxmlformats-officedocument.presentationml.presentation; do
  grep -q "^$type=.*$id.desktop" /usr/share/applications/mimeinfo.cache || { echo "not registered for $type"; exit 1; }
done
grep -qx 'Exec=tramonel %F' "$desktop" || { echo "the desktop entry does not take files"; exit 1; }
for action in "combinar:Combinar PDFs:--combinar" "convertir:Convertir a PDF:--convertir" "bloquear:Bloquear PDF:--bloquear"; do
  IFS=: read -r key name option <<<"$action"
  sed -n "/^\[Desktop Action $key\]/,/^\[/p" "$desktop" | grep -qx "Name=$name" || { echo "no action $name"; exit 1; }
  sed -n "/^\[Desktop Action $key\]/,/^\[/p" "$desktop" | grep -qx "Exec=tramonel $option %F" || { echo "action $name runs something else"; exit 1; }
done
[ "$(pdf_defaults)" = "$defaults_before" ] || { echo "installing changed the default PDF application:"; pdf_defaults; exit 1; }
echo "desktop entry: 4 file types, 3 actions; the default PDF application is still: ${defaults_before//$'\n'/, }"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
apt-get remove --purge -y -qq tramonel >/dev/null
if dpkg -s tramonel >/dev/null 2>&1; then echo "tramonel still installed after removal"; exit 1; fi
[ "$(pdf_defaults)" = "$defaults_before" ] || { echo "removing changed the default PDF application:"; pdf_defaults; exit 1; }
for f in $files; do
  [ ! -e "$f" ] || { echo "left after removal: $f"; exit 1; }
done
echo "package built, installed, started, validated and removed without a trace"

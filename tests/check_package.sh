#!/usr/bin/env bash
# The Debian package, as a person on Debian installs it: built from this
# build with CPack, checked by lintian (no error, no warning), installed with
# apt, started under Xvfb until its window shows, its desktop entry and
# AppStream metadata validated where they were installed, then removed, and
# nothing of it may be left. Installing needs root; otherwise it stops after
# lintian and says it skipped (exit 77).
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

id=org.tramonel.Tramonel
desktop-file-validate /usr/share/applications/$id.desktop
appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml >/dev/null

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
apt-get remove --purge -y -qq tramonel >/dev/null
if dpkg -s tramonel >/dev/null 2>&1; then echo "tramonel still installed after removal"; exit 1; fi
for f in $files; do
  [ ! -e "$f" ] || { echo "left after removal: $f"; exit 1; }
done
echo "package built, installed, started, validated and removed without a trace"

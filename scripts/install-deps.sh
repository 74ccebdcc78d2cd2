#!/usr/bin/env bash
# Installs the Debian packages Tramonel needs to build, run and test.
# Does nothing when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n libqt6svg6
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libjpeg-dev zlib1g-dev libfreetype-dev libharfbuzz-dev
  libzip-dev libpugixml-dev libqpdf-dev libfontconfig-dev
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-urw-base35 fonts-noto-color-emoji
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui libreoffice-l10n-es
)
test_packages=(
  xvfb xauth qpdf poppler-utils mupdf-tools libpoppler-qt6-dev python3-openpyxl time
  desktop-file-utils appstream unzip clang libclang-rt-14-dev locales
  gnumeric libpaper-utils libnss3-tools
  dpkg-dev lintian x11-utils tzdata
  libpdfbox2-java default-jre-headless libactivation-java libjaxb-api-java
  mupdf xdg-utils dbus-daemon at-spi2-core python3-pyatspi
)

# What making the Debian package needs besides building: its dependencies
# computed and the package checked.
package_packages=(dpkg-dev lintian file)

wanted=("${packages[@]}")
[ "${1:-}" = "--with-tests" ] && wanted+=("${test_packages[@]}")
[ "${1:-}" = "--for-package" ] && wanted+=("${package_packages[@]}")

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
# Node.js runs the npm spreadsheet readers of the tests; any installed one will do.
if [ "${1:-}" = "--with-tests" ] && ! { command -v node && command -v npm; } >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando paquetes: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm spreadsheet readers (SheetJS, ExcelJS) at the versions locked in tests/readers.
if [ "${1:-}" = "--with-tests" ]; then
  readers="$(cd "$(dirname "$0")/.." && pwd)/tests/readers"
  if [ ! -f "$readers/node_modules/.package-lock.json" ] || [ "$readers/package-lock.json" -nt "$readers/node_modules/.package-lock.json" ]; then
    echo "Instalando los lectores de hojas de cálculo de las pruebas (npm)"
    npm ci --prefix "$readers" --no-audit --no-fund --loglevel=error >/dev/null
  fi
fi

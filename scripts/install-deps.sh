#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need,
# when any is missing, and those named as arguments. Safe to run again.
set -eu

PACKAGES="cmake g++ make pkg-config
qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev libvulkan-dev libxkbcommon-dev
qt6-serialport-dev qt6-multimedia-dev qt6-qpa-plugins
libqcustomplot-dev qt6-svg-dev
libsoxr-dev pulseaudio pulseaudio-utils
qt6-l10n-tools qt6-translations-l10n
fonts-liberation
libsqlite3-dev libpq-dev libzstd-dev postgresql util-linux sqlite3 python3
lintian
libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev sqlite3
xvfb xauth xdotool x11-apps xclip dbus"
# Packages a caller needs besides these (CI: clang clang-format).
PACKAGES="$PACKAGES $*"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if ! $SUDO apt-get install -y --no-install-recommends $missing; then
    $SUDO apt-get update
    # shellcheck disable=SC2086
    $SUDO apt-get install -y --no-install-recommends $missing
fi

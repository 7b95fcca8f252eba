#!/bin/sh
# Installs what is missing, builds with warnings as errors, and runs every test.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh -DHIVE_WERROR=ON
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${HIVE_JOBS:-$(nproc)}" --timeout 300

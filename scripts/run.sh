#!/bin/sh
# Installs what is missing, builds, and starts the analyser. Arguments go to
# the program (see: scripts/run.sh --help).
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/app/hive-analyzer "$@"

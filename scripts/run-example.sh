#!/usr/bin/env bash
# Sets everything up and runs the main job: the completion example.
# RORARUVA_BUILD_PREFIX (default: <repo>/build) places the build tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${RORARUVA_BUILD_PREFIX:-$here/build}
"$here/scripts/setup.sh" default
PYTHONPATH="$prefix/pkg" exec /usr/bin/python3.11 "$here/examples/complete.py"

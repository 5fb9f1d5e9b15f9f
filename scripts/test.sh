#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" default
cd "$here"
PYTHONPATH="$here/build/pkg" /usr/bin/python3.11 -m pytest -q tests

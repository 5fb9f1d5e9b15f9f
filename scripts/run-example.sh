#!/usr/bin/env bash
# Sets everything up and runs the main job: the completion example.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" default
PYTHONPATH="$here/build/pkg" exec /usr/bin/python3.11 "$here/examples/complete.py"

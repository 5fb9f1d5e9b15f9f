#!/usr/bin/env bash
# Sets everything up and runs the main job: the completion example (an
# engine filled by hand), then completions on the example project's real
# source with the command `python3.11 -m roraruva.complete FILE LINE:COL`,
# then its code warnings with `python3.11 -m roraruva.names PATH`.
# RORARUVA_BUILD_PREFIX (default: <repo>/build) places the build tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${RORARUVA_BUILD_PREFIX:-$here/build}
"$here/scripts/setup.sh" default
export PYTHONPATH="$prefix/pkg"
/usr/bin/python3.11 "$here/examples/complete.py"

cd "$here/examples/workshop"
complete() {
  echo "\$ python3.11 -m roraruva.complete $*      # $(sed -n "${2%%:*}p" "$1" | sed 's/^ *//')"
  /usr/bin/python3.11 -m roraruva.complete "$@"
  echo
}
echo "completions in examples/workshop/report.py"
echo
# a module's attributes: `items.` on line 7
complete report.py 7:12
# an instance of a class whose base class is in another file: `hammer.` on line 8
complete report.py 8:13
# a call's keyword arguments: inside `restock(` on line 9 (the names visible
# there come too; only the keyword arguments are shown here)
complete report.py 9:8 --json | /usr/bin/python3.11 -c "$(cat <<'PY'
import json, sys
header, answer = sys.stdin.read().split("\n", 1)
print(header)
items = json.loads(answer)
keywords = [item for item in items if item["name"].endswith("=")]
for item in keywords:
    print(f"{item['name']:<12} {', '.join(item['domains'])}")
print(f"... and {len(items) - len(keywords)} names visible at that point")
PY
)"

echo
echo "code warnings in examples/workshop/audit.py"
echo
echo "\$ python3.11 -m roraruva.names audit.py"
# Exit status 1: something was reported, as it should be here.
status=0
/usr/bin/python3.11 -m roraruva.names audit.py || status=$?
if [ "$status" -ne 1 ]; then
  echo "roraruva.names: expected exit status 1 (warnings reported), got $status" >&2
  exit 1
fi

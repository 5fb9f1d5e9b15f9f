#!/usr/bin/env bash
# Sets everything up and runs every test gate:
#   default  - the normal build and the whole test suite
#   asan     - AddressSanitizer + UndefinedBehaviorSanitizer build, whole suite
#   refleak  - build for the debug interpreter, reference and object counts
# `scripts/test.sh --only GATE` runs one gate.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

gates=(default asan refleak)
if [ "${1:-}" = "--only" ]; then gates=("$2"); fi

failed=()
run_gate() {
  local gate=$1
  echo "=== gate: $gate"
  case "$gate" in
    default)
      scripts/setup.sh default
      PYTHONPATH="$here/build/pkg" /usr/bin/python3.11 -m pytest -q -p no:cacheprovider tests
      ;;
    asan)
      scripts/setup.sh asan
      # The sanitizer runtimes must be loaded before the interpreter starts;
      # leak detection is off because the interpreter itself keeps memory
      # until exit (leaks are measured by the refleak gate instead).
      local preload
      preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
      LD_PRELOAD="$preload" \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        PYTHONMALLOC=malloc RORARUVA_SANITIZED=1 \
        PYTHONPATH="$here/build-asan/pkg" /usr/bin/python3.11 -m pytest -q -p no:cacheprovider tests
      ;;
    refleak)
      scripts/setup.sh dbg
      PYTHONPATH="$here/build-dbg/pkg" /usr/bin/python3.11-dbg -m pytest -q -p no:cacheprovider \
        tests/test_refleaks.py
      ;;
    *) echo "unknown gate $gate" >&2; return 2 ;;
  esac
}

for gate in "${gates[@]}"; do
  if ! run_gate "$gate"; then failed+=("$gate"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed gates: ${failed[*]}"
  exit 1
fi
echo "all gates passed: ${gates[*]}"

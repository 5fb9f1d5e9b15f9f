#!/usr/bin/env bash
# Sets everything up and runs every test gate, in this order:
#   default  - the normal build, the whole test suite and `mypy --strict` over
#              the engine (engine/roraruva)
#   asan     - AddressSanitizer + UndefinedBehaviorSanitizer build, whole suite
#   refleak  - build for the debug interpreter, reference and object counts,
#              reads of freed memory, the re-entrancy fuzzer
#   package  - `pip install .` into a fresh venv, the installed package
#              checked from there, a wheel, stubtest on the installed stubs
# `scripts/test.sh --only GATE` runs one gate.  Every gate runs even when an
# earlier one failed; the script fails when any gate failed.
#
# RORARUVA_BUILD_PREFIX (default: <repo>/build) places the three build trees
# at PREFIX, PREFIX-asan and PREFIX-dbg.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
prefix=${RORARUVA_BUILD_PREFIX:-$here/build}

gates=(default asan refleak package)
if [ "${1:-}" = "--only" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 [--only default|asan|refleak|package]" >&2; exit 2; }
  gates=("$2")
fi

# pytest with one interpreter.  A sanitizer report, or the debug
# interpreter's complaint about a reference count, is written straight to
# file descriptor 2 just before the process aborts, and would be lost with
# pytest's capture of that descriptor: the asan and refleak gates pass
# --capture=sys (Python-level output only) so that the report reaches the log.
pytest_in() {
  local python=$1
  shift
  "$python" -m pytest -q -p no:cacheprovider "$@"
}

# The module must really be instrumented and the sanitizer runtimes must be
# in the interpreter before anything else is loaded (run this one with the
# sanitizer environment): otherwise the gate would pass without checking
# anything.
check_instrumented() {
  local module
  module=$(ls "$prefix-asan"/pkg/roraruva/completionsbuilder.*.so)
  # ldd's whole output first: `ldd | grep -q` under pipefail fails whenever
  # grep stops reading before ldd has written everything (SIGPIPE).
  local deps
  deps=$(ldd "$module")
  if ! grep -q libasan <<<"$deps"; then
    echo "asan gate: $module is not built with AddressSanitizer" >&2
    return 1
  fi
}

check_runtimes_loaded() {
  if ! PYTHONPATH="$prefix-asan/pkg" /usr/bin/python3.11 -c '
import sys, roraruva.completionsbuilder
maps = open("/proc/self/maps").read()
sys.exit(0 if "libasan" in maps and "libubsan" in maps else 1)'; then
    echo "asan gate: the sanitizer runtimes are not loaded into the interpreter" >&2
    return 1
  fi
}

# The engine's annotations under `mypy --strict` (Debian's python3-mypy).
# With engine/ on MYPYPATH, engine/roraruva is checked as the package
# `roraruva` (explicit package bases, namespace packages: the source folder
# has no __init__.py of its own); the stubs of the native modules and of
# the sibling layer come from the built package tree on PYTHONPATH, which
# mypy reads as an installed typed package (its copies of the engine are
# not checked again).  mypy's cache stays in the build folder.  On failure,
# the files with errors and their count of errors close the output.
check_types() {
  local out status=0
  out=$(MYPYPATH="$here/engine" PYTHONPATH="$prefix/pkg" /usr/bin/python3.11 -m mypy --strict \
    --explicit-package-bases --namespace-packages --cache-dir "$prefix/mypy-cache" engine/roraruva 2>&1) \
    || status=$?
  printf '%s\n' "$out"
  [ $status -eq 0 ] && return 0
  local files
  files=$(grep -oE '^[^: ]+\.pyi?:[0-9]+: error' <<<"$out" | cut -d: -f1 | sort | uniq -c || true)
  if [ -n "$files" ]; then
    echo "default gate: mypy --strict found errors in (count, file):" >&2
    printf '%s\n' "$files" >&2
  else
    echo "default gate: mypy failed with status $status" >&2
  fi
  return 1
}

# One step of the package gate: says what runs, and what failed.
package_step() {
  local what=$1
  shift
  echo "--- package: $what"
  if ! "$@"; then
    echo "package gate: $what failed" >&2
    return 1
  fi
}

# The package as a user installs it, from this tree: a venv made by Debian's
# interpreter that still sees Debian's packages (pytest, mypy, wheel), `pip
# install .` without build isolation (no registry to isolate from), a wheel,
# tests/package run by the venv's interpreter from a folder outside the tree
# (so that only the installed package can be imported), and stubtest against
# the installed stubs.  The install and the wheel share one CMake build tree,
# so the wheel does not build the native modules a second time.
check_package() {
  local work=$1 venv=$1/venv
  # Only what pip installed may be imported.
  unset PYTHONPATH
  export RORARUVA_PACKAGE_BUILD_DIR=$work/build
  package_step "make a venv" /usr/bin/python3.11 -m venv --system-site-packages "$venv" || return 1
  package_step "pip install --no-build-isolation ." \
    "$venv/bin/pip" install --no-build-isolation --no-cache-dir . || return 1
  package_step "build a wheel" \
    "$venv/bin/pip" wheel --no-build-isolation --no-deps --no-cache-dir -w "$work/wheels" . || return 1
  package_step "check the installed package (tests/package)" \
    env -C "$work" RORARUVA_WHEEL_DIR="$work/wheels" "$venv/bin/python" -m pytest -q \
    -p no:cacheprovider --confcutdir="$here/tests/package" "$here/tests/package" || return 1
  package_step "stubtest on the installed package" scripts/stubtest.sh "$venv/bin/python" || return 1
}

run_gate() {
  local gate=$1
  echo "=== gate: $gate"
  # Each step is checked: `set -e` does not apply inside a function whose
  # status is tested by the caller.
  case "$gate" in
    default)
      scripts/setup.sh default || return 1
      # Both steps run; the gate fails when either does.
      local steps_failed=0
      PYTHONPATH="$prefix/pkg" pytest_in /usr/bin/python3.11 tests || steps_failed=1
      echo "--- default: mypy --strict engine/roraruva"
      check_types || steps_failed=1
      return $steps_failed
      ;;
    asan)
      scripts/setup.sh asan || return 1
      check_instrumented || return 1
      # Leak detection is off because the interpreter keeps memory until exit
      # (leaks are the refleak gate's job); PYTHONMALLOC=malloc hands every
      # object allocation to the sanitizer, so a use of a freed object is
      # caught too.
      local preload
      preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
      (
        export LD_PRELOAD="$preload"
        export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        export PYTHONMALLOC=malloc
        check_runtimes_loaded || exit 1
        PYTHONPATH="$prefix-asan/pkg" pytest_in /usr/bin/python3.11 --capture=sys tests
      ) || return 1
      ;;
    refleak)
      # The reference counts; under the debug interpreter as well, the tests
      # that read freed memory, the re-entrancy fuzzer and the files holding
      # the other re-entrancy faults (a second interpreter, far positions,
      # globals looked up at each use).
      scripts/setup.sh dbg || return 1
      PYTHONPATH="$prefix-dbg/pkg" pytest_in /usr/bin/python3.11-dbg --capture=sys \
        tests/test_refleaks.py tests/test_held_references.py tests/test_reentry_fuzz.py \
        tests/siblings/test_interpreters.py tests/test_utf8_helpers.py \
        tests/test_module_frame.py || return 1
      ;;
    package)
      scripts/setup.sh package || return 1
      local work status=0
      work=$(mktemp -d "${TMPDIR:-/tmp}/roraruva-package.XXXXXX")
      ( check_package "$work" ) || status=1
      rm -rf "$work"
      return $status
      ;;
    *) echo "unknown gate $gate" >&2; return 2 ;;
  esac
}

failed=()
# Every gate's packages first: Debian's python3.11-dbg pulls in the
# python3.11 release it was built with, so installing it only when the
# refleak gate comes would upgrade the interpreter between gates, and the
# gates before it would have tested another interpreter.
if ! scripts/setup.sh deps; then
  echo "setting up: the packages the gates need could not be installed" >&2
  exit 1
fi

for gate in "${gates[@]}"; do
  if ! run_gate "$gate"; then failed+=("$gate"); fi
done
passed=$((${#gates[@]} - ${#failed[@]}))
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed gates: ${failed[*]}"
fi
echo "gates: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]

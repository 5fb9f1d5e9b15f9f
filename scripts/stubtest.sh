#!/usr/bin/env bash
# Checks the typed stubs against the running modules with mypy's stubtest
# (Debian's python3-mypy):
#   scripts/stubtest.sh [PYTHON]
# PYTHON (default /usr/bin/python3.11) must import the package to check: a
# venv's interpreter for an installed package, or Debian's with
# PYTHONPATH=build/pkg for the build tree.
#
# 1. roraruva.completionsbuilder, and the engine's typed packages when the
#    tree has them (roraruva.workspace, the workspace API with its inline
#    annotations; roraruva.lsp, the language-server plugin), in full and
#    with no allowlist.
# 2. The partial stubs of the sibling layer (every other .pyi in the package):
#    what they declare must match the running classes; what they leave out is
#    not reported (--ignore-missing-stub).  The completions module is named
#    first so that it is imported first and the methods it publishes on
#    sibling classes are there when those classes are checked.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=${1:-/usr/bin/python3.11}
# Relative paths on PYTHONPATH would move with the working folder below.
if [ -n "${PYTHONPATH:-}" ]; then
  PYTHONPATH=$(cd "$PYTHONPATH" && pwd)
  export PYTHONPATH
fi

# Run from an empty folder: the interpreter puts its working folder first on
# the module path, and the source tree's roraruva/ must not stand in for the
# package being checked.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

modules=(roraruva.completionsbuilder)
for package in roraruva.workspace roraruva.codewarnings roraruva.lsp; do
  if "$python" -c 'import importlib.util, sys; sys.exit(importlib.util.find_spec(sys.argv[1]) is None)' \
      "$package"; then
    modules+=("$package")
  fi
done
# The engine's packages are plain Python with inline annotations, which
# stubtest reads as their stubs: what a module imports is not part of what
# it offers (the classes of other modules would otherwise be checked again
# under every module that imports them), as in a stub file.
cat > "$work/mypy.ini" <<'INI'
[mypy]
implicit_reexport = False
INI
echo "stubtest: ${modules[*]}"
"$python" -m mypy.stubtest --mypy-config-file "$work/mypy.ini" "${modules[@]}"

mapfile -t siblings < <("$python" -c '
import pathlib, kernlib, roraruva
for package in (roraruva, kernlib):
    for stub in sorted(pathlib.Path(package.__path__[0]).glob("*.pyi")):
        if stub.stem != "completionsbuilder":
            print(package.__name__ + "." + stub.stem)')
echo "stubtest (sibling stubs): ${siblings[*]}"
"$python" -m mypy.stubtest --ignore-missing-stub --allowlist "$here/siblings/stubs/allowlist.txt" \
  roraruva.completionsbuilder "${siblings[@]}"

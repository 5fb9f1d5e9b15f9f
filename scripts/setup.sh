#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (only
# what is missing), then builds the module and the sibling layer.
#   scripts/setup.sh [default|asan|dbg|package|deps]
# `package` installs what building and checking the installable package
# needs (a venv with pip and setuptools, wheel, mypy for stubtest, Neovim for
# the editor set-up) and builds nothing: `pip install .` runs the CMake
# build itself (setup.py).  `deps` installs what any variant needs and builds
# nothing (scripts/test.sh runs it before the first gate, so that every gate
# runs on the same interpreter).
# RORARUVA_BUILD_PREFIX (default: <repo>/build) places the build trees at
# PREFIX, PREFIX-asan and PREFIX-dbg.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-default}
prefix=${RORARUVA_BUILD_PREFIX:-$here/build}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -x /usr/bin/python3.11 ] || need+=(python3.11)
[ -f /usr/include/python3.11/Python.h ] || need+=(python3.11-dev)
/usr/bin/python3.11 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
/usr/bin/python3.11 -c 'import hypothesis' 2>/dev/null || need+=(python3-hypothesis)
# The workspace reads the standard library's stubs from mypy's copy of
# typeshed, and third-party `-stubs` packages from Debian's typeshed.
{ /usr/bin/python3.11 -c 'import mypy' 2>/dev/null \
    && [ -f /usr/lib/python3/dist-packages/mypy/typeshed/stdlib/VERSIONS ]; } || need+=(python3-mypy)
[ "$(dpkg-query -W -f='${Status}' python3-typeshed 2>/dev/null)" = "install ok installed" ] \
  || need+=(python3-typeshed)
# The language-server plugin plugs into Debian's python-lsp-server: its
# tests call the plugin's hooks with the server's own objects, and the
# package gate starts the server.
/usr/bin/python3.11 -c 'import pylsp' 2>/dev/null || need+=(python3-pylsp)
if [ "$variant" = dbg ] || [ "$variant" = deps ]; then
  [ -x /usr/bin/python3.11-dbg ] || need+=(python3.11-dbg)
fi
if [ "$variant" = package ] || [ "$variant" = deps ]; then
  # python3.11-venv brings the pip and setuptools wheels a new venv gets;
  # wheel and mypy come from the system through --system-site-packages.
  [ -f /usr/lib/python3.11/ensurepip/__init__.py ] || need+=(python3.11-venv)
  /usr/bin/python3.11 -c 'import pip' 2>/dev/null || need+=(python3-pip)
  /usr/bin/python3.11 -c 'import setuptools' 2>/dev/null || need+=(python3-setuptools)
  /usr/bin/python3.11 -c 'import wheel' 2>/dev/null || need+=(python3-wheel)
  /usr/bin/python3.11 -c 'import mypy.stubtest' 2>/dev/null || need+=(python3-mypy)
  # The README's Neovim set-up is run as written in a headless Neovim.
  command -v nvim >/dev/null || need+=(neovim)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

case "$variant" in
  package|deps) exit 0 ;;
  default) py=/usr/bin/python3.11; dir=$prefix; extra=() ;;
  asan)
    py=/usr/bin/python3.11; dir=$prefix-asan
    extra=(-DRORARUVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    ;;
  dbg)
    # Debian's debug headers (/usr/include/python3.11d) are symlinks into the
    # release ones beside their own pyconfig.h; g++'s default of resolving
    # symlinks in system header paths would pick the release pyconfig.h, and
    # the modules would then count no references for the debug interpreter.
    py=/usr/bin/python3.11-dbg; dir=$prefix-dbg
    extra=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-fno-canonical-system-headers)
    ;;
  *) echo "unknown variant $variant" >&2; exit 2 ;;
esac
cmake -S "$here" -B "$dir" -DPython3_EXECUTABLE=$py "${extra[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"

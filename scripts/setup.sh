#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (only
# what is missing), then builds the module and the sibling layer.
#   scripts/setup.sh [default|asan|dbg]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-default}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -x /usr/bin/python3.11 ] || need+=(python3.11)
[ -f /usr/include/python3.11/Python.h ] || need+=(python3.11-dev)
/usr/bin/python3.11 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
/usr/bin/python3.11 -c 'import hypothesis' 2>/dev/null || need+=(python3-hypothesis)
if [ "$variant" = dbg ]; then
  [ -x /usr/bin/python3.11-dbg ] || need+=(python3.11-dbg)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

case "$variant" in
  default) py=/usr/bin/python3.11; dir=build; extra=() ;;
  asan) py=/usr/bin/python3.11; dir=build-asan; extra=(-DRORARUVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  dbg) py=/usr/bin/python3.11-dbg; dir=build-dbg; extra=(-DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "unknown variant $variant" >&2; exit 2 ;;
esac
cmake -S "$here" -B "$here/$dir" -DPython3_EXECUTABLE=$py "${extra[@]}" >/dev/null
cmake --build "$here/$dir" -j"$(nproc)"

"""The process that describes one extension module of the user's.

Started by `isolated` as

    python3.11 -I -c BOOTSTRAP PACKAGE_FOLDER MODULE_PATH MODULE_NAME

with the stub's summary (`livedata.known_to_plain`, JSON) on standard
input.  It limits itself first (address space, processor time, size of
what it writes, no core file), imports the module from its file (not by
searching any path), describes it with `introspect` exactly as the
completing process describes the interpreter's own modules, and writes the
description (`livedata.description_to_plain`, JSON) to standard output,
then leaves without running any exit handler.  While the module is imported
and described, its standard output is the null device: what the module
prints never mixes with the answer.  Any failure is a non-zero exit.
"""

from __future__ import annotations

import importlib.machinery
import importlib.util
import json
import os
import resource
import sys
import types

from . import introspect, livedata

MEMORY_BYTES = 1 << 30           # address space of the whole process
CPU_SECONDS = 10                 # processor time (the parent's wall-clock limit comes first)
ANSWER_BYTES = 16 << 20          # the largest file (and so answer) it may write

# Run with `-c`, after `-I` (no current folder, no PYTHONPATH, no user site
# folder on the path): loads this package from the folder given, by file,
# so that no file of the user's named like one of its modules is taken.
BOOTSTRAP = """\
import importlib.util, os, sys
folder = sys.argv[1]
for name, path in (("roraruva", folder), ("roraruva.workspace", os.path.join(folder, "workspace"))):
    module_spec = importlib.util.spec_from_file_location(name, os.path.join(path, "__init__.py"),
                                                         submodule_search_locations=[path])
    module = importlib.util.module_from_spec(module_spec)
    sys.modules[name] = module
    module_spec.loader.exec_module(module)
from roraruva.workspace import describe_child
describe_child.main(sys.argv[2:])
"""


def limit_resources() -> None:
    """Soft and hard limits at once, so that the module cannot lift them.
    Under AddressSanitizer (the sanitizer build of the tests) the address
    space is not limited: its shadow memory alone reserves terabytes of it."""
    limits = [(resource.RLIMIT_FSIZE, ANSWER_BYTES), (resource.RLIMIT_CORE, 0)]
    if not _sanitized():
        limits.append((resource.RLIMIT_AS, MEMORY_BYTES))
    for which, value in limits:
        resource.setrlimit(which, (value, value))
    resource.setrlimit(resource.RLIMIT_CPU, (CPU_SECONDS, CPU_SECONDS + 1))


def _sanitized() -> bool:
    """Whether AddressSanitizer's runtime is in this process."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            return any("libasan" in line for line in maps)
    except OSError:
        return "libasan" in os.environ.get("LD_PRELOAD", "")


def import_file(name: str, path: str) -> types.ModuleType:
    """The extension module in file `path`, imported under `name`."""
    loader = importlib.machinery.ExtensionFileLoader(name, path)
    module_spec = importlib.util.spec_from_file_location(name, path, loader=loader)
    if module_spec is None:
        raise ImportError(f"{path}: no extension module")
    module = importlib.util.module_from_spec(module_spec)
    sys.modules[name] = module
    loader.exec_module(module)
    return module


def describe(name: str, path: str, known_plain: object) -> bytes:
    """The JSON description of the module in `path`."""
    known = livedata.known_from_plain(known_plain)
    module = import_file(name, path)
    model = introspect.describe(module, path, known)
    present = introspect.present_names(module, known)
    declared = getattr(module, "__all__", None)
    all_names = [n for n in declared if isinstance(n, str)] if isinstance(declared, (list, tuple)) else None
    plain = livedata.description_to_plain(model, present, all_names)
    return json.dumps(plain, ensure_ascii=True, separators=(",", ":")).encode("ascii")


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def main(argv: list[str]) -> None:
    status = 1
    try:
        limit_resources()
        path, name = argv
        known_plain = json.loads(sys.stdin.buffer.read())
        answer = os.dup(1)
        quiet = os.open(os.devnull, os.O_WRONLY)
        os.dup2(quiet, 1)
        _write_all(answer, describe(name, path, known_plain))
        status = 0
    finally:
        os._exit(status)

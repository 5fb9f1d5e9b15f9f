"""Modules a first request needs, made ready before it comes.

A first completion in a new process spends most of its time reading and
encoding `builtins`, `typing` and the other standard-library stubs and
sources, then resolving the names it offers.  `prewarm` loads the modules a
first request typically needs through the workspace's registry, the same
path a request takes: their models go to the model cache under the keys
the registry uses (path, size, modification time, target), so a changed
stub is a miss there as on any load; in the process they stay loaded, and
completing each module's attributes once leaves the resolver's answers for
them in memory.

The work is cut in steps, a module's loading and the resolution of its
names each one, so a caller that shares the workspace with requests (the
language-server plugin, from a background thread) holds its lock for one
step at a time.
"""

from __future__ import annotations

import contextlib
import os
import time
from collections.abc import Callable, Iterable
from dataclasses import dataclass, field
from typing import Any, ContextManager

__all__ = ["COMMON_MODULES", "FIRST_MODULES", "PREWARM_PATH", "PrewarmReport", "load_module", "prewarm",
           "prewarm_module", "resolve_names"]

# What nearly every first request reads: the builtins (plain names), typing
# (annotations of every stub), and os with os.path (the most common import).
FIRST_MODULES = ("builtins", "typing", "types", "abc", "collections.abc", "sys", "os", "os.path")
# Then the standard-library modules most often imported.
COMMON_MODULES = FIRST_MODULES + (
    "re", "collections", "pathlib", "json", "dataclasses", "enum", "functools", "itertools", "subprocess",
    "logging", "datetime", "time", "math", "io", "typing_extensions",
)

# The buffer the attributes are completed in lives in a folder that does not
# exist, so no module of any real folder can shadow the ones warmed.
PREWARM_PATH = os.path.join(os.sep, "nonexistent-roraruva-prewarm", "prewarm.py")


@dataclass
class PrewarmReport:
    """What a prewarm did: modules loaded, names not found, time taken."""

    loaded: list[str] = field(default_factory=list)
    missing: list[str] = field(default_factory=list)
    seconds: float = 0.0


def load_module(workspace: Any, name: str) -> bool:
    """Loads one module into the workspace (and so into its model cache);
    False when it is not found."""
    registry = workspace.registry
    registry.new_request()
    return registry.module_named(name) is not None


def resolve_names(workspace: Any, name: str) -> None:
    """Completes `name.` once, so the resolver's answers for the module's
    names are kept."""
    registry = workspace.registry
    text = f"import {name}\n{name}."
    try:
        workspace.completions(PREWARM_PATH, 2, len(name) + 1, text)
    finally:
        buffer = registry.by_loc.get(registry.cache.GetLocation(PREWARM_PATH))
        if buffer is not None:
            registry.drop(buffer)


def prewarm_module(workspace: Any, name: str, *, attributes: bool = True) -> bool:
    """`load_module`, then with `attributes` `resolve_names`; False when the
    module is not found."""
    if not load_module(workspace, name):
        return False
    if attributes:
        resolve_names(workspace, name)
    return True


def prewarm(workspace: Any, modules: Iterable[str] = FIRST_MODULES, *, attributes: bool = True,
            lock: Callable[[], ContextManager[Any]] | None = None,
            keep_going: Callable[[], bool] = lambda: True) -> PrewarmReport:
    """Loads `modules` into the workspace (with `attributes`, resolving
    their names too), each load and each resolution a step under `lock()`
    when given (a context manager made per step); stops early when
    `keep_going()` turns false.  A module that is not found is noted, one
    that fails to load is skipped: the workspace stays usable either way."""
    report = PrewarmReport()
    start = time.perf_counter()
    step: Callable[[], ContextManager[Any]] = lock or contextlib.nullcontext
    for name in modules:
        if not keep_going():
            break
        # Loading and resolving are two steps: a request waits for half as long.
        with step():
            try:
                found = load_module(workspace, name)
            except (OSError, ValueError, RecursionError, MemoryError):
                found = False
        (report.loaded if found else report.missing).append(name)
        if found and attributes and keep_going():
            with step():
                try:
                    resolve_names(workspace, name)
                except (OSError, ValueError, RecursionError, MemoryError):
                    pass
    report.seconds = time.perf_counter() - start
    return report

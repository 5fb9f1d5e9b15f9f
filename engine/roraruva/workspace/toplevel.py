"""The names that can follow `import `: the interpreter's built-in modules
and the top-level modules and packages in the folders of a search path."""

from __future__ import annotations

import importlib.machinery
import os
from collections.abc import Iterable


def top_level_modules(search_path: Iterable[str], builtin_modules: Iterable[str]) -> list[str]:
    """Sorted names of the modules `import name` can find: `builtin_modules`,
    and in each folder of `search_path` the folders and module files whose
    names are identifiers (an empty entry is the current folder)."""
    found = set(builtin_modules)
    suffixes = tuple(importlib.machinery.all_suffixes()) + (".pyi",)
    for folder in search_path:
        try:
            entries = os.scandir(folder or ".")
        except OSError:
            continue
        with entries:
            for entry in entries:
                name = entry.name
                if entry.is_dir():
                    if name.isidentifier():
                        found.add(name)
                    continue
                for suffix in suffixes:
                    if name.endswith(suffix):
                        stem = name[:-len(suffix)].partition(".")[0]
                        if stem.isidentifier() and stem != "__init__":
                            found.add(stem)
                        break
    return sorted(found)

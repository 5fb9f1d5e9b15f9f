"""Which files a scan reads: the `*.py` files of folders, less what the
configuration excludes and what `.gitignore` files ignore.

    for path in python_files(["src", "tool.py"], lookup):
        ...

A path that is no folder is read as it is, even when excluded (it was
named), unless `force_exclude`.  In a folder, sub-folders and files are
taken in sorted order, symbolic links to folders are not followed, and an
entry is left out when the configuration of its folder excludes it
(`exclude`, by default `config.DEFAULT_EXCLUDE`, and `extend-exclude`) or
a `.gitignore` ignores it: the `.gitignore` files of the folder and of the
folders above it up to the repository's top (the folder with `.git`; the
folder walked when there is none), the deeper file deciding last.
"""

from __future__ import annotations

import os
from collections.abc import Iterable, Iterator

from . import gitignore
from .config import ConfigLookup, Settings

__all__ = ["python_files"]

GITIGNORE = ".gitignore"

# (folder, its .gitignore's rules), outermost first.
Chain = tuple[tuple[str, tuple[gitignore.Rule, ...]], ...]


def python_files(paths: Iterable[str], lookup: ConfigLookup | None = None,
                 force_exclude: bool = False) -> Iterator[str]:
    """The files to scan, each folder's in sorted order.  `lookup` gives
    each folder's configuration (default: the defaults everywhere);
    ConfigError from it goes to the caller."""
    lookup = lookup or _Defaults()
    for path in paths:
        if os.path.isdir(path):
            yield from _walk(path, lookup, _chain_above(path))
        elif not (force_exclude and _excluded(path, lookup)):
            yield path


def _walk(folder: str, lookup: ConfigLookup, chain: Chain) -> Iterator[str]:
    chain = _with_own(folder, chain)
    settings = lookup.for_path(folder, is_dir=True)
    try:
        with os.scandir(folder) as scan:
            entries = sorted(scan, key=lambda entry: entry.name)
    except OSError:
        return
    folders = []
    for entry in entries:
        is_dir = entry.is_dir(follow_symlinks=False)
        if not is_dir and not entry.name.endswith(".py"):
            continue
        path = os.path.join(folder, entry.name)
        if settings.excludes(path, folders=False) or _ignored(chain, path, is_dir):
            continue
        if is_dir:
            folders.append(path)
        else:
            yield path
    for path in folders:
        yield from _walk(path, lookup, chain)


def _excluded(path: str, lookup: ConfigLookup) -> bool:
    """Whether a named file would be left out of a walk of its folders."""
    if lookup.for_path(path).excludes(path):
        return True
    folder = os.path.dirname(os.path.abspath(path))
    top = _repository_top(folder) or folder
    chain: Chain = ()
    below = folder
    steps = []
    while True:
        steps.append(below)
        if below == top or os.path.dirname(below) == below:
            break
        below = os.path.dirname(below)
    for step in reversed(steps):
        if step != top and _ignored(chain, step, True):
            return True
        chain = _with_own(step, chain)
    return bool(_ignored(chain, path, False))


def _chain_above(folder: str) -> Chain:
    """The `.gitignore` rules of the folders above a folder, up to its
    repository's top (none outside a repository)."""
    folder = os.path.abspath(folder)
    top = _repository_top(folder)
    if top is None or top == folder:
        return ()
    above = []
    current = os.path.dirname(folder)
    while True:
        above.append(current)
        if current == top or os.path.dirname(current) == current:
            break
        current = os.path.dirname(current)
    chain: Chain = ()
    for step in reversed(above):
        chain = _with_own(step, chain)
    return chain


def _repository_top(folder: str) -> str | None:
    current = os.path.abspath(folder)
    while True:
        if os.path.exists(os.path.join(current, ".git")):
            return current
        parent = os.path.dirname(current)
        if parent == current:
            return None
        current = parent


def _with_own(folder: str, chain: Chain) -> Chain:
    """The chain with the folder's own `.gitignore` added, if it has one."""
    path = os.path.join(folder, GITIGNORE)
    if not os.path.isfile(path):        # a pipe so named would block the read
        return chain
    try:
        with open(path, encoding="utf-8", errors="replace") as stream:
            text = stream.read()
    except OSError:
        return chain
    rules = gitignore.parse(text)
    return chain + ((os.path.abspath(folder), rules),) if rules else chain


def _ignored(chain: Chain, path: str, is_dir: bool) -> bool:
    decision = None
    absolute = os.path.abspath(path)
    for base, rules in chain:
        relative = os.path.relpath(absolute, base).replace(os.sep, "/")
        if relative.startswith(".."):
            continue
        found = gitignore.ignored(rules, relative, is_dir)
        if found is not None:
            decision = found
    return bool(decision)


class _Defaults(ConfigLookup):
    """The defaults for every folder: no pyproject.toml is read."""

    def __init__(self) -> None:
        super().__init__()
        self._settings = Settings(self.cwd)

    def for_path(self, path: str, is_dir: bool = False) -> Settings:
        return self._settings

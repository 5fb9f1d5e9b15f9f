"""Where a module lives: the file's own folder and package root, then a
search path, in the interpreter's own order; and the stub that describes it.

Nothing is imported or run to find a module: folders are listed, and the
listings are kept and listed again only when a folder's modification time
changes (or changed so recently that a later change in the same tick could
hide), so that a file created or deleted later is found or forgotten.

The interpreter's order, per search-path folder: a package folder with an
`__init__` (source or compiled) before a module file of the same name, an
extension module (`importlib.machinery.EXTENSION_SUFFIXES`, in that order)
before a `.py` file, and a folder without `__init__` only as a portion of a
namespace package, when no regular package or module is found anywhere on
the path. Modules compiled into the interpreter (`sys.builtin_module_names`)
come before the path.

Stubs, first found wins: a `.pyi` beside the module (`m.pyi`, or
`pkg/__init__.pyi`), then a `<top>-stubs` package on the search path, then
the standard library's stubs folder, honouring its `VERSIONS` file for the
target version. The standard library's stubs describe the standard
library's modules only: they apply to a module found in one of the
interpreter's standard-library folders, built in, or found nowhere else
(stub-only), never to a user's module that shadows a standard name. A
module with a stub and nothing else is a valid module_spec.

`os.path` is no file: `os` binds it to `posixpath` (`ntpath` on Windows).
Its module_spec has the name `os.path`, the source of that module and the stub
`os/path.pyi`.
"""

from __future__ import annotations

import importlib.machinery
import os
import stat
import sys
import time
from collections.abc import Iterable, Sequence
from dataclasses import dataclass

__all__ = ["DEFAULT_STDLIB_STUBS", "ModuleSpec", "ModuleFinder"]

_TYPESHED_STDLIB = "/usr/lib/python3/dist-packages/mypy/typeshed/stdlib"
DEFAULT_STDLIB_STUBS: str | None = _TYPESHED_STDLIB if os.path.isdir(_TYPESHED_STDLIB) else None

BUILT_IN = "<built-in>"
_EXTENSION_SUFFIXES = tuple(importlib.machinery.EXTENSION_SUFFIXES)
# Modules a package binds to a name that is no file of its own.
_RUNTIME_ALIASES = {"os.path": "ntpath" if os.name == "nt" else "posixpath"}
_RACY_NS = 2_000_000_000  # a listing taken this soon after a change is taken again next time
_MAX_LISTINGS = 20_000  # folder listings kept; beyond, the cache starts over


@dataclass(frozen=True)
class ModuleSpec:
    """Where one module lives."""

    name: str  # absolute dotted name
    source: str | None  # the .py file (a package's __init__.py)
    stub: str | None  # the .pyi that describes it
    compiled: str | None  # the extension module file, or "<built-in>"
    search_locations: tuple[str, ...]  # for a package, the folders its submodules are searched in

    @property
    def is_package(self) -> bool:
        return bool(self.search_locations)

    @property
    def is_namespace(self) -> bool:
        """A package of folders without `__init__` (and no stub of its own)."""
        return self.is_package and self.source is None and self.compiled is None and self.stub is None


@dataclass(frozen=True)
class _Listing:
    """What one folder holds, by module name."""

    mtime: int
    listed: int  # when the listing was taken (ns)
    sources: frozenset[str]  # `name.py` files
    stubs: frozenset[str]  # `name.pyi` files
    compiled: dict[str, str]  # name: file name of the extension module (first suffix wins)
    folders: frozenset[str]  # subfolders whose name is an identifier or `<identifier>-stubs`

    def has_init(self, stubs: bool = False) -> bool:
        """True for a regular package's folder (with `stubs`: a stub package's too)."""
        return "__init__" in self.sources or "__init__" in self.compiled or (stubs and "__init__" in self.stubs)

    def has_modules(self) -> bool:
        return bool(self.sources or self.stubs or self.compiled)


_EMPTY = _Listing(-1, 0, frozenset(), frozenset(), {}, frozenset())


@dataclass(frozen=True)
class _Runtime:
    """What the interpreter would import (or None when it finds nothing)."""

    source: str | None
    compiled: str | None
    locations: tuple[str, ...]  # a package's folders
    entry: str  # the search-path folder the top-level module was found in ("" for built-in)


class ModuleFinder:
    """Finds modules as the interpreter would, without importing anything."""

    def __init__(
        self,
        search_path: Sequence[str] | None = None,
        stdlib_stubs: str | None = DEFAULT_STDLIB_STUBS,
        python_version: tuple[int, int] = (3, 11),
        *,
        stdlib_folders: Sequence[str] | None = None,
        builtin_modules: Sequence[str] | None = None,
        recheck_after: float = 0.2,
    ) -> None:
        """`search_path` None: the running interpreter's `sys.path` (entries
        that are not folders are skipped). `stdlib_folders`: the folders whose
        modules the standard library's stubs describe (default: the running
        interpreter's standard library and its `lib-dynload`).
        `builtin_modules`: default `sys.builtin_module_names`.
        `recheck_after`: seconds during which a folder checked once is
        trusted without looking at its modification time again (and a found
        module_spec is answered again); `refresh()` ends that at once."""
        if search_path is None:
            search_path = [p for p in sys.path if p and os.path.isdir(p)]
        self.search_path: tuple[str, ...] = _unique(os.path.abspath(p) for p in search_path)
        self.stdlib_stubs = os.path.abspath(stdlib_stubs) if stdlib_stubs else None
        self.python_version = tuple(python_version)
        if stdlib_folders is None:
            stdlib = os.path.dirname(os.__file__)
            stdlib_folders = (stdlib, os.path.join(stdlib, "lib-dynload"))
        self.stdlib_folders = frozenset(os.path.abspath(p) for p in stdlib_folders)
        self.builtin_modules = frozenset(sys.builtin_module_names if builtin_modules is None else builtin_modules)
        self.recheck_after = recheck_after
        self._listings: dict[str, _Listing] = {}
        self._checked: dict[str, float] = {}  # folder: when its modification time was last looked at
        self._stub_folders: set[str] = set()  # folders of stub-only packages from stub trees
        self._generation = 0  # counts the listings that changed
        self._found: dict[tuple[str, tuple[str, ...]], tuple[ModuleSpec | None, int, float]] = {}
        self._versions: dict[str, tuple[tuple[int, int], tuple[int, int] | None]] | None = None
        self._versions_read = False

    # ---- public ----------------------------------------------------------------------

    def refresh(self) -> None:
        """Look at every folder's modification time again on next use (a
        caller that knows files changed, or one that starts a request)."""
        self._checked.clear()
        self._found.clear()

    def find(self, name: str, from_file: str | None = None) -> ModuleSpec | None:
        """The module_spec of the module with the absolute dotted `name`, or None.
        With `from_file`: that file's folder and its package root are
        searched first, then the search path."""
        entries = self._entries(from_file)
        key = (name, entries)
        now = time.monotonic()
        found = self._found.get(key)
        if found is not None and found[1] == self._generation and now - found[2] < self.recheck_after:
            return found[0]
        module_spec = self._find(name, entries)
        if len(self._found) >= _MAX_LISTINGS:
            self._found.clear()
        self._found[key] = (module_spec, self._generation, now)
        return module_spec

    def _find(self, name: str, entries: tuple[str, ...]) -> ModuleSpec | None:
        parts = _parts(name)
        if parts is None:
            return None
        top = parts[0]
        runtime = self._runtime_top(top, entries)
        stdlib = runtime is None or runtime.entry in self.stdlib_folders or runtime.entry == ""
        module_spec = self._spec(parts[:1], runtime, entries, stdlib, entries)
        for i in range(1, len(parts)):
            if module_spec is None:
                return None
            parent = module_spec
            locations = tuple(loc for loc in parent.search_locations if not self._stub_tree(loc))
            runtime = self._lookup(locations, parts[i], top=False) if locations else None
            if runtime is None and stdlib:
                alias = _RUNTIME_ALIASES.get(".".join(parts[:i + 1]))
                if alias is not None:
                    runtime = self._runtime_top(alias, self.search_path)
            module_spec = self._spec(parts[:i + 1], runtime, entries, stdlib, locations)
        return module_spec

    def resolve_relative(self, name: str, level: int, from_file: str) -> str | None:
        """The absolute name of `from <level dots><name> import ...` written in
        `from_file`; None when the dots climb above the top package (or the
        file is in no package)."""
        if level <= 0:
            return name if _parts(name) is not None else None
        if name and _parts(name) is None:
            return None
        package = self.module_name_for(from_file)
        if not _is_init(from_file):
            package = package.rpartition(".")[0]
        parts = package.split(".") if package else []
        if level > len(parts):
            return None
        base = parts[:len(parts) - level + 1]
        return ".".join(base + [name] if name else base)

    def module_name_for(self, path: str) -> str:
        """The dotted name of the module in `path` (a `.py`, `.pyi` or
        extension file, or a package folder): its name under the folders
        above it that hold an `__init__` (a stub package's `__init__.pyi`
        counts; `<top>-stubs` stands for `<top>`; a file of the standard
        library's stubs is named by its place there). When a search-path folder
        holds the file through folders without `__init__` (a namespace
        package), the name under that folder, the longer one, is the name."""
        path = os.path.abspath(path)
        folder, filename = os.path.split(path)
        stem = _module_stem(filename)
        if stem is None:
            stem = filename  # a package folder
        if self.stdlib_stubs is not None:
            relative = _relative_parts(path, self.stdlib_stubs)
            if relative is not None:
                return ".".join(relative[:-1] + ([] if stem == "__init__" else [stem]))
        walked = [] if stem == "__init__" else [stem]
        while True:
            parent = os.path.dirname(folder)
            if parent == folder or not self._listing(folder).has_init(stubs=True):
                break
            walked.insert(0, os.path.basename(folder))
            folder = parent
        candidates = [walked]
        for root in self.search_path:
            relative = _relative_parts(path, root)
            if relative is not None:
                parts = relative[:-1] + ([] if stem == "__init__" else [stem])
                if len(parts) > len(walked) and all(p.isidentifier() for p in parts):
                    candidates.append(parts)
        # The nearest search-path folder names it; the walk when none holds it.
        best = min(candidates[1:], key=len) if len(candidates) > 1 else walked
        if best and best[0].endswith("-stubs"):
            best = [best[0][:-len("-stubs")]] + best[1:]
        return ".".join(best)

    def submodules(self, module_spec: ModuleSpec) -> list[str]:
        """The short names of a package's submodules and subpackages (source,
        stub or compiled), sorted; the stubs' own package folders count too."""
        folders = list(module_spec.search_locations)
        parts = module_spec.name.split(".")
        for stub_folder in (self._stubs_package_folder(parts), self._stdlib_stub_folder(parts)):
            if stub_folder is not None:
                folders.append(stub_folder)
        if module_spec.stub and os.path.basename(module_spec.stub) == "__init__.pyi":
            folders.append(os.path.dirname(module_spec.stub))
        names: set[str] = set()
        for folder in _unique(folders):
            listing = self._listing(folder)
            in_stdlib = self._in_stdlib_stubs(folder)
            found = set(listing.sources) | set(listing.stubs) | set(listing.compiled)
            for sub in listing.folders:
                if sub.isidentifier() and sub != "__pycache__":
                    inner = self._listing(os.path.join(folder, sub))
                    if inner.has_modules():
                        found.add(sub)
            found.discard("__init__")
            for short in found:
                if short.isidentifier() and (not in_stdlib or self._available(f"{module_spec.name}.{short}")):
                    names.add(short)
        return sorted(names)

    # ---- the runtime lookup -------------------------------------------------------------

    def _entries(self, from_file: str | None) -> tuple[str, ...]:
        if from_file is None:
            return self.search_path
        folder = os.path.dirname(os.path.abspath(from_file))
        root = folder
        while True:
            parent = os.path.dirname(root)
            if parent == root or not self._listing(root).has_init():
                break
            root = parent
        return _unique((folder, root) + self.search_path)

    def _runtime_top(self, top: str, entries: Sequence[str]) -> _Runtime | None:
        if top in self.builtin_modules:
            return _Runtime(None, BUILT_IN, (), "")
        return self._lookup(entries, top, top=True)

    def _lookup(self, folders: Sequence[str], name: str, top: bool) -> _Runtime | None:
        """`name` in `folders`, in the interpreter's order."""
        portions: list[str] = []
        first_entry = ""
        for folder in folders:
            listing = self._listing(folder)
            entry = folder if top else ""
            if name in listing.folders:
                package = os.path.join(folder, name)
                inner = self._listing(package)
                if inner.has_init():
                    source = os.path.join(package, "__init__.py") if "__init__" in inner.sources else None
                    compiled = inner.compiled.get("__init__")
                    return _Runtime(source, os.path.join(package, compiled) if compiled else None,
                                    (package,), entry)
            compiled = listing.compiled.get(name)
            if compiled is not None or name in listing.sources:
                source = os.path.join(folder, name + ".py") if name in listing.sources else None
                return _Runtime(source, os.path.join(folder, compiled) if compiled else None, (), entry)
            if name in listing.folders:
                if not portions:
                    first_entry = entry
                portions.append(os.path.join(folder, name))
        if portions:
            return _Runtime(None, None, tuple(portions), first_entry)
        return None

    # ---- stubs ------------------------------------------------------------------------------

    def _spec(self, parts: list[str], runtime: _Runtime | None, entries: Sequence[str], stdlib: bool,
              parent_locations: Sequence[str]) -> ModuleSpec | None:
        """The module_spec of `parts` given what the interpreter would import."""
        stub = self._stub_beside(runtime) if runtime is not None else None
        if stub is None:
            stub = self._stubs_package_stub(parts, entries)
        if stub is None and stdlib:
            stub = self._stdlib_stub(parts)
        if stub is None and runtime is None:
            # A stub alone among the modules of its package (or on the path).
            for folder in parent_locations:
                if not self._stub_tree(folder) and parts[-1] in self._listing(folder).stubs:
                    stub = os.path.join(folder, parts[-1] + ".pyi")
                    break
        if runtime is None and stub is None:
            return None
        if runtime is not None:
            source, compiled, locations = runtime.source, runtime.compiled, runtime.locations
        else:
            assert stub is not None     # found when nothing else was
            source = compiled = None
            locations = (os.path.dirname(stub),) if os.path.basename(stub) == "__init__.pyi" else ()
            if locations and (stub in (self._stubs_package_stub(parts, entries), self._stdlib_stub(parts))):
                self._stub_folders.add(locations[0])
        return ModuleSpec(".".join(parts), source, stub, compiled, locations)

    def _stub_beside(self, runtime: _Runtime) -> str | None:
        if runtime.locations:
            for folder in runtime.locations:
                if "__init__" in self._listing(folder).stubs:
                    return os.path.join(folder, "__init__.pyi")
            return None
        module = runtime.source or runtime.compiled
        if module is None or module == BUILT_IN:
            return None
        folder, filename = os.path.split(module)
        stem = _module_stem(filename)
        if stem is not None and stem in self._listing(folder).stubs:
            return os.path.join(folder, stem + ".pyi")
        return None

    def _stub_file_or_package(self, folder: str, parts: Sequence[str]) -> str | None:
        """`folder/a/b/c.pyi` or `folder/a/b/c/__init__.pyi` for parts a, b, c
        (a module file wins over a package folder of the same name, as in a
        stub package the two never both hold stubs)."""
        for part in parts[:-1]:
            if part not in self._listing(folder).folders:
                return None
            folder = os.path.join(folder, part)
        last = parts[-1]
        listing = self._listing(folder)
        if last in listing.stubs:
            return os.path.join(folder, last + ".pyi")
        if last in listing.folders:
            package = os.path.join(folder, last)
            if "__init__" in self._listing(package).stubs:
                return os.path.join(package, "__init__.pyi")
        return None

    def _stubs_package_folder(self, parts: Sequence[str]) -> str | None:
        """The folder of the `<top>-stubs` package for `parts`, if it is a package there."""
        for entry in self.search_path:
            if parts[0] + "-stubs" in self._listing(entry).folders:
                folder = os.path.join(entry, parts[0] + "-stubs", *parts[1:])
                return folder if self._listing(folder).has_modules() else None
        return None

    def _stubs_package_stub(self, parts: Sequence[str], entries: Sequence[str]) -> str | None:
        for entry in entries:
            stubs = parts[0] + "-stubs"
            if stubs not in self._listing(entry).folders:
                continue
            folder = os.path.join(entry, stubs)
            if len(parts) == 1:
                return os.path.join(folder, "__init__.pyi") if "__init__" in self._listing(folder).stubs else None
            return self._stub_file_or_package(folder, parts[1:])
        return None

    def _stdlib_stub(self, parts: Sequence[str]) -> str | None:
        if self.stdlib_stubs is None or not self._available(".".join(parts)):
            return None
        return self._stub_file_or_package(self.stdlib_stubs, parts)

    def _stdlib_stub_folder(self, parts: Sequence[str]) -> str | None:
        if self.stdlib_stubs is None or not self._available(".".join(parts)):
            return None
        folder = os.path.join(self.stdlib_stubs, *parts)
        return folder if "__init__" in self._listing(folder).stubs else None

    def _available(self, name: str) -> bool:
        """True when the standard library's stubs list `name` (or the nearest
        listed package above it) for the target version."""
        versions = self._read_versions()
        if versions is None:
            return True
        parts = name.split(".")
        for k in range(len(parts), 0, -1):
            bounds = versions.get(".".join(parts[:k]))
            if bounds is not None:
                low, high = bounds
                return low <= self.python_version and (high is None or self.python_version <= high)
        return False

    def _read_versions(self) -> dict[str, tuple[tuple[int, int], tuple[int, int] | None]] | None:
        """The `VERSIONS` file of the standard library's stubs: module name to
        (first version, last version or None); None when there is none."""
        if not self._versions_read and self.stdlib_stubs is not None:
            self._versions_read = True
            try:
                with open(os.path.join(self.stdlib_stubs, "VERSIONS"), encoding="utf-8") as f:
                    lines = f.read().splitlines()
            except (OSError, UnicodeDecodeError):
                return None
            versions = {}
            for line in lines:
                module, _, bounds = line.split("#", 1)[0].partition(":")
                low, _, high = bounds.partition("-")
                try:
                    versions[module.strip()] = (_version(low), _version(high) if high.strip() else None)
                except ValueError:
                    continue  # a blank or malformed line
            self._versions = versions
        return self._versions

    # ---- folders ------------------------------------------------------------------------------

    def _listing(self, folder: str) -> _Listing:
        """What `folder` holds, listed again only when it changed."""
        now = time.monotonic()
        cached = self._listings.get(folder)
        if cached is not None and now - self._checked.get(folder, -1e300) < self.recheck_after:
            return cached
        try:
            info = os.stat(folder)
            mtime = info.st_mtime_ns if stat.S_ISDIR(info.st_mode) else None
        except (OSError, ValueError):
            mtime = None  # missing, unreadable, a loop of symbolic links, a name too long
        if mtime is None:
            listing = _EMPTY
        elif cached is not None and cached.mtime == mtime and cached.listed - mtime > _RACY_NS:
            listing = cached
        else:
            listing = _list(folder, mtime)
        if listing is not cached:
            if cached is None or listing != cached:
                self._generation += 1
            if len(self._listings) >= _MAX_LISTINGS:
                self._listings.clear()
                self._checked.clear()
        self._listings[folder] = listing
        self._checked[folder] = now
        return listing

    def _stub_tree(self, folder: str) -> bool:
        """True for the folder of a stub-only package from the standard
        library's stubs or a `-stubs` package: the modules under it are stubs,
        found by their full name there, not searched like code."""
        return folder in self._stub_folders or self._in_stdlib_stubs(folder)

    def _in_stdlib_stubs(self, folder: str) -> bool:
        return self.stdlib_stubs is not None and _relative_parts(folder, self.stdlib_stubs) is not None


# ---- helpers ------------------------------------------------------------------------------------


def _list(folder: str, mtime: int) -> _Listing:
    sources: set[str] = set()
    stubs: set[str] = set()
    compiled: dict[str, tuple[int, str]] = {}
    folders: set[str] = set()
    listed = time.time_ns()
    try:
        with os.scandir(folder) as it:
            for entry in it:
                name = entry.name
                try:
                    if name.endswith(".py"):
                        if entry.is_file():
                            sources.add(name[:-3])
                        continue
                    if name.endswith(".pyi"):
                        if entry.is_file():
                            stubs.add(name[:-4])
                        continue
                    for rank, suffix in enumerate(_EXTENSION_SUFFIXES):
                        if name.endswith(suffix):
                            stem = name[:-len(suffix)]
                            if "." not in stem and entry.is_file() and (stem not in compiled or rank < compiled[stem][0]):
                                compiled[stem] = (rank, name)
                            break
                    else:
                        if (name.isidentifier() or (name.endswith("-stubs") and name[:-6].isidentifier())) \
                                and entry.is_dir():
                            folders.add(name)
                except OSError:
                    continue  # a symlink loop, a vanished entry
    except OSError:
        pass
    return _Listing(mtime, listed, frozenset(sources), frozenset(stubs),
                    {stem: name for stem, (_, name) in compiled.items()}, frozenset(folders))


def _parts(name: str) -> list[str] | None:
    """The components of an absolute dotted name; None when one is not an
    identifier (empty components, path separators, ...)."""
    if not isinstance(name, str) or not name:
        return None
    parts = name.split(".")
    return parts if all(p.isidentifier() for p in parts) else None


def _module_stem(filename: str) -> str | None:
    """The module name of a `.py`, `.pyi` or extension file's name."""
    for suffix in (".py", ".pyi") + _EXTENSION_SUFFIXES:
        if filename.endswith(suffix):
            stem = filename[:-len(suffix)]
            return stem if "." not in stem else None
    return None


def _is_init(path: str) -> bool:
    return _module_stem(os.path.basename(path)) == "__init__"


def _relative_parts(path: str, root: str) -> list[str] | None:
    """The components of `path` below `root`; None when it is not below."""
    root = root.rstrip(os.sep) or os.sep
    if not path.startswith(root):
        return None
    rest = path[len(root):]
    if not rest.startswith(os.sep) and root != os.sep:
        return None
    parts = [p for p in rest.split(os.sep) if p]
    return parts if parts else None


def _unique(items: Iterable[str]) -> tuple[str, ...]:
    return tuple(dict.fromkeys(items))


def _version(text: str) -> tuple[int, int]:
    major, _, minor = text.strip().partition(".")
    return int(major), int(minor or 0)

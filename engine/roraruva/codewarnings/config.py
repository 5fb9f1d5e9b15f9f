"""The scanner's configuration: `[tool.roraruva]` of a `pyproject.toml`.

    [tool.roraruva]
    select = ["F", "E999"]            # codes, names or prefixes; default: every kind
    ignore = ["F841"]
    exclude = ["generated", "docs/*"] # replaces the default exclusions
    extend-exclude = ["legacy/"]      # adds to them
    per-file-ignores = {"__init__.py" = ["F401"], "tests/**" = ["unused-variable"]}

A file's configuration is the nearest `pyproject.toml` at or above its
folder that has a `[tool.roraruva]` table; one without the table is passed
over (the walk goes on up), and none found means the defaults.  Globs are
matched against the path relative to the configuration's folder (a glob
without `/` against any segment of it, see `gitignore.glob_regex`); a glob
that matches a folder matches everything below it.  Where `select` and
`ignore` both name a kind, the more specific code wins (`F401` over `F4`
over `F`; ignore on a tie); `unreadable-file` and `syntax-error` are
reported whatever `select` says, unless ignored.

A configuration that cannot be used is a `ConfigError`, whose text is one
line: the file, the key and what is wrong.
"""

from __future__ import annotations

import os
import tomllib
from collections.abc import Iterable, Sequence
from typing import Any, NamedTuple

from . import gitignore
from .codes import ALWAYS_REPORTED, CodeSet, UnknownCode
from .messages import Finding

__all__ = ["DEFAULT_EXCLUDE", "ConfigError", "ConfigLookup", "Globs", "Overrides", "Settings", "load"]

FILE_NAME = "pyproject.toml"
TABLE = "[tool.roraruva]"

DEFAULT_EXCLUDE = (".git", ".hg", ".svn", ".venv", "venv", ".tox", ".nox", ".eggs", ".mypy_cache", ".pytest_cache",
                   "__pycache__", "build", "dist", "node_modules", "site-packages")

KEYS = ("select", "ignore", "exclude", "extend-exclude", "per-file-ignores")


class ConfigError(Exception):
    """A configuration that cannot be used; the text is one line that says
    where and what."""


class Globs:
    """Globs relative to one folder (see `gitignore.glob_regex`)."""

    __slots__ = ("root", "patterns", "_regexes")

    def __init__(self, root: str, patterns: Iterable[str]) -> None:
        self.root = root
        self.patterns = tuple(patterns)
        self._regexes = tuple(gitignore.glob_regex(pattern.rstrip("/")) for pattern in self.patterns
                              if pattern.rstrip("/"))

    def matches(self, path: str, folders: bool = True) -> bool:
        """Whether a glob matches the path (absolute, or relative to the
        current folder), or with `folders` one of its folders up to the
        root."""
        if not self._regexes:
            return False
        relative = os.path.relpath(os.path.abspath(path), self.root).replace(os.sep, "/")
        segments = relative.split("/")
        for end in range(len(segments), 0 if folders else len(segments) - 1, -1):
            candidate = "/".join(segments[:end])
            if candidate in (".", ".."):
                break
            if any(regex.match(candidate) for regex in self._regexes):
                return True
        return False


class Overrides(NamedTuple):
    """What the command line sets in place of the file's keys (None: keep
    the file's)."""

    select: CodeSet | None = None
    ignore: CodeSet | None = None
    exclude: Sequence[str] | None = None
    extend_exclude: Sequence[str] | None = None


class Settings:
    """One configuration: what is reported and which paths are left out."""

    __slots__ = ("source", "root", "select", "ignore", "exclude", "extend_exclude", "per_file_ignores")

    def __init__(self, root: str, source: str | None = None, select: CodeSet | None = None,
                 ignore: CodeSet | None = None, exclude: Globs | None = None, extend_exclude: Globs | None = None,
                 per_file_ignores: tuple[tuple[Globs, CodeSet], ...] = ()) -> None:
        self.source = source            # the pyproject.toml read; None for the defaults
        self.root = root                # the folder its globs are relative to
        self.select = select            # None: every kind
        self.ignore = ignore or CodeSet(())
        self.exclude = exclude if exclude is not None else Globs(root, DEFAULT_EXCLUDE)
        self.extend_exclude = extend_exclude or Globs(root, ())
        self.per_file_ignores = per_file_ignores

    def overridden(self, overrides: Overrides, cwd: str) -> Settings:
        """These settings with the command line's in place of the file's
        (its globs relative to the current folder)."""
        return Settings(
            self.root, self.source,
            overrides.select if overrides.select is not None else self.select,
            overrides.ignore if overrides.ignore is not None else self.ignore,
            Globs(cwd, overrides.exclude) if overrides.exclude is not None else self.exclude,
            Globs(cwd, overrides.extend_exclude) if overrides.extend_exclude is not None else self.extend_exclude,
            self.per_file_ignores)

    def excludes(self, path: str, folders: bool = True) -> bool:
        """Whether `exclude` or `extend-exclude` leaves the path out (or,
        with `folders`, one of the folders it is in)."""
        return self.exclude.matches(path, folders) or self.extend_exclude.matches(path, folders)

    def reports(self, code: str, path: str) -> bool:
        """Whether a finding of a kind in a file is reported."""
        chosen = 0 if self.select is None else self.select.weight(code)
        if code in ALWAYS_REPORTED:
            chosen = max(chosen, 0)
        dropped = self.ignore.weight(code)
        for globs, codes in self.per_file_ignores:
            if code in codes and globs.matches(path):
                dropped = max(dropped, codes.weight(code))
        return chosen >= 0 and chosen > dropped

    def keep(self, findings: list[Finding]) -> list[Finding]:
        """The findings these settings report."""
        if self.select is None and not self.ignore and not self.per_file_ignores:
            return findings
        return [finding for finding in findings if self.reports(finding.code, finding.path)]


def load(path: str) -> Settings | None:
    """The settings of one pyproject.toml; None when it has no
    `[tool.roraruva]` table.  ConfigError when it cannot be read or its
    table is wrong."""
    where = _display(path)
    try:
        with open(path, "rb") as stream:
            data = tomllib.load(stream)
    except tomllib.TOMLDecodeError as error:
        raise ConfigError(f"{where}: not valid TOML: {error}") from None
    except UnicodeDecodeError:
        raise ConfigError(f"{where}: not valid TOML: the file is not UTF-8") from None
    except OSError as error:
        raise ConfigError(f"{where}: cannot be read: {error.strerror or error}") from None
    tool = data.get("tool")
    if not isinstance(tool, dict) or "roraruva" not in tool:
        return None
    return parse_table(tool["roraruva"], os.path.dirname(os.path.abspath(path)), where)


def parse_table(table: Any, root: str, where: str) -> Settings:
    """Settings from the `[tool.roraruva]` table of the file `where`, whose
    folder is `root` (pure: the table is the parsed TOML)."""
    if not isinstance(table, dict):
        raise ConfigError(f"{where}: {TABLE}: expected a table, got {_describe(table)}")
    for key in table:
        if key not in KEYS:
            raise ConfigError(f"{where}: {TABLE} unknown key {key!r} (known: {', '.join(KEYS)})")
    prefix = f"{where}: {TABLE}"
    select = _codes(table["select"], f"{prefix} select") if "select" in table else None
    ignore = _codes(table["ignore"], f"{prefix} ignore") if "ignore" in table else None
    exclude = Globs(root, _strings(table["exclude"], f"{prefix} exclude", "globs")) if "exclude" in table else None
    extend = (Globs(root, _strings(table["extend-exclude"], f"{prefix} extend-exclude", "globs"))
              if "extend-exclude" in table else None)
    per_file = []
    if "per-file-ignores" in table:
        value = table["per-file-ignores"]
        if not isinstance(value, dict):
            raise ConfigError(f"{prefix} per-file-ignores: expected a table of glob = [codes], "
                              f"got {_describe(value)}")
        for glob, codes in value.items():
            per_file.append((Globs(root, (glob,)), _codes(codes, f"{prefix} per-file-ignores {glob!r}")))
    return Settings(root, where, select, ignore, exclude, extend, tuple(per_file))


def _strings(value: Any, where: str, what: str) -> list[str]:
    if not isinstance(value, list):
        raise ConfigError(f"{where}: expected a list of {what}, got {_describe(value)}")
    for item in value:
        if not isinstance(item, str):
            raise ConfigError(f"{where}: expected a list of {what}, got {_describe(item)} in it")
    return value


def _codes(value: Any, where: str) -> CodeSet:
    try:
        return CodeSet.parse(_strings(value, where, "codes"))
    except UnknownCode as error:
        raise ConfigError(f"{where}: unknown code {error.code!r}") from None


def _describe(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, dict):
        return "a table"
    return repr(value)


def _display(path: str) -> str:
    """A path as the user reads it: relative to the current folder when
    inside it."""
    absolute = os.path.abspath(path)
    relative = os.path.relpath(absolute)
    return absolute if relative.startswith(os.pardir) else relative


class ConfigLookup:
    """Each path's settings, from the nearest pyproject.toml with a
    `[tool.roraruva]` table at or above it, with the command line's
    overrides.  Parsed files are kept by path, modification time and size,
    so an edited file is read again."""

    def __init__(self, overrides: Overrides | None = None, cwd: str | None = None) -> None:
        self.overrides = overrides
        self.cwd = cwd or os.getcwd()
        self._files: dict[str, tuple[tuple[int, int], Settings | ConfigError | None]] = {}
        self._default: Settings | None = None

    def for_path(self, path: str, is_dir: bool = False) -> Settings:
        """The settings of a file (or of a folder's contents); ConfigError
        when the file that applies cannot be used."""
        folder = os.path.abspath(path if is_dir else os.path.dirname(os.path.abspath(path)))
        while True:
            found = self._read(os.path.join(folder, FILE_NAME))
            if found is not None:
                return found
            parent = os.path.dirname(folder)
            if parent == folder:
                break
            folder = parent
        if self._default is None:
            self._default = self._with_overrides(Settings(self.cwd))
        return self._default

    def _read(self, path: str) -> Settings | None:
        try:
            status = os.stat(path)
        except OSError:
            return None
        key = (status.st_mtime_ns, status.st_size)
        cached = self._files.get(path)
        if cached is None or cached[0] != key:
            result: Settings | ConfigError | None
            try:
                loaded = load(path)
                result = None if loaded is None else self._with_overrides(loaded)
            except ConfigError as error:
                result = error
            cached = self._files[path] = (key, result)
        if isinstance(cached[1], ConfigError):
            raise cached[1]
        return cached[1]

    def _with_overrides(self, settings: Settings) -> Settings:
        return settings if self.overrides is None else settings.overridden(self.overrides, self.cwd)

"""The codes of the finding kinds, in one table (pure).

Each kind of finding has our own name (`unused-import`, what `Finding.code`
holds) and the short rule code other linters use for the same warning
(`F401`).  Suppression comments, `select`/`ignore` and the command's output
accept and show both; a new kind of finding is one row of `KINDS`.

A code written by a user (`CodeSet.parse`) is one of:

* a kind's name, any case: `unused-import`;
* a rule code, any case: `F401`;
* a prefix of rule codes: `F4`, `F` (as linters accept in select lists).
"""

from __future__ import annotations

from collections.abc import Iterable
from typing import NamedTuple

__all__ = ["KINDS", "ALWAYS_REPORTED", "CodeSet", "Kind", "UnknownCode", "kinds_named", "rule_of"]


class Kind(NamedTuple):
    name: str           # our name: Finding.code
    rule: str           # the rule code: F401


KINDS: tuple[Kind, ...] = (
    Kind("unused-import", "F401"),
    Kind("undefined-name", "F821"),
    Kind("undefined-export", "F822"),
    Kind("undefined-local", "F823"),
    Kind("unused-variable", "F841"),
    Kind("unreadable-file", "E902"),
    Kind("syntax-error", "E999"),
)

# Kinds that say a file was not scanned at all: `select` never drops them
# (only `ignore`, a per-file ignore or a suppression comment does), so that a
# narrow selection does not hide that a file went unread.
ALWAYS_REPORTED = frozenset({"unreadable-file", "syntax-error"})

_RULES = {kind.name: kind.rule for kind in KINDS}
_NAMES = frozenset(_RULES)
_FULL = 100         # how specific a kind's name or a whole rule code is


def rule_of(name: str) -> str:
    """The rule code of a kind (`F401`); a kind not in the table keeps its
    own name."""
    return _RULES.get(name, name)


class UnknownCode(ValueError):
    """A code that is no kind's name, rule code or prefix of one."""

    def __init__(self, code: str):
        super().__init__(f"unknown code {code!r}")
        self.code = code


class CodeSet:
    """Codes as a user wrote them, each matched to the kinds it names and
    how specific it is (a kind's name or whole rule code more than a
    prefix), so that `select` and `ignore` can be weighed against each
    other."""

    __slots__ = ("codes", "_weights")

    def __init__(self, codes: Iterable[str]) -> None:
        self.codes = tuple(codes)
        weights: dict[str, int] = {}
        for code in self.codes:
            for name, weight in kinds_named(code).items():
                weights[name] = max(weights.get(name, -1), weight)
        self._weights = weights

    @classmethod
    def parse(cls, codes: Iterable[str]) -> CodeSet:
        """A set of codes; UnknownCode for the first one that names nothing."""
        for code in codes:
            if not kinds_named(code):
                raise UnknownCode(code)
        return cls(codes)

    def weight(self, name: str) -> int:
        """How specifically the set names a kind: -1 not at all, else the
        length of the matching prefix (a name or whole code: more)."""
        return self._weights.get(name, -1)

    def __contains__(self, name: object) -> bool:
        return name in self._weights

    def __bool__(self) -> bool:
        return bool(self.codes)

    def __repr__(self) -> str:
        return f"CodeSet({list(self.codes)!r})"


def kinds_named(code: str) -> dict[str, int]:
    """The kinds a code names, each with how specifically."""
    code = code.strip()
    lowered = code.lower()
    if lowered in _NAMES:
        return {lowered: _FULL}
    upper = code.upper()
    if not upper or not upper[0].isalpha() or not upper.isalnum():
        return {}
    found = {}
    for kind in KINDS:
        if kind.rule.startswith(upper):
            found[kind.name] = _FULL if kind.rule == upper else len(upper)
    return found

"""How a name typed in part matches the names offered, and their order.

A name matches the partial name typed before the cursor as an exact-case
prefix, else as a prefix in any case (`basee` finds `BaseException`), else
as a subsequence in any case that begins with the same letter (`gcwd`
finds `getcwd`). The order: by how it matches, then a call's keyword
arguments, names of the innermost scope, public names, `_private` ones and
`__special__` ones, then by name.

Pure.
"""

from __future__ import annotations

import enum

__all__ = ["Match", "match", "rank"]


class Match(enum.IntEnum):
    """How a name matches, best first."""

    PREFIX = 0            # an exact-case prefix (or nothing typed)
    ANY_CASE_PREFIX = 1
    SUBSEQUENCE = 2


def match(name: str, partial: str) -> Match | None:
    """How `name` matches `partial`; None when it does not."""
    if name.startswith(partial):
        return Match.PREFIX
    folded, wanted = name.casefold(), partial.casefold()
    if folded.startswith(wanted):
        return Match.ANY_CASE_PREFIX
    if not wanted or folded[:1] != wanted[:1]:
        return None
    rest = iter(folded)
    if all(ch in rest for ch in wanted):
        return Match.SUBSEQUENCE
    return None


def group(name: str, *, keyword_argument: bool = False, innermost: bool = False) -> int:
    """Where a name goes among those that match alike."""
    if keyword_argument:
        return 0
    if innermost:
        return 1
    if name.startswith("__") and name.endswith("__"):
        return 4
    if name.startswith("_"):
        return 3
    return 2


def rank(name: str, how: Match, *, keyword_argument: bool = False, innermost: bool = False) -> tuple[int, int, str, str]:
    """The sort key of a name that matches `how`."""
    return (int(how), group(name, keyword_argument=keyword_argument, innermost=innermost), name.casefold(), name)

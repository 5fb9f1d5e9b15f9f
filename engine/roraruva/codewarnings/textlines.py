"""Which lines of a text mention given words, and which statements of a
tree hold such a line: the scanner's own passes read only those statements
instead of the whole tree."""

from __future__ import annotations

import ast
import bisect
import re
from collections.abc import Iterable


def _lone_carriage_return(text: str) -> bool:
    """Whether `\\r` alone ends a line somewhere (the parser counts it)."""
    return "\r" in text and "\r" in text.replace("\r\n", "")


def _numbered(text: str, positions: Iterable[int]) -> list[int] | None:
    """The line numbers (1-based, sorted, once each) of ascending positions;
    None when `\\r` alone ends a line (read every line then)."""
    if _lone_carriage_return(text):
        return None
    lines: list[int] = []
    line, previous = 1, 0
    for position in positions:
        line += text.count("\n", previous, position)
        previous = position
        if not lines or lines[-1] != line:
            lines.append(line)
    return lines


def lines_mentioning(text: str, words: Iterable[str]) -> list[int] | None:
    """The lines that mention one of `words` as a whole word (None: every
    line)."""
    mentions = re.compile(r"\b(?:%s)\b" % "|".join(re.escape(word) for word in words))
    return _numbered(text, (match.start() for match in mentions.finditer(text)))


def occurrences(text: str, needle: str) -> list[int]:
    """Where `needle` occurs in the text, in order."""
    found = []
    position = text.find(needle)
    while position >= 0:
        found.append(position)
        position = text.find(needle, position + len(needle))
    return found


def lines_of(text: str, positions: list[int]) -> list[int] | None:
    """The lines of ascending positions (None: every line)."""
    return _numbered(text, positions)


def holds_a_line(node: ast.stmt, lines: list[int] | None) -> bool:
    """Whether a statement spans one of `lines` (None: every line)."""
    if lines is None:
        return True
    index = bisect.bisect_left(lines, node.lineno)
    return index < len(lines) and lines[index] <= (node.end_lineno or node.lineno)

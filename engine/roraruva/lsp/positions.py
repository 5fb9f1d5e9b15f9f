"""Positions between the protocol and the workspace.

The protocol counts lines from 0 and columns in UTF-16 code units; the
workspace counts lines from 1 and columns in characters.  Lines end at
`\\r\\n`, `\\r` or `\\n` on both sides (a form feed or U+2028 ends no line,
as for the interpreter's parser)."""

from __future__ import annotations

from roraruva.workspace.sourcefile import split_lines

__all__ = ["line_text", "split_lines", "to_characters", "to_utf16"]


def line_text(text: str, line: int) -> str | None:
    """Line `line` (0-based) of `text` without its line end; None past the
    last line.  A text ending with a line end has an empty last line."""
    if line < 0:
        return None
    lines = split_lines(text, line + 1)
    return lines[line] if line < len(lines) else None


def to_characters(line: str, units: int) -> int:
    """The character column of a UTF-16 column on `line`, clamped to the
    line (a client may send a column past its end).  A column inside a
    surrogate pair counts the whole character."""
    if units <= 0:
        return 0
    if line.isascii():
        return min(units, len(line))
    counted = 0
    for index, char in enumerate(line):
        if counted >= units:
            return index
        counted += 2 if ord(char) > 0xFFFF else 1
    return len(line)


def to_utf16(line: str, column: int) -> int:
    """The UTF-16 column of a character column on `line` (a column past the
    line's end stays past it by as much)."""
    column = max(column, 0)
    head = line[:column]
    if head.isascii():
        return column
    return column + sum(1 for char in head if ord(char) > 0xFFFF)

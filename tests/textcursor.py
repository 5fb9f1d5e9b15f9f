"""The `|` cursor marker of the workspace, command and plugin tests.

A test writes the text being edited with one `|` where the cursor is:

    text, line, column = cursor("import os\\nos.pa|")     # the workspace's place: line 1-based,
                                                           # column 0-based in characters
    text, position = marked("import os\\nos.pa|")         # the protocol's: {"line": 0-based,
                                                           # "character": UTF-16 code units}
    found = locate(source, dedent=False)                   # all of it: text, offset, line, column, ...

The first `|` is the cursor; the text is dedented first (unless told not
to), so that a table of cases may indent its sources.  Lines end at `\\r\\n`,
`\\r` or `\\n`, as the parser and the protocol end them.
"""

import re
import textwrap
from dataclasses import dataclass

MARKER = "|"
_LINE_END = re.compile(r"\r\n|\r|\n")


@dataclass(frozen=True)
class Cursor:
    """Where the marker was, in the text without it."""

    text: str
    offset: int         # index in `text`
    line: int           # 1-based
    column: int         # 0-based, in characters
    character: int      # 0-based, in UTF-16 code units

    @property
    def position(self) -> dict:
        """The protocol's position: line 0-based, character in UTF-16 code units."""
        return {"line": self.line - 1, "character": self.character}


def locate(text: str, *, dedent: bool = True) -> Cursor:
    """The cursor at the first `|` of `text`; ValueError when there is none."""
    if dedent:
        text = textwrap.dedent(text)
    offset = text.find(MARKER)
    if offset < 0:
        raise ValueError(f"no cursor marker {MARKER!r} in {text!r}")
    before = text[:offset]
    line_start = max(before.rfind("\n"), before.rfind("\r")) + 1
    return Cursor(text=before + text[offset + len(MARKER):], offset=offset,
                  line=len(_LINE_END.findall(before)) + 1, column=offset - line_start,
                  character=len(before[line_start:].encode("utf-16-le")) // 2)


def cursor(text: str) -> tuple[str, int, int]:
    """(text without the marker, line 1-based, column 0-based in characters)."""
    found = locate(text)
    return found.text, found.line, found.column


def marked(text: str) -> tuple[str, dict | None]:
    """(text without the marker, the marker's protocol position); a text
    without a marker gives position None."""
    if MARKER not in text:
        return textwrap.dedent(text), None
    found = locate(text)
    return found.text, found.position

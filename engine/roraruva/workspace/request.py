"""One request's text, read once: the buffer (or the file, read and
decoded), its key in the store (hashed once) and its lines (split once),
each made when first needed, and the copies and positions the request
derives from it."""

from __future__ import annotations

import os

from . import sourcefile
from .store import ModuleStore


class RequestText:
    """The text one request reads; `path` is absolute.  Not changed once
    made (what it derives is kept)."""

    __slots__ = ("path", "text", "_key", "_lines")

    def __init__(self, path: str, text: str):
        self.path = path
        self.text = text
        self._key: tuple[str, int] | None = None
        self._lines: list[str] | None = None

    @classmethod
    def read(cls, path: str, text: str | None = None) -> RequestText:
        """The buffer `text`, else the file at `path` (SourceError when it
        cannot be read or decoded)."""
        path = os.path.abspath(path)
        if text is None:
            text = sourcefile.read_source(path)
        return cls(path, text)

    @property
    def key(self) -> tuple[str, int]:
        """The store's key of a module made from the text (hashed when first
        needed: a request that models a blanked copy never hashes this one)."""
        key = self._key
        if key is None:
            key = self._key = ModuleStore.text_key(self.text)
        return key

    @property
    def lines(self) -> list[str]:
        """The lines as the parser numbers them (`sourcefile.split_lines`)."""
        lines = self._lines
        if lines is None:
            lines = self._lines = sourcefile.split_lines(self.text)
        return lines

    def byte_column(self, line: int, column: int) -> int:
        """A character column as `ast` counts columns: UTF-8 bytes into the line."""
        lines = self.lines
        if 0 < line <= len(lines):
            return len(lines[line - 1][:column].encode("utf-8", "surrogatepass"))
        return column

    def blanked(self, start: int, end: int) -> RequestText:
        """The text with `start:end` replaced by spaces of the same length
        (every position stays where it is)."""
        return RequestText(self.path, self.text[:start] + " " * (end - start) + self.text[end:])

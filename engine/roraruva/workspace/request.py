"""One request's text, read once: the buffer (or the file, read and
decoded), its key in the store (hashed once) and its lines (split once),
each made when first needed, and the copies and positions the request
derives from it."""

from __future__ import annotations

import os
from dataclasses import dataclass
from functools import cached_property

from . import sourcefile
from .store import ModuleStore


@dataclass(frozen=True, eq=False)
class RequestText:
    """The text one request reads; `path` is absolute."""

    path: str
    text: str

    @classmethod
    def read(cls, path: str, text: str | None = None) -> RequestText:
        """The buffer `text`, else the file at `path` (SourceError when it
        cannot be read or decoded)."""
        path = os.path.abspath(path)
        if text is None:
            text = sourcefile.read_source(path)
        return cls(path, text)

    @cached_property
    def key(self) -> tuple[str, int]:
        """The store's key of a module made from the text (hashed when first
        needed: a request that models a blanked copy never hashes this one)."""
        return ModuleStore.text_key(self.text)

    @cached_property
    def lines(self) -> list[str]:
        """The lines as the parser numbers them (`sourcefile.split_lines`)."""
        return sourcefile.split_lines(self.text)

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

"""When a model made from a file can be trusted on the file's size and
modification time alone.

A file rewritten with the same size within one tick of its timestamp (file
systems that keep 1 or 2 seconds, tools that restore times) keeps the same
size and modification time.  A model recorded while the file's
modification time was that close to the clock could have missed such a
rewrite, so it is confirmed by content (a digest of the text it was made
from) the next time it is used; once confirmed outside the window it is
trusted again.  A model recorded later than that could not have missed a
rewrite: any later one gives the file a later modification time.

`must_confirm` is the rule (pure); `text_digest` and `file_digest` the
content; `Unconfirmed` the files of one loaded module still to confirm.
"""

from __future__ import annotations

import hashlib
import time

from . import sourcefile

__all__ = ["WINDOW_NS", "Unconfirmed", "file_digest", "must_confirm", "now_ns", "text_digest"]

# Wider than any file system's timestamp tick (FAT keeps 2 seconds), and
# than the skew between the clock and a file server's.
WINDOW_NS = 2_000_000_000


def now_ns() -> int:
    """The wall clock that modification times are compared with."""
    return time.time_ns()


def must_confirm(mtime_ns: int, recorded_at_ns: int, window_ns: int = WINDOW_NS) -> bool:
    """Whether a model of a file modified at `mtime_ns`, recorded at
    `recorded_at_ns` (taken before the file was read), must be confirmed by
    content: the file could have changed again within the same tick.  A
    modification time after the recording (a clock set back, a file from
    another machine) must be confirmed too."""
    return recorded_at_ns - mtime_ns < window_ns


def text_digest(text: str) -> bytes:
    """The digest of a file's text, as the model is made from it."""
    return hashlib.blake2b(text.encode("utf-8", "surrogatepass"), digest_size=16).digest()


def file_digest(path: str) -> bytes | None:
    """The digest of the file's text as it is now; None when it cannot be read."""
    try:
        return text_digest(sourcefile.read_source(path))
    except sourcefile.SourceError:
        return None


class Unconfirmed:
    """The files of one loaded model still to be confirmed by content:
    (path, modification time, digest of the text the model was made from)."""

    __slots__ = ("files",)

    def __init__(self) -> None:
        self.files: list[tuple[str, int, bytes | None]] = []

    def note(self, path: str, mtime_ns: int, recorded_at_ns: int, digest: bytes | None) -> None:
        """Notes a file read at `recorded_at_ns`, when the rule asks for it;
        a None digest (the text could not be read) never confirms."""
        if must_confirm(mtime_ns, recorded_at_ns):
            self.files.append((path, mtime_ns, digest))

    def confirmed(self) -> bool:
        """Whether every noted file still holds the text the model was made
        from; those confirmed outside the window are not looked at again."""
        kept: list[tuple[str, int, bytes | None]] = []
        for path, mtime_ns, digest in self.files:
            looked_at = now_ns()
            if digest is None or file_digest(path) != digest:
                return False
            if must_confirm(mtime_ns, looked_at):
                kept.append((path, mtime_ns, digest))
        self.files = kept
        return True

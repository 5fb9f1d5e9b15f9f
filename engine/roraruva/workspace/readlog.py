"""What an answer read: the locations of the modules whose records and
resolved names a native build used, and whether some of them could not be
tracked (so that the answer cannot be kept either).

The workspace owns one `ReadLog` and watches a build through it; the engine
protocol, which sees every record and resolved name the build asks for,
notes them in it."""

from __future__ import annotations

from collections.abc import Iterable, Iterator
from contextlib import contextmanager

from .loaded import Location


class Reads:
    """What one watched build read."""

    __slots__ = ("locs", "untracked")

    def __init__(self) -> None:
        self.locs: set[Location] = set()
        self.untracked = False


class ReadLog:
    """Notes what the watched build reads; outside `watching()` it notes
    nothing."""

    __slots__ = ("current",)

    def __init__(self) -> None:
        # The build being watched, if any.
        self.current: Reads | None = None

    @contextmanager
    def watching(self) -> Iterator[Reads]:
        """Watches one build: what it reads is in the `Reads` yielded."""
        reads = Reads()
        outer, self.current = self.current, reads
        try:
            yield reads
        finally:
            self.current = outer

    def note(self, locs: Iterable[Location]) -> None:
        current = self.current
        if current is not None:
            current.locs.update(locs)

    def note_untracked(self) -> None:
        current = self.current
        if current is not None:
            current.untracked = True

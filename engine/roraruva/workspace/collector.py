"""The cyclic garbage collector paused around work that makes many small
containers and no cycles: parsing, encoding, loading a module, reading a
model back.

Such work makes hundreds of thousands of lists, tuples and tree nodes, and
with the collector running every few hundred of them would start a
collection over everything alive (the trees parsed, the models made):
about a third of the time of loading the whole standard library, twice the
time of parsing a 5 MB file.
"""

from __future__ import annotations

import gc

__all__ = ["paused"]


class paused:
    """`with paused():` runs its block with the collector off, and turns it
    on again after, unless it was off already (pauses nest)."""

    __slots__ = ("_resume",)

    def __enter__(self) -> None:
        self._resume = gc.isenabled()
        if self._resume:
            gc.disable()

    def __exit__(self, *exc_info: object) -> None:
        if self._resume:
            gc.enable()

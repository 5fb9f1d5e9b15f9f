"""Small questions about compound info bytes (the entries of one name in one
scope, joined by newlines, some behind a location marker)."""

from __future__ import annotations

from collections.abc import Iterator


def _entries(ibytes: bytes) -> Iterator[bytes]:
    for entry in ibytes.split(b"\n"):
        if entry.startswith(b"@"):
            entry = entry.partition(b"\t")[2]
        yield entry


def is_bound(ibytes: bytes) -> bool:
    """Whether the name has a binding there (`:s` or `:h`), not only loads."""
    return any(entry[1:2] in (b"s", b"h") for entry in _entries(ibytes))


def has_set(ibytes: bytes) -> bool:
    """Whether the name has a `:s` binding there (not only an annotation)."""
    return any(entry[1:2] == b"s" for entry in _entries(ibytes))

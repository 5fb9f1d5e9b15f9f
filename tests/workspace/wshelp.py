"""Helpers of the workspace tests.  `cursor` is the shared reading of the
`|` marker (textcursor.py), kept here under its old import."""

from textcursor import cursor

__all__ = ["cursor", "names"]


def names(pairs):
    """The names of complete()'s pairs or of completions()' objects."""
    return {pair[0] if isinstance(pair, tuple) else pair.name for pair in pairs}

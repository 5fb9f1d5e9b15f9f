"""Helpers of the workspace tests."""

import textwrap


def cursor(text):
    """(text without the marker, line, column) of the `|` marker."""
    text = textwrap.dedent(text)
    offset = text.index("|")
    before = text[:offset]
    line = before.count("\n") + 1
    column = offset - (before.rfind("\n") + 1)
    return text[:offset] + text[offset + 1:], line, column


def names(pairs):
    """The names of complete()'s pairs or of completions()' objects."""
    return {pair[0] if isinstance(pair, tuple) else pair.name for pair in pairs}

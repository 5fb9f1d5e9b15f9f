"""Helpers of the plugin tests."""

import textwrap


def marked(text):
    """(text without the `|` marker, the marker's protocol position): line
    0-based, character in UTF-16 code units.  A text without a marker gives
    position None."""
    text = textwrap.dedent(text)
    offset = text.find("|")
    if offset < 0:
        return text, None
    before = text[:offset]
    line_start = before.rfind("\n") + 1
    units = len(before[line_start:].encode("utf-16-le")) // 2
    return text[:offset] + text[offset + 1:], {"line": before.count("\n"), "character": units}


def labels(items):
    return [item["label"] for item in items]

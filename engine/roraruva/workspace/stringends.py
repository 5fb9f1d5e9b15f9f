"""Where a string literal ends, for the scanners that read code without
parsing it: the cursor's and the tolerant parser's (pure).

A quote or a line end inside a string is escaped when an odd number of
backslashes comes right before it.  The closing quote is found with
`str.find` (a triple quote) or a search for a single character (a quote or
a line end), then that count; a string of n characters costs O(n) however
it is made.  No regular expression repeats a group here: the interpreter's
possessive repeats of a group with alternatives answered no match for a
closed string until 3.11.5 (Debian's 3.11.2 before its deb12u9 update), and
a plain greedy repeat of a group keeps a frame per repetition (a second and
a hundred megabytes for a line of a million escapes).
"""

from __future__ import annotations

import re

# A single-quoted string's body stops at its quote or at a line end.
_LINE_STOP = {"'": re.compile(r"['\r\n]"), '"': re.compile(r'["\r\n]')}


def _escaped(text: str, at: int, low: int) -> bool:
    """Whether an odd number of backslashes (none before `low`) comes right
    before `text[at]`."""
    if at == low or text[at - 1] != "\\":
        return False
    # Counted 64 characters at a time: a long run costs few steps.
    start = at
    while start > low:
        chunk = text[max(low, start - 64):start]
        kept = chunk.rstrip("\\")
        start -= len(chunk) - len(kept)
        if kept:
            break
    return (at - start) % 2 == 1


def string_end(text: str, pos: int, end: int, quote: str) -> int | None:
    """The index after the quote that closes the string whose body begins
    at `pos` (it was opened with `quote`: one of ' " ''' \"\"\"), looking no
    further than `end`; None when it is not closed before `end`, and for a
    single-quoted string also when its line ends first (unless a backslash
    continues the line)."""
    if len(quote) == 3:
        low = pos
        while True:
            at = text.find(quote, pos, end)
            if at < 0:
                return None
            if not _escaped(text, at, low):
                return at + 3
            pos = at + 1
    stop = string_line_end(text, pos, end, quote)
    if stop < end and text[stop] == quote:
        return stop + 1
    return None


def string_line_end(text: str, pos: int, end: int, quote: str) -> int:
    """Where the body of the single-quoted string that begins at `pos`
    stops: at its closing quote, else where its line ends (an escaped line
    end continues it, `\\r\\n` as one), else at `end`."""
    search = _LINE_STOP[quote].search
    low = pos
    while True:
        m = search(text, pos, end)
        if m is None:
            return end
        at = m.start()
        if not _escaped(text, at, low):
            return at
        pos = at + 2 if at + 2 <= end and text.startswith("\r\n", at) else at + 1

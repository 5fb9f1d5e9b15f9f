"""Suppression comments: `# noqa` and `# noqa: F401, unused-variable` (pure).

    keep = noqa.apply(findings, text)

A `# noqa` comment silences every finding on its line; with codes after a
colon it silences the findings of those codes only (rule codes, kind names
or prefixes, see `codes`; separated by commas or blanks; a code that names
nothing silences nothing).  A finding inside a statement that spans several
lines is silenced by a comment on the line where it is reported or on the
statement's first line.  Only real comments count (tokens of the text), not
text inside a string; the marker is matched in any case, with or without
blanks around the colon (`#noqa:F401`, `# NOQA : F401`).  A colon with no
code after it silences nothing.
"""

from __future__ import annotations

import io
import re
import tokenize
from collections.abc import Iterator
from typing import Literal

from .codes import CodeSet, kinds_named
from .messages import Finding

__all__ = ["Suppressions", "apply", "parse_comment", "suppressions"]

_MARKER = re.compile(r"noqa", re.IGNORECASE)
_COMMENT = re.compile(r"#\s*noqa(?![\w-])(?P<colon>\s*:\s*(?P<codes>[\w-]+(?:[\s,]+[\w-]+)*)?)?", re.IGNORECASE)
_SEPARATORS = re.compile(r"[\s,]+")

ALL = None
"""What a bare `# noqa` silences: every code."""

# Per line, ALL or the codes its comment names.
Suppressions = dict[int, "CodeSet | None"]


def parse_comment(comment: str) -> CodeSet | None | Literal[False]:
    """What one comment silences: ALL (None) for a bare `# noqa`, the codes
    it names, or False when it is no suppression comment (or names nothing
    it knows)."""
    match = _COMMENT.search(comment)
    if match is None:
        return False
    if match.group("colon") is None:
        return ALL
    codes = [code for code in _SEPARATORS.split(match.group("codes") or "") if code and kinds_named(code)]
    return CodeSet(codes) if codes else False


def apply(findings: list[Finding], text: str) -> list[Finding]:
    """The findings no suppression comment of `text` silences."""
    if not findings or _MARKER.search(text) is None:
        return findings
    comments, starts = suppressions(text)
    if not comments:
        return findings
    kept = []
    for finding in findings:
        if not (_silences(comments.get(finding.line, False), finding.code)
                or _silences(comments.get(starts.get(finding.line, finding.line), False), finding.code)):
            kept.append(finding)
    return kept


def _silences(comment: CodeSet | None | bool, code: str) -> bool:
    if comment is ALL:
        return True
    return isinstance(comment, CodeSet) and code in comment


def suppressions(text: str) -> tuple[Suppressions, dict[int, int]]:
    """The suppression comments of a text per line, and for each line
    inside a statement over several lines, that statement's first line.
    A text that stops tokenizing (it does not parse) gives what came
    before the fault."""
    comments: Suppressions = {}
    starts: dict[int, int] = {}
    first = 0           # the first line of the statement being read (0: between statements)
    for token in _tokens(text):
        kind = token.type
        line = token.start[0]
        if kind == tokenize.COMMENT:
            parsed = parse_comment(token.string)
            if parsed is not False:
                comments[line] = parsed
            continue
        if kind in (tokenize.NL, tokenize.INDENT, tokenize.DEDENT, tokenize.ENCODING, tokenize.ENDMARKER):
            continue
        if kind == tokenize.NEWLINE:
            first = 0
            continue
        if not first:
            first = line
        for inside in range(max(line, first + 1), token.end[0] + 1):
            starts[inside] = first
    return comments, starts


def _tokens(text: str) -> Iterator[tokenize.TokenInfo]:
    try:
        yield from tokenize.generate_tokens(io.StringIO(text).readline)
    except (tokenize.TokenError, SyntaxError):
        return

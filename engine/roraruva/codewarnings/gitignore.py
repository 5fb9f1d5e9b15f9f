"""Patterns of `.gitignore` files, and the globs of `exclude` (pure).

    rules = parse(text)                        # one .gitignore file's lines
    ignored(rules, "build/x.py", is_dir=False) # True, False, or None: no rule matches

The subset of the format read: blank lines and `#` comments are skipped,
`\\#` and `\\!` start a pattern with that character, `!` re-includes what an
earlier pattern excluded, a trailing `/` matches folders only, a pattern
with a `/` before its end is anchored to the file's folder (a leading `/`
only anchors), one without matches at any depth; `*` and `?` match within
one path segment, `**` across segments (`**/x`, `a/**`, `a/**/b`), `[...]`
a character class.  The last matching pattern decides.  Paths are given
relative to the file's folder, with `/` between segments.
"""

from __future__ import annotations

import re
from typing import NamedTuple

__all__ = ["Rule", "glob_regex", "ignored", "parse", "parse_line"]


class Rule(NamedTuple):
    regex: re.Pattern[str]
    negated: bool
    folders_only: bool


def parse(text: str) -> tuple[Rule, ...]:
    """The rules of one `.gitignore` file, in order."""
    rules = []
    for line in text.splitlines():
        rule = parse_line(line)
        if rule is not None:
            rules.append(rule)
    return tuple(rules)


def parse_line(line: str) -> Rule | None:
    """One line's rule; None for a blank line or a comment."""
    line = line.rstrip("\r")
    # Trailing blanks are dropped unless escaped with a backslash.
    stripped = line.rstrip(" \t")
    if stripped.endswith("\\") and len(stripped) < len(line):
        stripped += line[len(stripped)]
    line = stripped
    if not line or line.startswith("#"):
        return None
    negated = line.startswith("!")
    if negated:
        line = line[1:]
    elif line.startswith(("\\#", "\\!")):
        line = line[1:]
    folders_only = line.endswith("/")
    line = line.rstrip("/")
    if not line:
        return None
    return Rule(glob_regex(line), negated, folders_only)


def glob_regex(pattern: str) -> re.Pattern[str]:
    """A glob as a regular expression over a relative `/`-separated path: a
    pattern with a `/` (other than a trailing one) is anchored, one without
    matches a path's last segment at any depth."""
    anchored = "/" in pattern
    pattern = pattern.lstrip("/")
    parts = []
    i, n = 0, len(pattern)
    while i < n:
        char = pattern[i]
        if pattern.startswith("**", i):
            before_ok = i == 0 or pattern[i - 1] == "/"
            after = pattern[i + 2:i + 3]
            if before_ok and after == "/":          # `**/`: any folders, none included
                parts.append("(?:.*/)?")
                i += 3
                continue
            if before_ok and after == "":           # trailing `**`: everything inside
                parts.append(".*")
                i += 2
                continue
            parts.append("[^/]*")                   # otherwise like `*`
            i += 2
            continue
        if char == "*":
            parts.append("[^/]*")
        elif char == "?":
            parts.append("[^/]")
        elif char == "[":
            end = _class_end(pattern, i)
            if end < 0:
                parts.append(re.escape(char))
            else:
                body = pattern[i + 1:end]
                if body.startswith("!"):
                    body = "^" + body[1:]
                parts.append("(?!/)[" + body.replace("\\", "\\\\") + "]")
                i = end + 1
                continue
        elif char == "\\" and i + 1 < n:
            parts.append(re.escape(pattern[i + 1]))
            i += 2
            continue
        else:
            parts.append(re.escape(char))
        i += 1
    body = "".join(parts)
    if not anchored:
        body = "(?:.*/)?" + body
    return re.compile(body + r"\Z", re.DOTALL)


def _class_end(pattern: str, start: int) -> int:
    """Where the class opened at `start` closes (-1: it does not)."""
    i = start + 1
    if i < len(pattern) and pattern[i] in "!^":
        i += 1
    if i < len(pattern) and pattern[i] == "]":
        i += 1
    end = pattern.find("]", i)
    return end


def ignored(rules: tuple[Rule, ...], path: str, is_dir: bool) -> bool | None:
    """Whether the rules ignore a path (relative to their file's folder):
    the last rule that matches decides; None when none matches."""
    decision = None
    for rule in rules:
        if rule.folders_only and not is_dir:
            continue
        if rule.regex.match(path):
            decision = not rule.negated
    return decision

"""Printing findings: one `path:line:col: CODE message` line each, or a
JSON array, and counts per code.  Nothing here decides anything; columns
print 1-based."""

from __future__ import annotations

import json
from collections import Counter
from collections.abc import Iterable
from typing import TextIO

from .codes import rule_of
from .messages import Finding


def print_text(findings: Iterable[Finding], stream: TextIO) -> None:
    """`path:line:col: F401 message` per finding (the rule code, see `codes`)."""
    write = stream.write
    for finding in findings:
        write(f"{finding.path}:{finding.line}:{finding.column + 1}: {rule_of(finding.code)} {finding.message}\n")


def print_json(findings: Iterable[Finding], stream: TextIO) -> None:
    """A JSON array of {"path", "line", "col", "code", "rule", "message"}."""
    json.dump([finding.as_dict() for finding in findings], stream)
    stream.write("\n")


def print_statistics(findings: Iterable[Finding], stream: TextIO) -> None:
    """One `count  F401 unused-import` line per code found, most frequent
    first (then by rule code), the counts aligned to the right."""
    counts = Counter(finding.code for finding in findings)
    if not counts:
        return
    width = len(str(max(counts.values())))
    for code, count in sorted(counts.items(), key=lambda item: (-item[1], rule_of(item[0]), item[0])):
        stream.write(f"{count:>{width}}  {rule_of(code)} {code}\n")

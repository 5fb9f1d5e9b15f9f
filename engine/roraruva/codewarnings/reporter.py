"""Printing findings: one `path:line:col: message` line each, or a JSON
array.  Nothing here decides anything; columns print 1-based."""

from __future__ import annotations

import json
from collections.abc import Iterable
from typing import TextIO

from .messages import Finding


def print_text(findings: Iterable[Finding], stream: TextIO) -> None:
    write = stream.write
    for finding in findings:
        write(f"{finding.path}:{finding.line}:{finding.column + 1}: {finding.message}\n")


def print_json(findings: Iterable[Finding], stream: TextIO) -> None:
    """A JSON array of {"path", "line", "col", "code", "message"}."""
    json.dump([finding.as_dict() for finding in findings], stream)
    stream.write("\n")

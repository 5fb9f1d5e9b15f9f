"""The code-warning scan's findings as the protocol's diagnostics."""

from __future__ import annotations

from typing import Any

from . import positions

__all__ = ["SEVERITIES", "diagnostic"]

ERROR, WARNING = 1, 2
UNNECESSARY = 1     # DiagnosticTag: editors fade the code instead of underlining it

# Per finding code: what stops the code from running is an error, what is
# only left over is a warning (as the server's own pyflakes plugin files
# them).  A code not listed is a warning.
SEVERITIES = {
    "undefined-name": ERROR,
    "undefined-local": ERROR,
    "undefined-export": ERROR,
    "syntax-error": ERROR,
    "unreadable-file": ERROR,
    "unused-import": WARNING,
    "unused-variable": WARNING,
}
_LEFT_OVER = {"unused-import", "unused-variable"}


def diagnostic(finding: Any, lines: list[str]) -> dict[str, Any]:
    """One Diagnostic for a finding of the text whose lines are `lines`
    (`positions.split_lines`).  The range is the finding's extent; where its
    end is not known, the rest of its line.  Columns are clamped to the
    line."""
    # A parser may place an error past the last line: the last line then.
    index = min(max(finding.line - 1, 0), max(len(lines) - 1, 0))
    text = lines[index] if lines else ""
    start = min(max(finding.column, 0), len(text))
    end = finding.end_column
    end = len(text) if end is None or end <= start else min(end, len(text))
    item: dict[str, Any] = {
        "source": "roraruva",
        "code": finding.code,
        "message": finding.message,
        "severity": SEVERITIES.get(finding.code, WARNING),
        "range": {"start": {"line": index, "character": positions.to_utf16(text, start)},
                  "end": {"line": index, "character": positions.to_utf16(text, end)}},
    }
    if finding.code in _LEFT_OVER:
        item["tags"] = [UNNECESSARY]
    return item

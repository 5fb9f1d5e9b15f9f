"""Diagnostics from the scan's findings: range (in UTF-16 units, clamped to
the line, the rest of the line where the end is not known), severity, the
tag editors fade left-over code with."""

import pytest

from roraruva.codewarnings.messages import Finding
from roraruva.lsp.diagnostics import diagnostic
from roraruva.lsp.positions import split_lines

ERROR, WARNING, UNNECESSARY = 1, 2, 1


def span(item):
    start, end = item["range"]["start"], item["range"]["end"]
    return (start["line"], start["character"]), (end["line"], end["character"])


@pytest.mark.parametrize("text, finding, expected", [
    ("import os, json\n", (1, 11, 15), ((0, 11), (0, 15))),
    # characters outside the BMP count two units
    ("s = '😀'; x = y\n", (1, 13, 14), ((0, 14), (0, 15))),
    # the end not known: the rest of the line
    ("def f(:\n    pass\n", (1, 6, None), ((0, 6), (0, 7))),
    # past the line's end, past the text's last line: clamped
    ("x = (\n", (1, 40, 50), ((0, 5), (0, 5))),
    ("x = (", (3, 0, None), ((0, 0), (0, 5))),
    # \r\n and lone \r end lines as for the parser
    ("a = 1\r\nimport os\r\n", (2, 7, 9), ((1, 7), (1, 9))),
    ("a = 1\rimport os\r", (2, 7, 9), ((1, 7), (1, 9))),
])
def test_range(text, finding, expected):
    line, column, end = finding
    item = diagnostic(Finding("m.py", line, column, end, "unused-import", "m"), split_lines(text))
    assert span(item) == expected


@pytest.mark.parametrize("code, severity, tags", [
    ("unused-import", WARNING, [UNNECESSARY]),
    ("unused-variable", WARNING, [UNNECESSARY]),
    ("undefined-name", ERROR, None),
    ("syntax-error", ERROR, None),
    ("unreadable-file", ERROR, None),
    ("some-later-code", WARNING, None),
])
def test_severity_and_tags(code, severity, tags):
    item = diagnostic(Finding("m.py", 1, 0, 1, code, "the message"), ["x"])
    assert item["severity"] == severity and item.get("tags") == tags
    assert item["code"] == code and item["message"] == "the message" and item["source"] == "roraruva"

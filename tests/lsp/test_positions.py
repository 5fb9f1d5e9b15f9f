"""Protocol positions (0-based lines, UTF-16 columns) and the workspace's
(character columns): the lines both sides count, and columns across
characters outside the Basic Multilingual Plane."""

import pytest
from hypothesis import given, strategies as st

from roraruva.lsp.positions import line_text, to_characters, to_utf16


@pytest.mark.parametrize("text, line, expected", [
    ("a\nb\nc", 1, "b"),
    ("a\r\nb\r\nc", 1, "b"),
    ("a\rb\rc", 2, "c"),
    ("a\nb\n", 2, ""),            # the empty line after the last line end
    ("a\nb\n", 3, None),
    ("", 0, ""),
    ("a", -1, None),
    # a form feed and U+2028 end no line, for the protocol as for the parser
    ("a\x0cb\nc", 0, "a\x0cb"),
    ("a\u2028b\nc", 1, "c"),
])
def test_line_text(text, line, expected):
    assert line_text(text, line) == expected


@pytest.mark.parametrize("line, units, column", [
    ("abc", 2, 2),
    ("abc", 9, 3),                # past the end: clamped to the line
    ("abc", -1, 0),
    ("é.x", 2, 2),                # a BMP character is one unit
    ("😀.x", 3, 2),               # a character outside the BMP is two
    ("😀.x", 1, 1),               # inside its surrogate pair: the whole character
    ("a😀😀b", 5, 3),
])
def test_to_characters(line, units, column):
    assert to_characters(line, units) == column


@pytest.mark.parametrize("line, column, units", [
    ("abc", 2, 2),
    ("😀.x", 2, 3),
    ("a😀😀b", 4, 6),
    ("ab", 5, 5),                 # past the end stays past it
])
def test_to_utf16(line, column, units):
    assert to_utf16(line, column) == units


@given(st.text(), st.data())
def test_columns_round_trip(line, data):
    column = data.draw(st.integers(0, len(line)))
    assert to_characters(line, to_utf16(line, column)) == column

"""Shapes of plain values read back from disk: classes matched exactly,
containers item by item, records field by field."""

import pytest

from roraruva.workspace import shapes

SITES = list[tuple[int, int, int]]
RECORD = tuple[str, str | None, dict[str, bytes], list[str]]


@pytest.mark.parametrize("value, shape, expected", [
    (1, int, True),
    (True, int, False),                          # a bool is no int
    (1, bool, False),
    ("x", str | None, True),
    (None, str | None, True),
    (b"x", str | None, False),
    ([], list[str], True),
    (["a", "b"], list[str], True),
    (("a",), list[str], False),                  # a tuple is no list
    (["a", 1], list[str], False),
    (frozenset({"a"}), frozenset[str], True),
    ({"a"}, frozenset[str], False),
    ({"a": b"x"}, dict[str, bytes], True),
    ({"a": "x"}, dict[str, bytes], False),
    ({1: b"x"}, dict[str, bytes], False),
    ({"": frozenset({"a"})}, dict[str, frozenset[str]], True),
    ({"": frozenset({1})}, dict[str, frozenset[str]], False),
    ([(1, 2, 3), (4, 5, 6)], SITES, True),       # records of plain classes, column by column
    ([(1, 2, 3), (4, 5)], SITES, False),
    ([(1, 2, 3), (4, 5, "6")], SITES, False),
    ([(1, 2, 3), [4, 5, 6]], SITES, False),
    ([("a", None), ("b", "c")], list[tuple[str, str | None]], True),
    ([("a", 1)], list[tuple[str, str | None]], False),
    (("m", None, {"x": b":s"}, ["B"]), RECORD, True),
    (("m", None, {"x": b":s"}), RECORD, False),  # a field short
    (("m", None, {"x": b":s"}, ["B"], 0), RECORD, False),
    (("m", None, {"x": b":s"}, "B"), RECORD, False),
    (["m", None, {"x": b":s"}, ["B"]], RECORD, False),
    ((1, "a"), tuple[int, ...], False),
    ((1, 2), tuple[int, ...], True),
    ([[1], [2, 3]], list[list[int]], True),
    ([[1], [2, "3"]], list[list[int]], False),
    (object(), object, True),
])
def test_conforms(value, shape, expected):
    assert shapes.conforms(value, shape) is expected


@pytest.mark.parametrize("shape, text", [
    (int, "int"),
    (str | None, "str | NoneType"),
    (dict[str, tuple[int, ...]], "dict[str, tuple[int, ...]]"),
    (list[tuple[str, bytes | None]], "list[tuple[str, bytes | NoneType]]"),
])
def test_describe(shape, text):
    assert shapes.describe(shape) == text


@pytest.mark.parametrize("call", [shapes.conforms, lambda value, shape: shapes.describe(shape)])
def test_not_a_shape(call):
    with pytest.raises(TypeError):
        call(1, "int")

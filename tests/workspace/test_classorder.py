"""The class order merge: the interpreter's own `__mro__` wherever the
interpreter accepts the hierarchy; the engine's depth-first fallback where it
does not; a prefix when the time runs out."""

import pytest
from hypothesis import given, settings, strategies as st

from roraruva.workspace.classorder import class_order, linearize


def order_of(hierarchy: dict, name: str, merge=class_order, visiting: tuple = ()) -> list:
    """`name`'s order in `hierarchy` (class -> its bases), made the way the
    registry makes it: the orders of the bases first, a class met again on
    the way down left out."""
    if name in visiting:
        return []
    visiting += (name,)
    bases = [b for b in hierarchy.get(name, ()) if b not in visiting and b != name]
    order = merge(name, [order_of(hierarchy, b, merge, visiting) for b in bases] + [bases])
    assert order is not None, f"{name}: no consistent order"
    return order


def interpreter_order(hierarchy: dict, name: str) -> list[str]:
    """The names of `type(...)`'s `__mro__` ("object" for object)."""
    made: dict[str, type] = {"object": object}

    def make(n: str) -> type:
        if n not in made:
            made[n] = type(n, tuple(make(b) for b in hierarchy[n]) or (object,), {})
        return made[n]
    return [c.__name__ for c in make(name).__mro__]


def chain(length: int) -> dict:
    return {f"K{i}": [f"K{i - 1}"] if i else ["object"] for i in range(length)}


def wide(count: int) -> dict:
    hierarchy = {f"B{i}": ["object"] for i in range(count)}
    hierarchy["C"] = list(hierarchy)
    return hierarchy


CONSISTENT = [
    ({"A": []}, "A"),
    ({"A": [], "B": ["A"], "C": ["B"]}, "C"),
    # a diamond, and a diamond whose sides are reached in the other order
    ({"A": [], "B": ["A"], "C": ["A"], "D": ["B", "C"]}, "D"),
    ({"A": [], "B": ["A"], "C": ["A"], "D": ["C", "B"], "E": ["D"]}, "E"),
    # one base reached along several paths, at different depths
    ({"F": [], "E": [], "D": [], "C": ["D", "F"], "B": ["D", "E"], "A": ["B", "C"]}, "A"),
    ({"A": [], "B": [], "C": [], "D": [], "E": [], "K1": ["A", "B", "C"], "K2": ["D", "B", "E"],
      "K3": ["D", "A"], "Z": ["K1", "K2", "K3"]}, "Z"),
    ({"A": [], "B": ["A"], "C": ["A", "object"], "D": ["B", "C"]}, "D"),
    # a lattice: every class of a level derives from both of the level below
    ({**{f"{s}{i}": [f"X{i - 1}", f"Y{i - 1}"] if i else [] for i in range(12) for s in "XY"},
      "Top": ["X11", "Y11"]}, "Top"),
    (chain(300), "K299"),
    (wide(300), "C"),
]


@pytest.mark.parametrize("hierarchy, name", CONSISTENT)
def test_consistent_hierarchies_as_the_interpreter_orders_them(hierarchy, name):
    expected = interpreter_order(hierarchy, name)
    hierarchy = {n: bases or ["object"] for n, bases in hierarchy.items()}
    assert order_of(hierarchy, name, linearize) == expected
    assert order_of(hierarchy, name) == expected


# Hierarchies the interpreter refuses, and what the engine answered for them
# before the merge was made linear: the part merged so far, then the rest
# depth-first.
INCONSISTENT = [
    # two bases that order their own bases oppositely
    ({"O": [], "X": ["O"], "Y": ["O"], "A": ["X", "Y"], "B": ["Y", "X"], "C": ["A", "B"]}, "C",
     ["C", "A", "B", "X", "Y", "O"]),
    ({"O": [], "X": ["O"], "Y": ["O"], "A": ["X", "Y"], "B": ["Y", "X"], "P": ["O"], "C": ["P", "A", "B"],
      "D": ["C", "P"]}, "D", ["D", "C", "P", "A", "B", "O", "X", "Y"]),
    # a base listed before a class derived from it
    ({"O": [], "A": ["O"], "B": ["A"], "C": ["A", "B"]}, "C", ["C", "A", "O", "B"]),
    # a repeated base
    ({"O": [], "A": ["O"], "C": ["A", "A"]}, "C", ["C", "A", "O"]),
]


@pytest.mark.parametrize("hierarchy, name, expected", INCONSISTENT)
def test_inconsistent_hierarchies_fall_back_to_depth_first(hierarchy, name, expected):
    with pytest.raises(TypeError):
        interpreter_order(hierarchy, name)
    with pytest.raises(AssertionError, match="no consistent order"):
        order_of(hierarchy, name, linearize)
    assert order_of(hierarchy, name) == expected


@pytest.mark.parametrize("head, sequences, expected", [
    # the head met again through its bases (a class that reaches itself)
    ("A", [["B", "A", "O"], ["B"]], ["A", "B", "O"]),
    ("A", [["A", "O"], ["A"]], ["A", "O"]),
    # no bases at all
    ("A", [], ["A"]),
    ("A", [[], []], ["A"]),
])
def test_the_head_comes_once(head, sequences, expected):
    assert linearize(head, sequences) == expected
    assert class_order(head, sequences) == expected


@pytest.mark.parametrize("merge", [linearize, class_order])
@pytest.mark.parametrize("sequences", [
    # 1000 bases, and a class at the end of a chain of 1000
    [[f"B{i}", "object"] for i in range(1000)] + [[f"B{i}" for i in range(1000)]],
    [[f"K{i}" for i in range(998, -1, -1)] + ["object"], ["K998"]],
])
def test_time_running_out_answers_a_prefix(merge, sequences):
    full = merge("C", sequences)
    looks = []

    def expired():
        looks.append(1)
        return True
    partial = merge("C", sequences, expired)
    assert looks, "the clock was never looked at"
    assert 1 <= len(partial) < len(full) and full[:len(partial)] == partial


@st.composite
def hierarchies(draw):
    """Up to 8 classes, each deriving from distinct earlier ones in any order."""
    count = draw(st.integers(1, 8))
    hierarchy = {}
    for i in range(count):
        earlier = [f"K{j}" for j in range(i)]
        bases = draw(st.lists(st.sampled_from(earlier), unique=True, max_size=3)) if earlier else []
        hierarchy[f"K{i}"] = bases
    return hierarchy


@settings(max_examples=500, deadline=None)
@given(hierarchies())
def test_the_interpreter_accepts_exactly_the_consistent_hierarchies(hierarchy):
    name = f"K{len(hierarchy) - 1}"
    try:
        expected = interpreter_order(hierarchy, name)
    except TypeError:
        expected = None
    hierarchy = {n: bases or ["object"] for n, bases in hierarchy.items()}

    def merge(head, sequences):
        order = linearize(head, sequences)
        if order is None:
            raise _Inconsistent
        return order
    try:
        got = order_of(hierarchy, name, merge)
    except _Inconsistent:
        got = None
    assert got == expected


class _Inconsistent(Exception):
    pass

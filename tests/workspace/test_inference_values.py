"""Values from iteration, indexing and operators: element types kept on
containers (annotations' arguments, displays, comprehensions), loop and
comprehension targets, `with` targets, subscripts, `*args`/`**kwargs`,
generic calls (`enumerate`, `zip`, `sorted`, `reversed`) and special
methods of operators."""

import textwrap

import pytest

from wshelp import names

ITEM = """\
    from typing import Iterator, Generator
    class Item:
        def only_item(self): pass
        def __add__(self, other: "Item") -> "Item": ...
    class Other:
        def only_other(self): pass
        def __radd__(self, other: int) -> "Item": ...
    class Bag:
        def __iter__(self) -> Iterator[Item]: ...
    class Rows:
        def __iter__(self) -> "Rows": ...
        def __next__(self) -> Other: ...
    def produce() -> Generator[Item, None, None]: ...
"""

IS_ITEM = ({"only_item"}, {"only_other", "upper", "append"})
IS_OTHER = ({"only_other"}, {"only_item"})
IS_STR = ({"upper"}, {"only_item", "bit_length"})
IS_INT = ({"bit_length"}, {"only_item", "upper"})
IS_LIST = ({"append"}, {"only_item"})


@pytest.mark.parametrize("text, expected", [
    # Loops over displays, annotated containers, dict views and ranges.
    ("xs = [Item()]\nfor x in xs:\n    x.|", IS_ITEM),
    ("def f(xs: list[Item]):\n    for x in xs:\n        x.|", IS_ITEM),
    ("def f(xs: 'set[Item]'):\n    for x in xs:\n        x.|", IS_ITEM),
    ("def f(xs: tuple[Item, ...]):\n    for x in xs:\n        x.|", IS_ITEM),
    ("def f(d: dict[str, Item]):\n    for k in d:\n        k.|", IS_STR),
    ("def f(d: dict[str, Item]):\n    for k, v in d.items():\n        v.|", IS_ITEM),
    ("def f(d: dict[str, Item]):\n    for k, v in d.items():\n        k.|", IS_STR),
    ("def f(d: dict[str, Item]):\n    for v in d.values():\n        v.|", IS_ITEM),
    ("for i in range(3):\n    i.|", IS_INT),
    # Builtins generic in their arguments.
    ("def f(xs: list[Item]):\n    for i, x in enumerate(xs):\n        x.|", IS_ITEM),
    ("def f(xs: list[Item]):\n    for i, x in enumerate(xs):\n        i.|", IS_INT),
    ("def f(xs: list[Item], ys: list[str]):\n    for a, b in zip(xs, ys):\n        a.|", IS_ITEM),
    ("def f(xs: list[Item], ys: list[str]):\n    for a, b in zip(xs, ys):\n        b.|", IS_STR),
    ("def f(xs: list[Item]):\n    for x in reversed(xs):\n        x.|", IS_ITEM),
    ("def f(xs: list[Item]):\n    for x in sorted(xs):\n        x.|", IS_ITEM),
    # Classes with an annotated __iter__ or __next__, and generators.
    ("for x in Bag():\n    x.|", IS_ITEM),
    ("for x in Rows():\n    x.|", IS_OTHER),
    ("for x in produce():\n    x.|", IS_ITEM),
    # Comprehension variables, and what a comprehension makes.
    ("def f(xs: list[Item]):\n    ys = [x for x in xs]\n    ys[0].|", IS_ITEM),
    ("def f(d: dict[str, Item]):\n    ys = {v: k for k, v in d.items()}\n    for y in ys:\n        y.|", IS_ITEM),
    ("def f(xs: list[Item]):\n    return [x.only_item() for x in xs if x.o|]", IS_ITEM),
    ("def f(xs: list[Item]):\n    return [x.| for x in xs]", IS_ITEM),
    ("def f(d: dict[str, Item]):\n    return {k: v.| for k, v in d.items()}", IS_ITEM),
])
def test_iteration(complete, text, expected):
    present, absent = expected
    found = names(complete("main.py", textwrap.dedent(ITEM) + text))
    assert present <= found
    assert not absent & found


@pytest.mark.parametrize("text, expected", [
    # Indexing gives the element, slicing the same container.
    ("def f(xs: list[Item]):\n    xs[0].|", IS_ITEM),
    ("def f(xs: list[Item]):\n    xs[1:].|", IS_LIST),
    ("def f(xs: list[Item]):\n    xs.pop().|", IS_ITEM),
    ("def f(d: dict[str, Item]):\n    d['k'].|", IS_ITEM),
    ("def f(d: dict[str, Item]):\n    d.get('k').|", IS_ITEM),
    ("def f(d: 'Dict[str, Item]'):\n    d['k'].|", IS_ITEM),
    ("xs = [Item(), Item()]\nxs[0].|", IS_ITEM),
    ("d = {'a': Item()}\nd['a'].|", IS_ITEM),
    # A tuple's positions.
    ("t = (1, Item())\nt[1].|", IS_ITEM),
    ("t = (1, Item())\nt[0].|", IS_INT),
    ("def f(t: tuple[str, Item]):\n    t[1].|", IS_ITEM),
    ("def f(t: tuple[str, Item]):\n    t[5].|", ({"__class__"} - {"__class__"}, {"only_item", "upper"})),
    # A type variable imported from typing (`os.environ` is `_Environ[str]`).
    ("import os\nos.environ['HOME'].|", IS_STR),
    # A string indexed is a string.
    ("s = 'abc'\ns[0].|", IS_STR),
    # *args is a tuple, **kwargs a dict, of the annotated type.
    ("def f(*args: Item):\n    args[0].|", IS_ITEM),
    ("def f(*args: Item):\n    args.|", ({"count", "index"}, {"only_item"})),
    ("def f(**kwargs: Item):\n    kwargs['k'].|", IS_ITEM),
    ("def f(**kwargs: Item):\n    kwargs.|", ({"keys", "items"}, {"only_item"})),
])
def test_indexing(complete, text, expected):
    present, absent = expected
    found = names(complete("main.py", textwrap.dedent(ITEM) + text))
    assert present <= found
    assert not absent & found


@pytest.mark.parametrize("text, expected", [
    ("(Item() + Item()).|", IS_ITEM),
    # The right operand's reflected method when the left has none.
    ("(1 + Other()).|", IS_ITEM),
    ("('a' + 'b').|", IS_STR),
    ("x = 'a' 'b'\nx.|", IS_STR),
    ("def f(a: str, b: str):\n    (a + b).|", IS_STR),
    ("def f(a: int, b: int):\n    (a * b).|", IS_INT),
    ("def f(xs: list[Item], ys: list[Item]):\n    for x in xs + ys:\n        x.|", IS_ITEM),
])
def test_operators(complete, text, expected):
    present, absent = expected
    found = names(complete("main.py", textwrap.dedent(ITEM) + text))
    assert present <= found
    assert not absent & found


def test_with_target_is_what_enter_returns(complete):
    found = names(complete("main.py", "with open('p') as fh:\n    fh.|"))
    assert {"readline", "write"} <= found

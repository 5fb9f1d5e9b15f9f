"""Keyword arguments that can still be given at a call: what the written
arguments bind, and callees whose parameters only their source tells."""

import pytest

from roraruva.workspace.callargs import Written, free_keywords, written_arguments
from roraruva.workspace.signatures import parse_signature
from wshelp import cursor, names


@pytest.mark.parametrize("marked, expected", [
    ("f(|", Written()),
    ("f(1, |", Written(1)),
    ("f(1, bar=2, ba|", Written(1, frozenset({"bar"}))),
    ("f(g(1, 2), [3, 4], {5: 6}, |", Written(3)),
    ("f('a, b', x=(1, 2), |", Written(1, frozenset({"x"}))),
    ("f(*rest, k=1, |", Written(0, frozenset({"k"}), unpacked=True)),
    ("f(**options, |", Written()),
    ("f(a == b, |", Written(1)),
    ("f(1,\n  # c, d\n  2, |", Written(2)),
    ("f(x=lambda y=1: y, |", Written(0, frozenset({"x"}))),
])
def test_written_arguments(marked, expected):
    text, line, column = cursor(marked)
    offset = sum(len(row) + 1 for row in text.split("\n")[:line - 1]) + column
    assert written_arguments(text, text.index("("), offset) == expected


@pytest.mark.parametrize("compact, written, expected", [
    ("x(a,bam,bar)", Written(1), ["bam", "bar"]),
    ("x(a,bam,bar)", Written(1, frozenset({"bar"})), ["bam"]),
    ("x(a,b,/,c,*,d=)", Written(), ["c", "d"]),
    ("x(a,*args,k,**kw)", Written(3), ["k"]),
    # a `*x` fills an unknown number of positions: none is taken as bound
    ("x(a,b)", Written(0, frozenset(), unpacked=True), ["a", "b"]),
    ("x(a,b)", Written(5), []),
])
def test_free_keywords(compact, written, expected):
    assert free_keywords(parse_signature(compact)[1], written) == expected


PARTIAL = "from functools import partial\n"
DATACLASS = "from dataclasses import dataclass, field\nfrom typing import ClassVar\n"


@pytest.mark.parametrize("text, expected", [
    # bound by position or by keyword: no more
    ("def x(foo, bar, baz=1): pass\nx(1, bar=2, ba|", {"baz="}),
    ("def x(a, bam, bar): pass\nx(1, |", {"bam=", "bar="}),
    ("def x(a, bam, bar): pass\nx(1, 2, 3, |", set()),
    ("def x(a, *, k): pass\nx(a=1, |", {"k="}),
    ("class C:\n    def m(self, a, b): pass\nC().m(1, |", {"b="}),
    # forwarding *args / **kwargs to a known callee
    ("def g(alpha, beta=0): pass\ndef f(*a, **k):\n    return g(*a, **k)\nf(|", {"alpha=", "beta="}),
    ("def g(alpha, beta=0): pass\ndef f(first, **k):\n    return g(1, **k)\nf(|", {"first=", "alpha=", "beta="}),
    ("def g(alpha, beta=0): pass\ndef f(*a, **k):\n    return g(*a, **k)\nf(1, |", {"beta="}),
    ("class B:\n    def __init__(self, size): pass\nclass C(B):\n    def __init__(self, *a, **k):\n"
     "        super().__init__(*a, **k)\nC(|", {"size="}),
    # lambdas bound to a name
    ("f = lambda a, b: 0\nf(|", {"a=", "b="}),
    ("def outer():\n    f = lambda a, b=1: 0\n    f(1, |", {"b="}),
    # classes: __init__, __new__, dataclass and NamedTuple fields
    ("class C:\n    def __new__(cls, size): pass\nC(|", {"size="}),
    (DATACLASS + "@dataclass\nclass P:\n    x: int\n    y: int = 0\n    n: ClassVar[int] = 0\n"
     "    z: list = field(init=False)\nP(|", {"x=", "y="}),
    (DATACLASS + "@dataclass(frozen=True)\nclass P:\n    x: int\n    y: int = 0\nP(1, |", {"y="}),
    ("from typing import NamedTuple\nclass P(NamedTuple):\n    x: int\n    y: int = 0\nP(|", {"x=", "y="}),
    # functools.partial objects
    (PARTIAL + "def f(a, b, c=1): pass\np = partial(f, 1)\np(|", {"b=", "c="}),
    ("import functools\ndef f(a, b, c=1): pass\np = functools.partial(f, 1, 2)\np(|", {"c="}),
    (PARTIAL + "p = partial(lambda a, b: 0, 1)\np(|", {"b="}),
])
def test_keyword_arguments_that_remain(project, complete, text, expected):
    got = {name for name in names(complete("main.py", text)) if name.endswith("=")}
    assert got == expected


LIBRARY = {
    "lib.py": """
        from dataclasses import dataclass
        from functools import partial

        def connect(host, port=0, *, timeout=None):
            pass

        def wrapper(*args, **kwargs):
            return connect(*args, **kwargs)

        @dataclass
        class Point:
            x: int
            y: int = 0

        class Plain:
            x: int

        quick = partial(connect, "localhost")
        short = lambda key, value=None: None

        """,
}


@pytest.mark.parametrize("text, expected", [
    ("from lib import wrapper\nwrapper('h', |", {"port=", "timeout="}),
    ("import lib\nlib.Point(|", {"x=", "y="}),
    ("from lib import Plain\nPlain(|", set()),
    # a partial object and a lambda bound in the module they are imported from
    ("from lib import quick\nquick(|", {"port=", "timeout="}),
    ("from lib import short\nshort(1, |", {"value="}),
])
def test_callees_defined_in_another_file(project, complete, text, expected):
    project(LIBRARY)
    assert {name for name in names(complete("main.py", text)) if name.endswith("=")} == expected


@pytest.mark.parametrize("text", [
    "f(1, bar=2, ba|",                                  # the callee is not known
    "p = partial(undefined, 1)\np(|",
    "def f(*a, **k):\n    return nothing(*a, **k)\nf(|",
])
def test_unknown_callees_give_no_keyword_arguments(project, complete, text):
    assert not {name for name in names(complete("main.py", text)) if name.endswith("=")}


def test_keyword_arguments_in_the_rich_answer_come_first(project, complete):
    got = complete("main.py", "def g(zone, zoom=0): pass\ng(1, zo|", rich=True)
    assert [c.name for c in got][:1] == ["zoom="]
    assert got[0].kind == "keyword" and got[0].keyword_argument

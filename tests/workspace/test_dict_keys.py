"""Dict keys inside `d["|`: the string keys the dict bound to the name is
known to have, in the scope that binds it."""

import ast

import pytest

from roraruva.workspace.dictkeys import known_keys
from wshelp import names

MOVIE = "from typing import TypedDict\nclass Movie(TypedDict):\n    title: str\n    year: int\n"


@pytest.mark.parametrize("text, expected", [
    ("d = {'alpha': 1, 'beta': 2}\nd['|", {"alpha", "beta"}),
    ("d = {'alpha': 1, 'beta': 2}\nd['al|", {"alpha"}),
    ("d = {'alpha': 1, 'beta': 2}\nd['AL|", {"alpha"}),
    ('d = {"alpha": 1, "beta": 2}\nd["|"]', {"alpha", "beta"}),
    ("d = {'alpha': 1, 2: 'two', ('t',): 3}\nd['|", {"alpha"}),
    ("d = dict(alpha=1, beta=2)\nd['|", {"alpha", "beta"}),
    ("d = {}\nd['alpha'] = 1\nd['beta'] = 2\nd['|", {"alpha", "beta"}),
    ("d = {'a b': 1, 'a-c': 2}\nd['a |", {"a b"}),
    # an enclosing scope's dict; a local one of the same name hides it
    ("d = {'alpha': 1}\ndef f():\n    return d['|", {"alpha"}),
    ("d = {'alpha': 1}\ndef f():\n    d = {'gamma': 1}\n    return d['|", {"gamma"}),
    ("def f():\n    d = {'gamma': 1}\nd = {'alpha': 1}\nd['|", {"alpha"}),
    # a TypedDict's keys, declared on a variable or a parameter
    (MOVIE + "def f(m: Movie):\n    m['|", {"title", "year"}),
    (MOVIE + "m: Movie = {'title': 'x', 'year': 1}\nm['t|", {"title"}),
    # nothing known, or not a subscript's key
    ("d['|", set()),
    ("d = compute()\nd['|", set()),
    ("d = {'alpha': 1}\nx = '|", set()),
    ("d = {'alpha': 1}\nx = ['|", set()),
    ("d = {'alpha': 1}\nd[1, '|", set()),
])
def test_dict_keys(project, complete, text, expected):
    assert names(complete("main.py", text)) == expected


def test_typed_dict_of_another_file(project, complete):
    project({"movies.py": MOVIE})
    text = "from movies import Movie\ndef show(m: Movie):\n    print(m['y|"
    assert names(complete("main.py", text)) == {"year"}


def test_keys_are_inserted_as_typed(project, complete):
    got = complete("main.py", "d = {'alpha': 1, 'beta': 2}\nd['b|", rich=True)
    assert [c.name for c in got] == ["beta"]


@pytest.mark.parametrize("source, scope, keys, annotation", [
    ("d = {'a': 1}\nd = {'b': 2}\n", "", ["a", "b"], None),
    ("def f(d: 'Movie'):\n    d['x'] = 1\n", "f", ["x"], "'Movie'"),
    ("def f():\n    def g():\n        d = {'inner': 1}\n    d = {'outer': 1}\n", "f", ["outer"], None),
    ("class C:\n    def m(self):\n        d = dict({'a': 1}, b=2)\n", "C.m", ["b", "a"], None),
])
def test_known_keys(source, scope, keys, annotation):
    known = known_keys(ast.parse(source), scope, "d")
    assert (known.keys, known.annotation) == (keys, annotation)

"""Signature help: the call around the cursor (callee, argument index,
keyword being written), a compact signature read into parameters, the
active parameter, and `Workspace.signatures` over real source and stubs."""

import sys

import pytest

from roraruva.workspace.cursor import PositionError, find_call_site
from roraruva.workspace.signatures import (KEYWORD_ONLY, POSITIONAL, VAR_KEYWORD, VAR_POSITIONAL,
                                           active_parameter, active_signature, parse_signature)
from wshelp import cursor


@pytest.mark.parametrize("source, expected", [
    ("f(|", ("f", 0, None)),
    ("f(1, |", ("f", 1, None)),
    ("f(1, 2|", ("f", 1, None)),                      # in the middle of an argument
    ("f(b=|", ("f", 0, "b")),
    ("f(1, key = lam|", ("f", 1, "key")),
    ("f(a, key=lambda x: x|", ("f", 1, "key")),       # the keyword's value goes on
    ("f(x == |", ("f", 0, None)),                     # a comparison, not a keyword
    ("obj.m(|", ("obj.m", 0, None)),
    ("os.path.join(a, b|)", ("os.path.join", 1, None)),
    ("f(a)(b, |", ("f(a)", 1, None)),
    # nested: the innermost open call; a closed one is one argument
    ("f(g(1, |", ("g", 1, None)),
    ("f(g(1, 2), |", ("f", 1, None)),
    ("f(a, (1, 2), |", ("f", 2, None)),
    ("f([1, 2|", ("f", 0, None)),                      # a list's commas are not the call's
    ("d[f(1, |", ("f", 1, None)),
    ("f((1, 2|", ("f", 0, None)),                      # a parenthesised tuple opens no call
    # strings and comments: their commas do not count
    ('f("a, b|', ("f", 0, None)),
    ('f("a, b", |', ("f", 1, None)),
    ("f(1, # c, d\n  2, |", ("f", 2, None)),
    ('f"{g(1, |}"', ("g", 1, None)),                   # a call in an f-string's field
    ('h(1, f"{x|}"', ("h", 1, None)),                  # a field without one: the string's call
    ('h(key=f"{x|}"', ("h", 0, "key")),
    ('h(key="a|', ("h", 0, "key")),
    ('print(f"{x}, |', ("print", 0, None)),
    ("f(1,\n  2,\n  |", ("f", 2, None)),
])
def test_call_site(source, expected):
    text, line, column = cursor(source)
    site = find_call_site(text, line, column)
    assert site is not None
    assert (site.callee, site.argument, site.keyword) == expected


@pytest.mark.parametrize("source", [
    "x = 1|", "f(a)|", "def f(a, |", "class C(A, |", "if (a, |", "f(a, # comment |", "|",
])
def test_no_call_site(source):
    text, line, column = cursor(source)
    assert find_call_site(text, line, column) is None


def test_call_site_position_outside_the_text():
    with pytest.raises(PositionError, match="column 9"):
        find_call_site("f(", 1, 9)


@pytest.mark.parametrize("compact, bound, label, kinds", [
    ("f(a,b=,*args,c,d=,**kw)", False, "f(a, b=..., *args, c, d=..., **kw)",
     [POSITIONAL, POSITIONAL, VAR_POSITIONAL, KEYWORD_ONLY, KEYWORD_ONLY, VAR_KEYWORD]),
    ("m(self,p,q)", True, "m(p, q)", [POSITIONAL, POSITIONAL]),
    ("m(self,p,q)", False, "m(self, p, q)", [POSITIONAL] * 3),
    ("max(__iterable,*,key=,default)", False, "max(iterable, *, key=..., default)",
     [POSITIONAL, KEYWORD_ONLY, KEYWORD_ONLY]),
    ("f(a,/,b)", False, "f(a, /, b)", [POSITIONAL, POSITIONAL]),
    ("f()", False, "f()", []),
    ("m(self)", True, "m()", []),
    ("g(*,k)", True, "g(*, k)", [KEYWORD_ONLY]),           # nothing to bind
])
def test_parse_signature(compact, bound, label, kinds):
    shown, parameters = parse_signature(compact, bound=bound)
    assert shown == label
    assert [parameter.kind for parameter in parameters] == kinds


def test_positional_only_parameters_take_no_keyword():
    _, parameters = parse_signature("f(__a,b,/,c)")
    assert [(p.name, p.positional_only) for p in parameters] == [("a", True), ("b", True), ("c", False)]
    assert active_parameter(parameters, 0, "a") is None
    assert active_parameter(parameters, 0, "c") == 2


@pytest.mark.parametrize("argument, keyword, expected", [
    (0, None, 0), (1, None, 1),
    (2, None, 2), (5, None, 2),            # extra positionals: *args
    (0, "b", 1), (0, "d", 4), (3, "c", 3),
    (0, "other", 5),                        # an unknown keyword: **kw
])
def test_active_parameter(argument, keyword, expected):
    _, parameters = parse_signature("f(a,b=,*args,c,d=,**kw)")
    assert active_parameter(parameters, argument, keyword) == expected


@pytest.mark.parametrize("argument, keyword", [(2, None), (0, "z")])
def test_no_parameter_takes_the_argument(argument, keyword):
    _, parameters = parse_signature("f(a,b)")
    assert active_parameter(parameters, argument, keyword) is None


SOURCE = """\
import os

def f(a, b=1, *args, c, d=2, **kw):
    pass

class C:
    def __init__(self, x, y=0):
        pass

    def m(self, p, q):
        pass

    @classmethod
    def k(cls, z):
        pass

class Plain:
    pass

class Child(C):
    pass

class Callable:
    def __call__(self, n):
        pass

obj = C(1)
call = Callable()
"""


def signatures(workspace, root, tail):
    text, line, column = cursor(SOURCE + tail)
    return [(s.label, s.active_parameter) for s in workspace.signatures(str(root / "main.py"), line, column, text)]


@pytest.mark.parametrize("tail, expected", [
    ("f(1, |", [("f(a, b=..., *args, c, d=..., **kw)", 1)]),
    ("f(b=|", [("f(a, b=..., *args, c, d=..., **kw)", 1)]),
    ("f(1, 2, 3, |", [("f(a, b=..., *args, c, d=..., **kw)", 2)]),
    ("obj.m(|", [("m(p, q)", 0)]),
    ("C.m(obj, |", [("m(self, p, q)", 1)]),           # through the class: self is an argument
    ("C.k(|", [("k(z)", 0)]),                          # a classmethod is bound either way
    ("C(|", [("C(x, y=...)", 0)]),                     # __init__ without self
    ("C(1, y=|", [("C(x, y=...)", 1)]),
    ("Plain(|", [("Plain()", None)]),
    ("Child(1, |", [("Child(x, y=...)", 1)]),           # the base's __init__
    ("call(|", [("__call__(n)", 0)]),
    ("f(C(|", [("C(x, y=...)", 0)]),                   # nested: the inner call
    ("f(C(1), |", [("f(a, b=..., *args, c, d=..., **kw)", 1)]),
    ("f('a, b|", [("f(a, b=..., *args, c, d=..., **kw)", 0)]),     # inside a string argument
    # posixpath's on Linux (ntpath's branch of os.py cannot run), listed once
    ("os.path.join('a', |", [("join(a, *p)", 1)] if sys.platform == "linux" else [("join(path, *paths)", 1)]),
    ("x = f(1)|", []),
    ("undefined_name(|", []),
])
def test_workspace_signatures(workspace, root, tail, expected):
    assert signatures(workspace, root, tail) == expected


def test_overloads_of_a_stub_in_its_order(workspace, root):
    found = signatures(workspace, root, "max(|")
    assert [label for label, _ in found] == [
        "max(arg1, arg2, *_args, key=...)", "max(arg1, arg2, *_args, key)",
        "max(iterable, *, key=...)", "max(iterable, *, key)",
        "max(iterable, *, key=..., default)", "max(iterable, *, key, default)"]
    assert [label for label, _ in signatures(workspace, root, "open(|")] == [
        "open(file, mode=..., buffering=..., encoding=..., errors=..., newline=..., closefd=..., opener=...)",
        "open(file, mode, buffering, encoding=..., errors=..., newline=..., closefd=..., opener=...)",
        "open(file, mode, buffering=..., encoding=..., errors=..., newline=..., closefd=..., opener=...)"]


def test_the_active_signature_is_the_first_that_takes_the_argument(workspace, root):
    text, line, column = cursor(SOURCE + "int('1', |")
    found = workspace.signatures(str(root / "main.py"), line, column, text)
    assert [(s.label, s.active_parameter) for s in found] == [("int(x=...)", None), ("int(x, base)", 1)]
    assert active_signature(found) == 1
    assert active_signature([]) == 0

"""What an expression is when it is no instance of a user's class: the
proxy `super()` makes, function, method, generator and coroutine objects,
`None`, classes as instances of their metaclass, module objects; and which
overloads of a stub's function a call reaches."""

import ast

import pytest

from roraruva.workspace import overloads
from wshelp import names

BASES = """
    class A:
        count = 0

        def __init__(self, kay=1, *, jay=None):
            self.kay = kay

        def reset(self):
            return 1

        def a_only(self):
            pass

        @classmethod
        def make(cls):
            return cls()

    class B(A):
        def reset(self):
            return "s"

        def b_only(self):
            pass
    """


def check(got, present, absent):
    got = names(got)
    assert present <= got, sorted(present - got)
    assert not absent & got, sorted(absent & got)


@pytest.mark.parametrize("body, present, absent", [
    # the zero-argument form in a method: the classes after the current one
    ("class C(B):\n    def b_only(self):\n        super().|", {"reset", "a_only", "b_only", "count", "__init__"},
     {"__thisclass__", "__self_class__"}),
    # what the classes bind, not what their methods assign on instances
    ("class C(B):\n    def m(self):\n        super().|", {"make"}, {"kay"}),
    ("class C(B):\n    def m(self):\n        super().|", {"b_only", "a_only"}, {"m"}),
    # the search starts after the current class, not after the object's
    ("class C(B):\n    def m(self):\n        super().reset().|", {"upper"}, {"bit_length"}),
    ("class C(A):\n    def reset(self):\n        super().reset().|", {"bit_length"}, {"upper"}),
    # inside a function nested in a method
    ("class C(B):\n    def m(self):\n        def inner():\n            super().|", {"b_only", "a_only"}, {"m"}),
    ("class C(B):\n    def m(self):\n        f = lambda: super().reset().|", {"upper"}, set()),
    # a classmethod's proxy is the class's
    ("class C(B):\n    @classmethod\n    def make(cls):\n        super().make().|", {"kay", "a_only"}, set()),
    ("class C(B):\n    @classmethod\n    def make(cls):\n        super().|", {"count", "make", "b_only"}, {"mro"}),
    # the two-argument form
    ("class C(B):\n    def m(self):\n        super(B, self).|", {"a_only", "reset"}, {"b_only", "m"}),
    ("class C(B):\n    def m(self):\n        super(B, self).reset().|", {"bit_length"}, {"upper"}),
    ("class C(B):\n    @classmethod\n    def m(cls):\n        super(B, cls).|", {"a_only", "count"}, {"b_only", "mro"}),
    ("class C(B):\n    pass\nsuper(B, C()).reset().|", {"bit_length"}, {"upper"}),
    # keyword arguments of the base's __init__
    ("class C(B):\n    def __init__(self):\n        super().__init__(|", {"kay=", "jay="}, set()),
    ("class C(B):\n    def __init__(self):\n        super(B, self).__init__(j|", {"jay="}, set()),
    ("import threading\nclass T(threading.Thread):\n    def __init__(self):\n        super().__init__(|",
     {"target=", "daemon="}, set()),
    # no method around it: no proxy
    ("def f():\n    super().|", set(), {"__thisclass__", "reset"}),
    ("class C(B):\n    @staticmethod\n    def s():\n        super().|", set(), {"reset", "__thisclass__"}),
    # a name of its own called super is no proxy
    ("def super():\n    return 1\nclass C(B):\n    def m(self):\n        super().|", {"bit_length"}, {"reset"}),
])
def test_super(project, complete, body, present, absent):
    project({"bases.py": BASES})
    check(complete("main.py", "from bases import A, B\n" + body), present, absent)


def test_super_follows_the_order_of_the_class(project, complete):
    """Diamond: after Left comes Right in Bottom's order, though Left's own
    order does not have it."""
    project({"shapes.py": """
        class Top:
            def top(self): pass
        class Left(Top):
            def left(self): pass
        class Right(Top):
            def right(self): pass
        """})
    head = "from shapes import Left, Right\nclass Bottom(Left, Right):\n    def m(self):\n"
    check(complete("main.py", head + "        super().|"), {"left", "right", "top"}, {"m"})
    check(complete("main.py", head + "        super(Left, self).|"), {"right", "top"}, {"left", "m"})


@pytest.mark.parametrize("text, present, absent", [
    # functions and lambdas: what a function object has, not its parameters or locals
    ("def f(p):\n    q = 1\nf.|", {"__name__", "__defaults__", "__closure__", "__code__", "__dict__",
                                  "__globals__"}, {"p", "q", "__self__"}),
    ("def f():\n    pass\nf.__name__.|", {"upper"}, set()),
    ("def f():\n    pass\nf.__code__.|", {"co_name", "co_varnames"}, set()),
    ("f = lambda p: p\nf.|", {"__code__", "__defaults__"}, {"p"}),
    # methods: bound through an instance (or a classmethod), plain through the class
    ("class K:\n    def m(self, p): pass\nK().m.|", {"__self__", "__func__"}, {"p", "self"}),
    ("class K:\n    def m(self, p): pass\nK.m.|", {"__code__", "__defaults__"}, {"__self__", "p"}),
    ("class K:\n    @classmethod\n    def m(cls): pass\nK.m.|", {"__self__", "__func__"}, set()),
    # what decorators make of a function: an instance of a class, else a function
    ("import functools\n@functools.lru_cache(maxsize=None)\ndef f(p): pass\nf.|", {"cache_info", "cache_clear"},
     {"p", "__code__"}),
    ("from functools import cache\n@cache\ndef f(p): pass\nf.|", {"cache_info"}, {"__code__"}),
    ("class W:\n    def __init__(self, fn): pass\n    def extra(self): pass\n@W\ndef f(p): pass\nf.|", {"extra"},
     {"__code__", "p"}),
    ("def deco(fn):\n    def wrapper(*a): return fn(*a)\n    return wrapper\n@deco\ndef f(p): pass\nf.|",
     {"__code__"}, {"p", "a"}),
    ("import functools\n@functools.lru_cache\ndef f(p):\n    return 's'\nf(1).|", {"upper"}, set()),
    # a decorator that names its own function
    ("def f(): pass\n@f.register\ndef f(): pass\nf.|", {"__code__"}, set()),
    ("import functools\n@functools.singledispatch\ndef f(a): pass\n@f.register\ndef _(a: int): pass\nf.|",
     {"register", "dispatch"}, {"a"}),
    # a property read through its class is the descriptor
    ("class K:\n    @property\n    def p(self): return 's'\nK.p.|", {"fget", "setter"}, {"upper", "__code__"}),
    ("class K:\n    @property\n    def p(self): return 's'\nK().p.|", {"upper"}, {"fget"}),
    ("import functools\nclass K:\n    @functools.cached_property\n    def p(self): return 's'\nK.p.|",
     {"attrname"}, {"upper"}),
    # compiled functions and methods
    ("len.|", {"__self__", "__name__", "__qualname__"}, {"__code__", "__defaults__"}),
    ("'x'.upper.|", {"__self__", "__name__"}, {"__code__"}),
    ("import math\nmath.sqrt.|", {"__self__"}, {"__code__"}),
    ("import re\nre.compile('x').match.|", {"__self__"}, {"__code__", "__func__"}),
    ("import json\njson.dumps.|", {"__code__"}, {"__self__"}),
    # None, generator and coroutine objects
    ("None.|", {"__bool__"}, set()),
    ("x = None\nx.|", {"__bool__"}, set()),
    ("def g():\n    yield 1\ng().|", {"send", "throw", "close", "gi_frame", "__next__"}, {"cr_await"}),
    ("(i for i in 'ab').|", {"send", "gi_frame"}, set()),
    ("async def c():\n    return 1\nc().|", {"cr_await", "send", "close", "__await__"}, {"bit_length"}),
    ("async def c() -> int:\n    return 1\nc().|", {"cr_await"}, {"bit_length"}),
    ("async def c() -> int:\n    return 1\nasync def d():\n    (await c()).|", {"bit_length"}, {"cr_await"}),
    ("async def c():\n    return 'x'\nasync def d():\n    (await c()).|", {"upper"}, set()),
    ("from typing import Self\nclass K:\n    async def fresh(self) -> Self: ...\n    def mine(self): pass\n"
     "class L(K):\n    def l_only(self): pass\nasync def d():\n    (await L().fresh()).|", {"mine", "l_only"}, {"cr_await"}),
    ("async def a():\n    yield 1\na().|", {"__anext__", "asend", "athrow", "ag_frame"}, {"send"}),
    # a generator whose annotation says what it is keeps the annotation
    ("from typing import Iterator\ndef g() -> Iterator[int]:\n    yield 1\ng().|", {"__next__"}, {"gi_frame"}),
    # classes: their own attributes, and their metaclass's
    ("class C:\n    x = 1\nC.|", {"x", "mro", "__name__", "__mro__", "__bases__", "__qualname__"}, set()),
    ("class C:\n    pass\nC.__name__.|", {"upper"}, set()),
    ("class C:\n    pass\nC.__mro__.|", {"count", "index"}, set()),
    ("class C:\n    @classmethod\n    def m(cls):\n        cls.__name__.|", {"upper"}, set()),
    ("class M(type):\n    def meta_only(cls): pass\nclass C(metaclass=M):\n    pass\nC.|", {"meta_only", "mro"},
     set()),
    ("class C:\n    def m(self):\n        self.__class__.|", {"m", "mro", "__name__"}, set()),
    ("'x'.__class__.|", {"maketrans", "mro"}, set()),
    # type(obj): the object's class
    ("class C:\n    def m(self):\n        type(self).|", {"m", "mro", "__name__"}, set()),
    ("type('x').|", {"maketrans", "mro"}, set()),
    ("def f(): pass\ntype(f).|", {"__closure__", "__get__", "mro"}, set()),
    ("class C:\n    pass\ntype(C).|", {"mro", "__subclasses__"}, set()),
    ("class C:\n    pass\nC2 = type('C2', (C,), {})\nC2.|", {"mro", "__subclasses__"}, set()),
    ("class C:\n    def m(self):\n        self.__dict__.|", {"keys", "items"}, set()),
    # module objects
    ("import os\nos.__dict__.|", {"keys"}, set()),
    ("import os\nos.__spec__.|", {"origin", "submodule_search_locations"}, set()),
])
def test_objects(project, complete, text, present, absent):
    project({})
    check(complete("main.py", text), present, absent)


@pytest.mark.parametrize("text, name, kind", [
    ("def f(): pass\nf.__clo|", "__closure__", "instance"),
    ("def f(): pass\nf.__ge|", "__get__", "method"),
    ("class K:\n    def m(self): pass\nK().m.__fu|", "__func__", "instance"),
])
def test_object_attributes_resolve(project, complete, text, name, kind):
    """Each attribute offered resolves through its object's class."""
    project({})
    [completion] = [c for c in complete("main.py", text, rich=True) if c.name == name]
    assert completion.kind == kind


def test_attributes_found_past_the_first_place_are_whole_answers(workspace, root):
    """An attribute found in a metaclass, or in a bound method's function,
    leaves no reason for an incomplete answer behind."""
    text = ("class C:\n    pass\ndef f(): pass\nclass K:\n    def m(self): pass\n"
            "name = C.__name__\ncode = f.__code__\nfunc = K().m.__code__\ndata = K().__dict__\n")
    module = workspace.module_for(str(root / "main.py"), text)
    workspace.resolver.start_request()
    for name in ("name", "code", "func", "data"):
        records, reason = workspace.resolver.resolve_name(module, "", name)
        assert records and reason is None, (name, reason)


STUB = """
    from typing import Literal, TypeAlias, overload

    Mode: TypeAlias = Literal["rb", "br"]

    @overload
    def pick(a: int) -> list[int]: ...
    @overload
    def pick(a: int, b: int) -> dict[str, int]: ...

    @overload
    def conv(x: int) -> list[int]: ...
    @overload
    def conv(x: str | None) -> dict[str, int]: ...

    @overload
    def mode(m: Literal["r"] = "r") -> list[int]: ...
    @overload
    def mode(m: Mode) -> dict[str, int]: ...

    @overload
    def get(*, items: int) -> list[int]: ...
    @overload
    def get(*, keys: int) -> dict[str, int]: ...

    class K:
        @overload
        def at(self, i: int) -> list[int]: ...
        @overload
        def at(self, i: int, j: int) -> dict[str, int]: ...
    """
LIST, DICT = {"append"}, {"keys"}


@pytest.mark.parametrize("call, present, absent", [
    # by the number of arguments (a method's self is bound)
    ("pick(1)", LIST, DICT),
    ("pick(1, 2)", DICT, LIST),
    ("K().at(1)", LIST, DICT),
    ("K().at(1, 2)", DICT, LIST),
    # by keyword names
    ("get(items=1)", LIST, DICT),
    ("get(keys=1)", DICT, LIST),
    ("pick(a=1)", LIST, DICT),
    # by the types of literal arguments
    ("conv(1)", LIST, DICT),
    ("conv(True)", LIST, DICT),
    ("conv('s')", DICT, LIST),
    ("conv(None)", DICT, LIST),
    # by literal values, also through a type alias; a default counts
    ("mode()", LIST, DICT),
    ("mode('r')", LIST, DICT),
    ("mode('rb')", DICT, LIST),
    # by what a name is known to be: a literal, an instance of a builtins class
    ("text = 's'\nconv(text)", DICT, LIST),
    ("number: int = unknown()\nconv(number)", LIST, DICT),
    ("flag = 'rb' if unknown() else 'br'\nmode(flag)", DICT, LIST),
    ("flag = 'r' if unknown() else 'rb'\nmode(flag)", LIST | DICT, set()),
    ("text = str(1)\nmode(text)", LIST | DICT, set()),
    # undecided: every overload the call may reach
    ("conv(value)", LIST | DICT, set()),
    ("pick(*value)", LIST | DICT, set()),
    # none fits: every overload
    ("pick(1, 2, 3)", LIST | DICT, set()),
    ("conv(1.5)", LIST | DICT, set()),
])
def test_overload_chosen_by_the_call(project, complete, call, present, absent):
    project({"lib.pyi": STUB})
    check(complete("main.py", f"from lib import *\nvalue = unknown()\n{call}.|"), present, absent)


SOURCE = """
    from typing import overload

    @overload
    def pick(a: int) -> list[int]: ...
    @overload
    def pick(a: int, b: int) -> dict[str, int]: ...
    def pick(a, b=None) -> set[int]:
        return set()

    def twice(a: int) -> list[int]:
        return []
    def twice(a: int, b: int) -> dict[str, int]:
        return {}
    """


@pytest.mark.parametrize("call, present, absent", [
    ("pick(1)", LIST, DICT | {"add"}),
    ("pick(1, 2)", DICT, LIST | {"add"}),
    # a name defined twice without overloads: both
    ("twice(1)", LIST | DICT, set()),
])
def test_overloads_of_a_source_file(project, complete, call, present, absent):
    project({"src.py": SOURCE})
    check(complete("main.py", f"from src import *\n{call}.|"), present, absent)


@pytest.mark.parametrize("binds, expected", [
    ([True, False, False, True], [0, 1, 2]),
    ([True, False], [0, 1]),
    # a plain definition before the overloads
    ([True, True, False, True], [1, 2]),
    ([True, True], []),
    ([True], []),
    ([], []),
])
def test_source_overloads(binds, expected):
    assert overloads.source_overloads(binds) == expected


@pytest.mark.parametrize("text, present, absent", [
    # a group by number is a string, not a tuple of them
    ("import re\nm = re.match('a', 'a')\nm.group(1).|", {"upper"}, {"__class_getitem__"}),
    ("import re\nm = re.match('a', 'a')\nm.group(1, 2).|", {"__class_getitem__", "count"}, {"upper"}),
    ("open('f').|", {"reconfigure", "line_buffering"}, {"peek", "readall"}),
    # the first overload that surely fits ends the search (an alias too long
    # for the model to quote leaves the text-mode overload possible)
    ("open('f', 'wb', buffering=0).|", {"readall"}, {"peek"}),
])
def test_overloads_of_the_standard_library(project, complete, text, present, absent):
    project({})
    check(complete("main.py", text), present, absent)


@pytest.mark.parametrize("signature, expected", [
    ("self,a=,/,b,*args,c,**kw", [("self", False, "positional-only"), ("a", True, "positional-only"),
                                  ("b", False, "positional"), ("args", True, "*"), ("c", False, "keyword-only"),
                                  ("kw", True, "**")]),
    ("self,__group=", [("self", False, "positional"), ("__group", True, "positional-only")]),
    ("a,*,b=", [("a", False, "positional"), ("b", True, "keyword-only")]),
    ("__init__", [("__init__", False, "positional")]),
    ("", []),
])
def test_parameters_of_a_signature(signature, expected):
    assert [tuple(p) for p in overloads.parameters(signature)] == expected


@pytest.mark.parametrize("value, annotation, fit", [
    (1, "int", overloads.Fit.SURELY),
    (True, "int", overloads.Fit.SURELY),
    (1, "float", overloads.Fit.SURELY),
    (1.5, "int", overloads.Fit.NO),
    ("s", "int | None", overloads.Fit.NO),
    (None, "Optional[int]", overloads.Fit.SURELY),
    (None, "int", overloads.Fit.NO),
    (0, "Literal[0]", overloads.Fit.SURELY),
    (1, "Literal[0]", overloads.Fit.NO),
    (False, "Literal[0]", overloads.Fit.NO),
    ("r", "Literal['r', 'w']", overloads.Fit.SURELY),
    (-1, "Literal[-1]", overloads.Fit.SURELY),
    ("s", "list[str]", overloads.Fit.NO),
    # what is not decided here may fit
    ("s", "Sequence[str]", overloads.Fit.MAYBE),
    (1, "SupportsIndex", overloads.Fit.MAYBE),
    (1, "'int'", overloads.Fit.MAYBE),
    (1, "not an annotation(", overloads.Fit.MAYBE),
    # a value of a known class only
    (overloads.Typed(str), "Literal['r']", overloads.Fit.MAYBE),
    (overloads.Typed(str), "Literal[0] | bytes", overloads.Fit.NO),
    (overloads.Typed(list), "list[int] | None", overloads.Fit.SURELY),
    (overloads.Typed(dict), "object", overloads.Fit.SURELY),
])
def test_literal_fits_annotation(value, annotation, fit):
    assert overloads.literal_fits(value, annotation) == fit


def test_overloads_paired_with_their_lines():
    """Each overload's annotations are those on its own lines."""
    from roraruva.workspace.encoder import encode
    text = ("from typing import overload\n@overload\ndef f(a: int) -> int: ...\n"
            "@overload\ndef f(a: str,\n      b: int) -> str: ...\n")
    model = encode(ast.parse(text), "m.pyi", text, is_stub=True)
    function = model.scopes["f"]
    found = overloads.overloads_of(function.parent, function, "f")
    assert [(o.annotations, o.returns) for o in found] == [
        ({"a": b"int"}, (b"int",)), ({"a": b"str", "b": b"int"}, (b"str",))]

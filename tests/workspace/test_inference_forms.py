"""What typing's class-making forms make, what a stub's `Any` hides, and
what an unannotated parameter probably is."""

import ast

import pytest

from roraruva.workspace import typingforms
from wshelp import cursor, names

ENUM = """\
import enum
class Color(enum.Enum):
    RED = 1
    BLUE = 'b'
    def describe(self) -> str: ...
"""

DATACLASSES = """\
from dataclasses import dataclass, field, InitVar
from typing import ClassVar
@dataclass
class Base:
    ident: int
    registry: ClassVar[dict] = {}
@dataclass(frozen=True)
class Item(Base):
    name: str
    tags: list = field(default_factory=list)
    cached: int = field(init=False)
    seed: InitVar[int] = 0
"""


def check(complete, text, present, absent):
    got = names(complete("main.py", text))
    assert present <= got, sorted(present - got)
    assert not absent & got, sorted(absent & got)


@pytest.mark.parametrize("text, present, absent", [
    # NewType: the type it names, called or annotated
    ("from typing import NewType\nUserId = NewType('UserId', int)\nUserId(5).|", {"bit_length"}, set()),
    ("import typing\nName = typing.NewType('Name', str)\ndef f(n: Name):\n    n.|", {"upper"}, set()),
    # cast: the type, given as a class or as a string
    ("import typing\nx = typing.cast(str, 1)\nx.|", {"upper"}, {"bit_length"}),
    ("from typing import cast\nx = cast('list[int]', None)\nx.|", {"append"}, set()),
    # a function of one's own named cast is no typing form
    ("def cast(t, v) -> int: ...\nx = cast(str, 1)\nx.|", {"bit_length"}, {"upper"}),
])
def test_newtype_and_cast(complete, text, present, absent):
    check(complete, text, present, absent)


@pytest.mark.parametrize("text, present, absent", [
    ("class Base:\n    def base(self): ...\nT = TypeVar('T', bound=Base)\ndef f(x: T):\n    x.|", {"base"}, set()),
    ("T = TypeVar('T', bound='str')\ndef f(x: T) -> T:\n    x.|", {"upper"}, set()),
    ("T = TypeVar('T', int, str)\ndef f(x: T):\n    x.|", {"upper", "bit_length"}, set()),
    # a TypeVar imported from elsewhere: typing's AnyStr
    ("from typing import AnyStr\ndef f(x: AnyStr):\n    x.|", {"upper", "decode"}, set()),
    ("import posixpath\nposixpath.basename('x').|", {"upper"}, set()),
    ("T = TypeVar('T')\ndef f(x: list[T]) -> T: ...\nf([1]).|", set(), {"upper"}),
])
def test_typevar_bounds(complete, text, present, absent):
    check(complete, "from typing import TypeVar\n" + text, present, absent)



@pytest.mark.parametrize("text, present, absent", [
    ("class M(TypedDict):\n    name: str\n    n: int\ndef f(d: M):\n    d['name'].|", {"upper"}, {"bit_length"}),
    ("M = TypedDict('M', {'name': str})\ndef f(d: M):\n    d['name'].|", {"upper"}, set()),
    ("M = TypedDict('M', name=str)\ndef f(d: M):\n    d['name'].|", {"upper"}, set()),
    # inherited items; what the class makes is a dict
    ("class B(TypedDict):\n    n: int\nclass M(B):\n    s: str\ndef f(d: M):\n    d['n'].|", {"bit_length"}, set()),
    ("class M(TypedDict):\n    name: str\ndef f(d: M):\n    d.|", {"keys", "get"}, set()),
    ("class M(TypedDict):\n    name: str\ndef f(d: M):\n    d.get('name').|", {"upper"}, set()),
    ("class M(TypedDict):\n    name: str\ndef f(d: M):\n    d.get('name', 0).|", {"upper", "bit_length"}, set()),
    # a plain dict's get is its own
    ("def f(d: dict[str, int]):\n    d.get('name').|", set(), {"upper"}),
    # its items are the constructor's keyword arguments
    ("class B(TypedDict):\n    n: int\nclass M(B):\n    s: str\nM(|", {"n=", "s="}, set()),
])
def test_typed_dict(complete, text, present, absent):
    check(complete, "from typing import TypedDict\n" + text, present, absent)


@pytest.mark.parametrize("text, present, absent", [
    ("from typing import NamedTuple\nP = NamedTuple('P', [('x', int), ('y', str)])\nP(1, 'a').|",
     {"x", "y", "_replace", "_asdict", "_fields", "count"}, set()),
    ("from typing import NamedTuple\nP = NamedTuple('P', [('x', int), ('y', str)])\nP(1, 'a').y.|", {"upper"}, set()),
    ("import typing\nP = typing.NamedTuple('P', x=int)\nP(1).x.|", {"bit_length"}, set()),
    # _replace and _make give the named tuple again
    ("from typing import NamedTuple\nclass P(NamedTuple):\n    x: int\nP(1)._replace(x=2).|", {"x"}, set()),
    ("from typing import NamedTuple\nP = NamedTuple('P', [('x', int)])\nP._make([1]).|", {"x"}, set()),
    ("from collections import namedtuple\nP = namedtuple('P', 'x y')\nP(1, 2)._replace(x=3).|", {"y"}, set()),
    # the fields are the constructor's keyword arguments, in all four forms
    ("from typing import NamedTuple\nclass P(NamedTuple):\n    x: int\n    y: str\nP(|", {"x=", "y="}, set()),
    ("from typing import NamedTuple\nP = NamedTuple('P', [('x', int), ('y', str)])\nP(|", {"x=", "y="}, set()),
    ("import collections\nP = collections.namedtuple('P', 'x y')\nP(|", {"x=", "y="}, {"_fields="}),
    ("from collections import namedtuple\nP = namedtuple('P', ['x', 'y'])\nP(|", {"x=", "y="}, set()),
])
def test_named_tuples(complete, text, present, absent):
    check(complete, text, present, absent)


@pytest.mark.parametrize("text, present, absent", [
    # fields in order, inherited ones first; no ClassVar, no field(init=False); an InitVar is one
    ("Item(|", {"ident=", "name=", "tags=", "seed="}, {"registry=", "cached=", "self="}),
    # a class writing its own __init__ keeps it
    ("@dataclass\nclass Own:\n    a: int\n    def __init__(self, b): ...\nOwn(|", {"b="}, {"a="}),
])
def test_dataclasses(complete, text, present, absent):
    check(complete, DATACLASSES + text, present, absent)


@pytest.mark.parametrize("source, label", [
    # the generated constructor, fields in order, inherited first
    (DATACLASSES + "Item(|", "Item(ident, name, tags=..., seed=...)"),
    ("from typing import NamedTuple\nclass P(NamedTuple):\n    x: int\n    y: str = ''\nP(|", "P(x, y=...)"),
    ("import collections\nP = collections.namedtuple('P', 'x y')\nP(|", "P(x, y)"),
    ("from typing import TypedDict\nclass M(TypedDict):\n    k: str\nM(|", "M(*, k)"),
    # field() without a default is none
    ("from dataclasses import dataclass, field\n@dataclass\nclass C:\n    a: list = field(repr=False)\nC(|",
     "C(a)"),
])
def test_generated_constructor_signatures(workspace, root, source, label):
    text, line, column = cursor(source)
    signatures = workspace.signatures(str(root / "main.py"), line, column, text)
    assert [s.label for s in signatures] == [label]


@pytest.mark.parametrize("text, present, absent", [
    # a member is an instance of its enumeration, not its value
    ("Color.RED.|", {"value", "name", "describe"}, {"bit_length"}),
    ("x = Color.BLUE\nx.|", {"value", "name"}, {"upper"}),
    ("Color.RED.describe().|", {"upper"}, set()),
    ("Color.RED.name.|", {"upper"}, set()),
    ("Color['BLUE'].|", {"value", "name"}, {"upper"}),
    # the value of a member given a literal is that literal's type
    ("Color.RED.value.|", {"bit_length"}, {"upper"}),
    ("Color.BLUE._value_.|", {"upper"}, {"bit_length"}),
    # methods stay methods
    ("Color.describe.|", set(), {"value", "bit_length"}),
])
def test_enum_members(complete, text, present, absent):
    check(complete, ENUM + text, present, absent)


@pytest.mark.parametrize("text, present, absent", [
    # a stub's members are annotations (`OK: int`)
    ("import http\nhttp.HTTPStatus.OK.|", {"value", "name", "bit_length"}, set()),
    ("import http\nhttp.HTTPStatus.OK.value.|", {"bit_length"}, set()),
    ("import signal\nsignal.Signals.SIGINT.|", {"value", "name"}, set()),
    # in a source an annotation without a value is no member
    ("import enum\nclass E(enum.Enum):\n    A = 1\n    b: int\nE.b.|", {"bit_length"}, {"value"}),
])
def test_enum_members_of_stubs(complete, text, present, absent):
    check(complete, text, present, absent)


@pytest.mark.parametrize("text, present, absent", [
    ("Color = enum.Enum('Color', 'RED BLUE')\nColor.BLUE.|", {"value", "name"}, {"bit_length"}),
    ("Color = enum.Enum('Color', 'RED, BLUE')\nColor.BLUE.value.|", {"bit_length"}, set()),
    ("Color = enum.IntEnum('Color', ['RED'])\nColor.RED.|", {"value", "name"}, set()),
    ("Color = enum.Enum('Color', [('RED', 'r')])\nColor.RED.value.|", {"upper"}, {"bit_length"}),
    ("Color = enum.Enum('Color', {'RED': 'r'})\nColor.RED.value.|", {"upper"}, set()),
    ("Color = enum.Enum('Color', {'RED': 'r'})\nColor.|", {"RED"}, set()),
])
def test_functional_enums(complete, text, present, absent):
    check(complete, "import enum\n" + text, present, absent)


@pytest.mark.parametrize("source, expected", [
    ("NamedTuple('P', [('x', int), ('y', 'str')])", ("NamedTuple", [("x", "int"), ("y", "'str'")])),
    ("typing.NamedTuple('P', x=int)", ("NamedTuple", [("x", "int")])),
    ("TypedDict('M', {'k': str}, total=False)", ("TypedDict", [("k", "str")])),
    ("TypedDict('M', k=str, total=False)", ("TypedDict", [("k", "str")])),
    ("Enum('C', 'A B')", ("Enum", [("A", None), ("B", None)])),
    ("Enum('C', [('A', 3)])", ("Enum", [("A", "3")])),
    # names that are no identifiers are left out
    ("Enum('C', ['A', 'not one'])", ("Enum", [("A", None)])),
    # what cannot be read is no class of known fields
    ("NamedTuple('P', fields)", None),
    ("NamedTuple('P', [('x', int), other])", None),
    ("TypedDict('M', {key: str})", None),
    ("Enum('C')", None),
    ("NamedTuple(name, [])", None),
    ("namedtuple('P', 'x y')", None),
])
def test_functional_class_forms(source, expected):
    found = typingforms.functional_class(ast.parse(source, mode="eval").body)
    if expected is None:
        assert found is None
    else:
        form, fields = found
        assert (form, [(n, ast.unparse(v) if v is not None else None) for n, v in fields]) == expected


@pytest.mark.parametrize("text, present", [
    ("from typing import Dict\nclass D(Dict[str, int]):\n    pass\nD().|", {"items", "setdefault"}),
    ("import typing\nclass D(typing.List[int]):\n    pass\nD().|", {"append"}),
    ("from typing import DefaultDict\nclass D(DefaultDict[str, int]):\n    pass\nD().|", {"default_factory"}),
])
def test_classes_derived_from_generic_aliases(complete, text, present):
    check(complete, text, present, set())


@pytest.mark.parametrize("text, present, absent", [
    ("class A:\n    def __getattr__(self, name: str) -> str: ...\nA().anything.|", {"upper"}, set()),
    # an attribute the class has is not the fallback's
    ("class A:\n    n: int\n    def __getattr__(self, name: str) -> str: ...\nA().n.|", {"bit_length"}, {"upper"}),
])
def test_class_getattr(complete, text, present, absent):
    check(complete, text, present, absent)


def test_module_getattr(project, complete):
    project({"dyn.py": "def __getattr__(name: str) -> str: ...\nREAL = 1\n"})
    check(complete, "import dyn\ndyn.whatever.|", {"upper"}, set())
    check(complete, "import dyn\ndyn.REAL.|", {"bit_length"}, {"upper"})


LIB = """\
import collections
class T:
    def __init__(self):
        self.queue = collections.deque()
        self.name = 'x'
def make():
    return T()
def size(a):
    return 3
"""

LIB_STUB = """\
from typing import Any
from _typeshed import Incomplete
class T:
    queue: Any
    name: int
def make() -> Incomplete: ...
def size(a: Any) -> Any: ...
"""


@pytest.mark.parametrize("text, present, absent", [
    # the stub's Any gives way to what the source assigns or returns
    ("from lib import T\nT().queue.|", {"appendleft"}, set()),
    ("import lib\nlib.make().|", {"queue"}, set()),
    ("import lib\nlib.size(1).|", {"bit_length"}, set()),
    # a hint that says something is kept over the source's value
    ("from lib import T\nT().name.|", {"bit_length"}, {"upper"}),
])
def test_source_over_a_stubs_any(project, complete, text, present, absent):
    project({"lib.py": LIB, "lib.pyi": LIB_STUB})
    check(complete, text, present, absent)


@pytest.mark.parametrize("text, present, absent", [
    ("def f(x=0):\n    x.|", {"bit_length"}, set()),
    ("def f(items=()):\n    items.|", {"count"}, set()),
    ("def f(*, name='n'):\n    name.|", {"upper"}, set()),
    # an assignment in the body is no default
    ("def f(x):\n    x.|\n    x = 1\nf('a')", {"upper"}, {"bit_length"}),
    # None says nothing: the call sites do
    ("def f(cb=None):\n    cb.|\nf(cb='a')", {"upper"}, set()),
    # call sites: positional, keyword, through an instance (self skipped), a class's __init__
    ("def f(x):\n    x.|\nf('a')", {"upper"}, set()),
    ("def f(x):\n    x.|\nf(1)\nf('a')", {"upper", "bit_length"}, set()),
    ("def f(a, x):\n    x.|\nf(1, x='s')", {"upper"}, {"bit_length"}),
    ("class A:\n    def m(self, x):\n        x.|\nA().m('a')", {"upper"}, set()),
    ("class A:\n    def __init__(self, q):\n        self.q = q\n    def n(self):\n        self.q.|\nA([])",
     {"append"}, set()),
    # a call of another function of the same name is not looked at
    ("class B:\n    def f(self, x): ...\ndef f(x):\n    x.|\nB().f('a')\nf(1)", {"bit_length"}, {"upper"}),
    # a star argument hides which one is passed
    ("def f(x):\n    x.|\nf(*['a'])", set(), {"upper"}),
])
def test_unannotated_parameters(complete, text, present, absent):
    check(complete, text, present, absent)


@pytest.mark.parametrize("text, reason", [
    ("def f(xa):\n    xa|\nf(1)", "inferred from call sites"),
    ("def f(xa):\n    xa|", "parameter xa has no annotation"),
])
def test_inferred_parameter_says_so(complete, text, reason):
    found = {c.name: c for c in complete("main.py", text, rich=True)}
    assert found["xa"].incomplete == reason


def test_call_sites_of_the_buffer_not_the_file(project, complete):
    project({"main.py": "def f(x):\n    pass\nf(1)\n"})
    check(complete, "def f(x):\n    x.|\nf('a')\n", {"upper"}, {"bit_length"})



CALLERS = {
    "pkg/__init__.py": "",
    "pkg/lib.py": "def f(x):\n    return x\n",
    "pkg/use.py": "from .lib import f\nf('a')\n",
    "other/__init__.py": "",
    "other/use.py": "from pkg.lib import f\nf(1)\n",
}


@pytest.mark.parametrize("loaded, present, absent", [
    # the calls of the package's modules loaded already count
    (["pkg/use.py"], {"upper"}, {"bit_length"}),
    # another package's do not
    (["other/use.py"], set(), {"upper", "bit_length"}),
    # a module is not loaded for this
    ([], set(), {"upper"}),
])
def test_call_sites_in_the_package(project, complete, loaded, present, absent):
    project(CALLERS)
    for path in loaded:
        complete(path, CALLERS[path] + "f|")
    check_in = names(complete("pkg/lib.py", "def f(x):\n    x.|\n"))
    assert present <= check_in and not absent & check_in

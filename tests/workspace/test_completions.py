"""Completions at a cursor in small projects: what each kind of expression
before the dot leads to, plain names in scopes, calls, the partial name."""

import pytest

from wshelp import names

LIBRARY = {
    "shop/__init__.py": "from .base import Base\nVERSION = '1.0'\n",
    "shop/base.py": """
        class Base:
            kind = "base"
            __secret = 1

            def __init__(self, owner):
                self.owner = owner
                self._cache = {}

            def save(self, path, *, overwrite=False):
                return True

            @classmethod
            def load(cls, path):
                return cls(path)
        """,
    "shop/item.py": """
        import os.path
        from .base import Base
        from . import base as base_module

        class Item(Base):
            def __init__(self, name: str, price: float = 0.0):
                super().__init__(None)
                self.name = name
                self.tags = []

            @property
            def label(self) -> str:
                return self.name

            def clone(self) -> "Item":
                return Item(self.name)

            def double(self):
                return self.price * 2

        def make(name, count=1, *, tags=None):
            return Item(name)

        def unknown(value):
            return value

        DEFAULT = Item("hammer")
        """,
    "shop/orders/__init__.py": "",
    "shop/orders/cart.py": "from ..item import Item, make\nCARTS = []\n",
}


@pytest.fixture
def shop(project):
    return project(LIBRARY)


@pytest.mark.parametrize("text, present, absent", [
    # a module's attributes, through imports of every form
    ("import shop\nshop.|", {"Base", "VERSION", "base", "item", "orders"}, {"os"}),
    ("from shop import item\nitem.|", {"Item", "make", "DEFAULT", "Base", "os", "base_module"}, set()),
    ("import shop.item as it\nit.|", {"Item", "make"}, set()),
    ("import shop.orders.cart\nshop.orders.cart.|", {"Item", "make", "CARTS"}, set()),
    ("from shop.item import os\nos.|", {"path", "sep", "getcwd"}, set()),
    ("from shop.item import base_module\nbase_module.|", {"Base"}, set()),
    # a class, an instance from a call, its bases in another file
    ("from shop.item import Item\nItem.|", {"label", "clone", "save", "load", "kind", "__init__"},
     {"name", "tags", "owner"}),
    ("from shop.item import Item\nx = Item('a')\nx.|", {"name", "tags", "owner", "_cache", "save", "label",
                                                       "kind", "__class__"}, set()),
    ("from shop.item import DEFAULT\nDEFAULT.|", {"name", "owner", "label"}, set()),
    # calls through return annotations and simple returns, properties, chains
    ("from shop.item import make\nmake('a').|", {"name", "save"}, set()),
    ("from shop.item import DEFAULT\nDEFAULT.clone().|", {"name", "save"}, set()),
    ("from shop.item import DEFAULT\nDEFAULT.label.|", {"upper", "startswith"}, {"name"}),
    ("from shop.base import Base\nBase.load('p').|", {"owner", "save"}, set()),
    # literals and displays
    ("s = 'text'\ns.|", {"upper", "join"}, set()),
    ("n = [1, 2]\nn.|", {"append", "sort"}, {"upper"}),
    ("d = {'a': 1}\nd.|", {"items", "keys"}, set()),
    ("t = (1,)\nt.|", {"count", "index"}, {"append"}),
    ("f = f'{1}'\nf.|", {"upper"}, set()),
    ("x = 1\nx.|", {"bit_length", "real"}, set()),
    # annotations
    ("from shop.item import Item\ndef f(p: Item):\n    p.|", {"name", "label", "save"}, set()),
    ("from shop.item import Item\nv: Item\nv.|", {"name", "label"}, set()),
    ("from typing import Optional\nfrom shop.item import Item\ndef f(p: Optional[Item]):\n    p.|",
     {"name"}, set()),
    ("from shop.item import Item\ndef f(p: 'Item'):\n    p.|", {"name"}, set()),
    ("def f(p: list[int]):\n    p.|", {"append"}, set()),
    # a with statement's target is what __enter__ returns
    ("with open('f') as fh:\n    fh.|", {"read", "write", "closed"}, set()),
    # the standard library
    ("import os\nos.path.|", {"join", "dirname"}, set()),
    ("import collections\ncollections.OrderedDict().|", {"move_to_end", "items"}, set()),
    # `Self` is the receiver's class
    ("import pathlib\npathlib.Path('x').parent.|", {"name", "with_suffix", "exists"}, set()),
    ("import pathlib\npathlib.Path('x').with_suffix('.y').|", {"exists"}, set()),
    ("import pathlib\npathlib.PurePath('x').with_suffix('.y').|", {"with_name"}, {"exists"}),
    ("import json\njson.|", {"dumps", "loads", "JSONDecodeError"}, set()),
])
def test_attribute_completions(shop, complete, text, present, absent):
    got = names(complete("main.py", text))
    assert present <= got, sorted(present - got)
    assert not absent & got


@pytest.mark.parametrize("text, present, absent", [
    # self and cls inside the class
    ("from shop.base import Base\nclass Sub(Base):\n    def m(self):\n        self.extra = 1\n"
     "    def n(self):\n        self.|", {"extra", "owner", "save", "_cache"}, set()),
    ("class C:\n    @classmethod\n    def make(cls):\n        cls.|\n    def other(self): pass",
     {"make", "other"}, set()),
    # private names: visible inside the class that defines them
    ("class C:\n    __hidden = 1\n    def m(self):\n        self.|", {"__hidden", "m"}, set()),
    ("class C:\n    __hidden = 1\nC.|", {"__doc__"}, {"__hidden"}),
])
def test_inside_classes(shop, complete, text, present, absent):
    got = names(complete("main.py", text))
    assert present <= got, sorted(present - got)
    assert not absent & got


@pytest.mark.parametrize("text, present, absent", [
    # locals, enclosing functions, the module, builtins
    ("import os\nTOP = 1\ndef outer(a):\n    inner_var = 2\n    def inner(b):\n        |",
     {"b", "inner_var", "a", "outer", "TOP", "os", "len", "print"}, set()),
    # a class body's names are not visible in its methods
    ("class C:\n    attr = 1\n    def m(self):\n        |", {"self", "C"}, {"attr"}),
    # in the class body they are
    ("class C:\n    attr = 1\n    |", {"attr", "C"}, set()),
    # global declarations
    ("def f():\n    global g\n    g = 1\n|", {"g", "f"}, set()),
    # comprehension variables inside the comprehension only
    ("data = [1]\nr = [v + 1 for v in data if v|]", {"v", "vars"}, {"data"}),
    ("data = [1]\nr = [v for v in data]\n|", {"data", "r"}, {"v"}),
])
def test_plain_names(shop, complete, text, present, absent):
    got = names(complete("main.py", text))
    assert present <= got, sorted(present - got)
    assert not absent & got


@pytest.mark.parametrize("separator", ["\x0c", "\u2028", "\x85"])
def test_characters_that_end_no_line(shop, complete, separator):
    """A form feed, U+2028 or U+0085 ends no line for the parser: the
    cursor's line, and so the body it continues, are counted as it counts
    them."""
    text = f"def f():\n    text = 's'\n    # a{separator}b\n\n    text.|"
    assert "upper" in names(complete("main.py", text))


@pytest.mark.parametrize("text, keywords, absent", [
    ("from shop.item import make\nmake(|", {"name=", "count=", "tags="}, set()),
    # a parameter bound by position is no keyword argument any more
    ("from shop.item import make\nmake('x', |", {"count=", "tags="}, {"name="}),
    # a class is called through its __init__, without self
    ("from shop.item import Item\nItem(|", {"name=", "price="}, {"self="}),
    ("from shop.item import DEFAULT\nDEFAULT.save(|", {"path=", "overwrite="}, {"self="}),
    # a standard-library function declared in a stub
    ("import json\njson.dumps(|", {"obj=", "indent=", "sort_keys="}, set()),
    # positional-only and star parameters are no keywords
    ("def f(a, /, b, *args, c, **kw): pass\nf(|", {"b=", "c="}, {"a=", "args=", "kw="}),
])
def test_call_keyword_arguments(shop, complete, text, keywords, absent):
    got = names(complete("main.py", text))
    assert keywords <= got, sorted(keywords - got)
    assert not absent & got
    # the names visible at the argument position come too
    assert "len" in got


@pytest.mark.parametrize("text, expected", [
    ("import shop\nshop.VE|", {"VERSION"}),
    ("from shop.item import DEFAULT\nDEFAULT.na|", {"name"}),
    ("import os\nos.pard|", {"pardir"}),
    ("from shop.item import make\nmake(co|", {"count=", "compile", "complex", "copyright"}),
])
def test_partial_name_filters(shop, complete, text, expected):
    partial = text.rpartition("|")[0].rpartition("\n")[2].rpartition(".")[2].rpartition("(")[2]
    assert {name for name in names(complete("main.py", text)) if name.startswith(partial)} == expected


@pytest.mark.parametrize("text, first, present, absent", [
    # exact-case prefix, then any-case prefix, then a subsequence from the first letter
    ("import os\nos.getc|", ["getcwd", "getcwdb"], {"getcwd"}, {"fspath"}),
    ("import os\nos.GETC|", ["getcwd", "getcwdb"], {"getcwd"}, {"path"}),
    ("import os\nos.gcwd|", ["getcwd", "getcwdb"], {"getcwd"}, {"chdir"}),
    ("basee|", ["BaseException", "BaseExceptionGroup"], {"BaseException"}, {"Exception"}),
    # the innermost scope's names first among those that match alike
    ("def f():\n    Basket = 1\n    bas|", ["Basket", "BaseException"], {"Basket"}, {"abs"}),
    ("_x = 1\nx_ = 2\nx|", ["x_"], {"x_"}, {"_x"}),
])
def test_names_match_in_any_case_and_as_subsequences(complete, text, first, present, absent):
    got = [c.name for c in complete("main.py", text, rich=True)]
    assert got[:len(first)] == first
    assert present <= set(got) and not absent & set(got)


@pytest.mark.parametrize("text, present, absent", [
    ("import sh|", {"shop", "shlex", "shutil"}, set()),
    ("import shop.|", {"item", "base", "orders"}, {"Base", "VERSION"}),
    ("from shop.orders import |", {"cart"}, set()),
    ("from shop import |", {"Base", "VERSION", "item", "orders"}, set()),
    ("from shop.item import ma|", {"make"}, {"Item"}),
])
def test_imports(shop, complete, text, present, absent):
    got = names(complete("main.py", text))
    assert present <= got, sorted(present - got)
    assert not absent & got


def test_relative_imports(shop, complete):
    assert {"base", "item", "orders"} <= names(complete("shop/new.py", "from . import |"))
    assert {"cart"} <= names(complete("shop/orders/new.py", "from . import |"))
    assert {"Item", "make"} <= names(complete("shop/orders/new.py", "from ..item import |"))


def test_results_sorted_with_domains(shop, complete):
    pairs = complete("main.py", "from shop import item\nitem.|")
    assert [n for n, _ in pairs] == sorted(n for n, _ in pairs)
    found = dict(pairs)
    assert {"class"} <= set(found["Item"]) and "function" in found["make"]
    assert "module" in found["os"] and "DEFAULT" in found


@pytest.mark.parametrize("text, present", [
    # the cursor at the end of a line that does not parse
    ("import os\nx = 1\nos.|", {"path"}),
    # an unclosed call around the cursor
    ("from shop.item import make\nprint(make('a').|", {"name", "save"}),
    # a syntax error elsewhere in the file
    ("import os\ndef broken(:\n    pass\nos.|", {"path"}),
    ("import os\nos.|\nclass Half(", {"path"}),
])
def test_incomplete_code(shop, complete, text, present):
    assert present <= names(complete("main.py", text))


@pytest.mark.parametrize("text", [
    "s = 'os.|'",
    "# os.|",
])
def test_no_completions_in_strings_and_comments(shop, complete, text):
    assert complete("main.py", text) == []


class TestRich:
    def test_records_and_signatures(self, shop, complete):
        found = {c.name: c for c in complete("main.py", "from shop import item\nitem.|", rich=True)}
        make = found["make"]
        assert make.signature == "make(name,count=,*,tags=)" and make.kind == "function"
        assert make.fully_scoped.name == "make" and make.fully_scoped.loc.endswith("shop/item.py")
        assert found["Item"].kind == "class" and found["Item"].signature == "Item(Base)"

    # The kind an editor shows: what the name resolved to, not the "class"
    # an attribute of a class carries among its domains.
    @pytest.mark.parametrize("text, name, kind", [
        ("from shop.item import Item\nItem.|", "clone", "method"),
        ("from shop.item import Item\nItem.|", "kind", "name"),
        ("from shop.item import Item\nItem(1).|", "tags", "name"),
        ("from shop import item\nitem.|", "os", "module"),
        ("from shop import item\nitem.|", "make", "function"),
        ("from shop import item\nitem.|", "Item", "class"),
        ("from shop.item import os\nos.|", "sep", "instance"),
        ("def f(p):\n    |", "p", "name"),
        ("import |", "shop", "module"),
    ])
    def test_kind(self, shop, complete, text, name, kind):
        found = {c.name: c for c in complete("main.py", text, rich=True)}
        assert found[name].kind == kind

    def test_keyword_arguments_marked(self, shop, complete):
        found = {c.name: c for c in complete("main.py", "from shop.item import make\nmake(|", rich=True)}
        assert found["count="].keyword_argument and found["count="].kind == "keyword"
        assert not found["len"].keyword_argument

    @pytest.mark.parametrize("text, name, reason", [
        ("def f(p):\n    |", "p", "parameter p has no annotation"),
        ("import not_a_module_anywhere\n|", "not_a_module_anywhere", "module not_a_module_anywhere not found"),
    ])
    def test_undecidable_names_say_why(self, shop, complete, text, name, reason):
        found = {c.name: c for c in complete("main.py", text, rich=True)}
        assert found[name].records == set() and found[name].incomplete == reason


def test_nothing_for_an_unknown_expression(shop, complete):
    assert complete("main.py", "x = undefined()\nx.|") == []

"""From small sources to name tables: every construct's entries, the scope
they land in, and the side table of sites."""

import ast
import textwrap

import pytest

from roraruva.workspace import model as m
from roraruva.workspace.encoder import MAX_PAYLOAD, encode


def encoded(source, **options):
    source = textwrap.dedent(source)
    return encode(ast.parse(source), "/p/m.py", source, **options)


def entries(source, scope="", name=None, **options):
    table = encoded(source, **options).scopes[scope].entries
    return table if name is None else [e.decode() for e in table.get(name, [])]


@pytest.mark.parametrize("source, scope, name, expected", [
    # assignments, annotations
    ("x = 1", "", "x", [":s1"]),
    ("x: int = 1", "", "x", [":hint", ":s1"]),
    ("x: int", "", "x", [":hint"]),
    ("a = b = f()", "", "a", [":sf()"]),
    ("x = (1,\n     2)", "", "x", [":s(1, 2)"]),
    # unpacking, loops, with, except
    ("a, b = 1, 'two'", "", "b", [":s'two'"]),
    ("a, b = pair", "", "a", [":s(pair)[0]"]),
    ("a, (b, c) = f()", "", "c", [":s(f())[1][1]"]),
    ("a, *b = pair", "", "a", [":s"]),
    ("first, *rest = items", "", "rest", [":s"]),
    ("for i in range(3): pass", "", "i", [":s(range(3)).__iter__().__next__()"]),
    ("for k, (a, b) in pairs: pass", "", "b", [":s(pairs).__iter__().__next__()[1][1]"]),
    ("for first, *rest in rows: pass", "", "first", [":s"]),
    ("async def f():\n    async for i in xs: pass", "f", "i", [":s"]),
    ("def f(*args: int, **kw: str): pass", "f", "args", [":A", ":htuple[int, ...]"]),
    ("def f(*args: int, **kw: str): pass", "f", "kw", [":A", ":hdict[str, str]"]),
    ("with open(p) as fh: pass", "", "fh", [":sopen(p).__enter__()"]),
    ("with a as (x, y): pass", "", "x", [":s"]),
    ("try: pass\nexcept ValueError as e: pass", "", "e", [":sValueError()"]),
    ("try: pass\nexcept (KeyError, OSError) as e: pass", "", "e", [":sKeyError()", ":sOSError()"]),
    # augmented assignment, walrus
    ("x = 1\nx += 2", "", "x", [":s1", ":g", ":sx + 2"]),
    ("[y for v in it if (y := v)]", "", "y", [":sv"]),
    # definitions
    ("def f(a, b=1): pass", "", "f", [":s", ":ff(a,b=)"]),
    ("def f(a, /, b, *args, c, d=2, **kw): pass", "", "f", [":s", ":ff(a,/,b,*args,c,d=,**kw)"]),
    ("def f(*, key): pass", "", "f", [":s", ":ff(*,key)"]),
    ("class C:\n    def m(self): pass", "C", "m", [":s", ":mm(self)"]),
    ("class C:\n    @staticmethod\n    def s(x): pass", "C", "s", [":s", ":fs(x)"]),
    ("class C(B, metaclass=M): pass", "", "C", [":s", ":cC(B)"]),
    # imports
    ("import a.b", "", "a", [":s", ":ia.b"]),
    ("import a.b as c", "", "c", [":s", ":ia.b", ":aa.b"]),
    ("from m import x", "", "x", [":s", ":Fm x"]),
    ("from m import x as y", "", "y", [":s", ":Fm x", ":am.x"]),
    ("from .m import x", "", "x", [":s", ":F.m x"]),
    ("from .. import x as y", "", "y", [":s", ":F.. x", ":a..x"]),
    ("from __future__ import annotations", "", "annotations", [":s", ":F__future__ annotations"]),
    # parameters
    ("def f(a, b=1, c: int = 2): pass", "f", "b", [":A", ":s1"]),
    ("def f(a, b=1, c: int = 2): pass", "f", "c", [":A", ":hint"]),
    ("def f(*args, **kw): pass", "f", "kw", [":A", ":s{}"]),
    ("class C:\n    def m(self, x): pass", "C.m", "self", [":A", ":IC", ":s"]),
    ("class C:\n    @classmethod\n    def k(cls): pass", "C.k", "cls", [":A", "=C", ":s"]),
    ("class C:\n    def __new__(cls): pass", "C.__new__", "cls", [":A", "=C", ":s"]),
    ("class O:\n    class C:\n        def m(self): pass", "O.C.m", "self", [":A", ":IO.C", ":s"]),
    # global and nonlocal
    ("def f():\n    global g\n    g = 1", "f", "g", [":G", ":s1"]),
    ("def f():\n    global g\n    g = 1", "", "g", [":s1"]),
    ("def f():\n    n = 0\n    def inner():\n        nonlocal n\n        n = 1", "f", "n", [":s0", ":s1"]),
    ("def f():\n    n = 0\n    def inner():\n        nonlocal n\n        n = 1", "f.inner", "n", [":N", ":s1"]),
    # loads, del
    ("print(x.y)", "", "x", [":g"]),
    ("x = 1\ndel x", "", "x", [":g"]),
    ("x = 1\nif c:\n    del x", "", "x", [":s1", ":g"]),
    ("x = 1\ndel x\nx = 2", "", "x", [":s1", ":g", ":s2"]),
    # returns
    ("def f() -> int:\n    return 1", "f", "return", [":hint", ":s1"]),
    ("def f():\n    return", "f", "return", [":sNone"]),
    ("lambda a: a + 1", "<lambda@1,0>", "return", [":sa + 1"]),
    # decorators, defaults, annotations, bases and keywords load where the definition is
    ("@deco(arg)\ndef f(a=default) -> Ret: pass", "", "deco", [":g"]),
    ("@deco(arg)\ndef f(a=default) -> Ret: pass", "", "default", [":g"]),
    ("@deco(arg)\ndef f(a=default) -> Ret: pass", "", "Ret", [":g"]),
    ("class C(Base, metaclass=Meta): pass", "", "Meta", [":g"]),
    # string annotations are parsed, their names are loads
    ("def f(a: 'Optional[Thing]'): pass", "", "Thing", [":g"]),
    # conditional and guarded bindings: every binding, in source order
    ("if c:\n    x = 1\nelse:\n    x = 'a'", "", "x", [":s1", ":s'a'"]),
    ("try:\n    import j\nexcept ImportError:\n    j = None", "", "j", [":s", ":ij", ":sNone"]),
    # match statements
    ("match p:\n    case [a, *rest]: pass", "", "rest", [":s"]),
    ("match p:\n    case {'k': v, **others}: pass", "", "others", [":s{}"]),
])
def test_entries(source, scope, name, expected):
    assert entries(source, scope, name) == expected


@pytest.mark.parametrize("source, expected", [
    ("class C:\n    def __init__(self, v):\n        self.v = v\n        self.n: int = 0",
     {"v": [b":sv"], "n": [b":hint", b":s0"]}),
    ("class C:\n    def add(me):\n        me.total += 1\n        me.a, me.b = 1, 2",
     {"total": [b":sme.total + 1"], "a": [b":s1"], "b": [b":s2"]}),
    # a nested function's `self` is not the method's, a staticmethod has none
    ("class C:\n    def m(self):\n        def g(self):\n            self.x = 1", {}),
    ("class C:\n    @staticmethod\n    def s(self):\n        self.x = 1", {}),
])
def test_instance_table(source, expected):
    assert encoded(source).scopes["C"].inst_entries == expected


@pytest.mark.parametrize("source, scopes", [
    ("def f():\n    def inner(): pass", ["", "f", "f.inner"]),
    ("class C:\n    def m(self): pass\n    class D: pass", ["", "C", "C.m", "C.D"]),
    ("x = lambda: 0", ["", "<lambda@1,4>"]),
    ("def f():\n    return [i for i in x]", ["", "f", "f.<listcomp@2,11>"]),
    ("g = {k: v for k, v in d}", ["", "<dictcomp@1,4>"]),
    # two definitions of one name share one scope and merge its entries
    ("def f(a): pass\ndef f(b): pass", ["", "f"]),
])
def test_scope_names(source, scopes):
    assert list(encoded(source).scopes) == scopes


def test_redefinition_merges_entries():
    model = encoded("def f(a): pass\ndef f(b): pass")
    assert set(model.scopes["f"].entries) == {"a", "b"}
    assert model.scopes[""].entries["f"] == [b":s", b":ff(a)", b":s", b":ff(b)"]


def test_comprehension_scopes():
    model = encoded("def f():\n    return [i * k for i in items if i]")
    comp = model.scopes["f.<listcomp@2,11>"]
    # the first iterable is evaluated in the enclosing scope
    assert "items" in model.scopes["f"].entries and "items" not in comp.entries
    assert comp.entries["i"] == [b":s(items).__iter__().__next__()", b":g", b":g"] and comp.entries["k"] == [b":g"]


def test_class_body_and_methods():
    model = encoded("""
        class C(Base):
            attr = 1
            @property
            def p(self) -> int:
                return self.attr
    """)
    assert model.scopes["C"].bases == ["Base"]
    assert model.scopes["C.p"].is_property and model.scopes["C.p"].first_param == "self"
    assert model.scopes["C"].entries["p"] == [b":s", b":mp(self)"]


@pytest.mark.parametrize("source, names, dynamic, refs", [
    ("__all__ = ['a', 'b']", ["a", "b"], False, []),
    ("__all__ = ('a',)\n__all__ += ['b']", ["a", "b"], False, []),
    ("__all__ = ['a']\n__all__.extend(['b', 'c'])\n__all__.append('d')", ["a", "b", "c", "d"], False, []),
    ("__all__ = ['a', 'b']\n__all__.remove('a')", ["b"], False, []),
    ("__all__ = base.__all__ + other.__all__ + ['x']", ["x"], False, ["base", "other"]),
    ("__all__ = make_names()", [], True, []),
    ("__all__ = ['a', name]", ["a"], True, []),
    ("x = 1", None, False, []),
])
def test_all_forms(source, names, dynamic, refs):
    model = encoded(source)
    assert (model.all_names, model.all_dynamic, model.all_from) == (names, dynamic, refs)
    if names:
        assert all(site[2] & m.IN_ALL for site in model.all_sites)


def test_star_imports():
    model = encoded("from os import *\nfrom .sibling import *\ndef f():\n    pass")
    assert [(s.module, s.level, s.line) for s in model.star_imports] == [("os", 0, 1), ("sibling", 1, 2)]
    assert "*" not in model.scopes[""].entries


@pytest.mark.parametrize("source, name, flags", [
    ("a, b = t", "a", m.UNPACKED),
    ("x = 0\nx += 1", "x", m.AUGMENTED),
    ("try:\n    import j\nexcept ImportError:\n    pass", "j", m.GUARDED_IMPORT | m.CONDITIONAL),
    ("for i in r: pass", "i", m.LOOP_TARGET | m.CONDITIONAL),
    ("with c as w: pass", "w", m.WITH_TARGET),
    ("try: pass\nexcept E as e: pass", "e", m.EXCEPT_TARGET),
    ("def f(x: 'T'): pass", "T", m.STRING_ANNOTATION | m.ANNOTATION),
    ("del gone", "gone", m.DELETED),
    ("import os", "os", m.DEFINITION),
    ("if c:\n    x = 1", "x", m.BRANCH | m.CONDITIONAL),
    ("while c:\n    x = 1", "x", m.BRANCH | m.CONDITIONAL),
    ("try:\n    unicode\nexcept NameError:\n    pass", "unicode", m.NAME_ERROR_GUARDED),
    ("try:\n    u\nexcept (ValueError, builtins.NameError):\n    pass", "u", m.NAME_ERROR_GUARDED),
    ("def f():\n    global g\n    g = 1", "g", m.VIA_DECLARATION),
    ("match v:\n    case [a]:\n        pass", "a", m.PATTERN),
    ("from typing import Optional\nA = Optional['Node']", "Node", m.STRING_ANNOTATION),
    ("from typing import cast\nv = cast('Node', x)", "Node", m.STRING_ANNOTATION),
])
def test_site_flags(source, name, flags):
    sites = encoded(source).scopes[""].sites[name]
    assert any(site[2] & flags == flags for site in sites)


@pytest.mark.parametrize("source, name, flags", [
    ("try:\n    pass\nexcept NameError:\n    u", "u", m.NAME_ERROR_GUARDED),        # a handler's own reads
    ("try:\n    try:\n        u\n    except ValueError:\n        pass\nexcept NameError:\n    pass", "u",
     m.NAME_ERROR_GUARDED),                                                           # the innermost try decides
    ("for i in r:\n    x = 1", "x", m.BRANCH),
    ("class Set:\n    pass\nS = Set['T']", "T", m.STRING_ANNOTATION),                 # not typing's Set
    ("v = memory.cast('B')", "B", m.STRING_ANNOTATION),
    ("from typing import Annotated\nx: Annotated[int, 'meta'] = 1", "meta", m.STRING_ANNOTATION),
])
def test_site_flags_absent(source, name, flags):
    sites = encoded(source).scopes[""].sites.get(name, [])
    assert not any(site[2] & flags for site in sites)


def test_dels_and_handlers():
    model = encoded("""\
        del a
        if c:
            del b
        def f():
            try:
                pass
            except E as e:
                pass
        """)
    assert [(scope, name, line) for scope, name, line, _, _ in model.dels] == [("", "a", 1), ("", "b", 3)]
    assert not model.dels[0][4] & m.BRANCH and model.dels[1][4] & m.BRANCH
    assert model.handlers == [("f", "e", 7, 4, 8, 12)]


class TestNamesOnly:
    """The names-only model: the same names, kinds and sites, without what
    only completions read."""

    SOURCE = """\
        import os.path as p
        from m import x
        @dec
        def f(a, b: int = 1, *args, **kw) -> T:
            v = [i for i in a]
            return v
        def f():
            pass
        class C(Base):
            def m(self):
                self.attr = 1
        a, b = 1, 2
        c, d = pair
        """

    def test_entries_carry_no_texts(self):
        scopes = encoded(self.SOURCE, names_only=True).scopes
        top = scopes[""].entries
        assert top["p"] == [b":s", b":ios.path", b":aos.path"] and top["x"] == [b":s", b":Fm x"]
        assert top["f"] == [b":s", b":s"] and top["C"] == [b":s"]
        assert scopes["f"].entries["b"] == [b":A", b":s"] and "return" not in scopes["f"].entries
        assert scopes["C"].inst_entries is not None and not scopes["C"].inst_entries

    def test_definitions_are_flagged_on_their_binding(self):
        sites = encoded(self.SOURCE, names_only=True).scopes[""].sites
        assert all(site[2] & m.DEFINITION for site in sites["f"] + sites["C"] + sites["p"])

    def test_redefinition_gets_a_scope_of_its_own(self):
        scopes = encoded(self.SOURCE, names_only=True).scopes
        assert "f" in scopes and "f<7,0>" in scopes and "v" not in scopes["f<7,0>"].entries

    def test_display_assignment_is_no_unpacking(self):
        sites = encoded(self.SOURCE, names_only=True).scopes[""].sites
        assert not sites["a"][-1][2] & m.UNPACKED and sites["c"][-1][2] & m.UNPACKED

    def test_same_loads_as_the_full_model(self):
        full = encoded(self.SOURCE).scopes
        lean = encoded(self.SOURCE, names_only=True).scopes
        for name in ("", "f", "C.m"):
            loads = lambda scope: sorted((n, s) for n, es in scope.entries.items()
                                         for e, s in zip(es, scope.sites[n]) if e == b":g")
            assert loads(lean[name]) == loads(full[name])

    def test_type_comments_are_read_where_they_stand(self):
        source = "def f(a):\n    # type: (List[int]) -> None\n    x = []  # type: Dict[str, int]\n"
        tree = ast.parse(source, type_comments=True)
        model = encode(tree, "/p/m.py", source, names_only=True)
        assert model.scopes[""].sites["List"] == [(2, 4, m.ANNOTATION | m.STRING_ANNOTATION)]
        assert model.scopes["f"].sites["Dict"] == [(3, 12, m.ANNOTATION | m.STRING_ANNOTATION)]


def test_sites_are_parallel_to_entries():
    model = encoded("import os\nx = 1\nx = os.sep\nprint(x)\n")
    scope = model.scopes[""]
    for name, items in scope.entries.items():
        assert len(items) == len(scope.sites[name])
    assert scope.sites["x"] == [(2, 0, 0), (3, 0, 0), (4, 6, 0)]
    assert scope.sites["os"][0][:2] == (1, 7)


def test_uses_locals():
    model = encoded("def f():\n    return locals()\ndef g():\n    pass")
    assert model.scopes["f"].uses_locals and not model.scopes["g"].uses_locals


@pytest.mark.parametrize("source, expected", [
    ("x = [" + "1, " * 200 + "]", [b":s[...]"]),
    ("x = f(" + "1, " * 200 + ")", [b":sf(...)"]),
    ("x = {" + "1: 2, " * 200 + "}", [b":s{...: ...}"]),
    ("x = '" + "a" * 500 + "'", [b":s''"]),
])
def test_long_values_keep_their_shape(source, expected):
    got = encoded(source).scopes[""].entries["x"]
    assert got == expected and all(len(e) <= MAX_PAYLOAD + 2 for e in got)


def test_payloads_never_hold_newlines():
    model = encoded("x = [\n    1,  # one\n    2,\n]\ny = (a +\n     b)")
    for items in model.scopes[""].entries.values():
        assert all(b"\n" not in e and not e.startswith(b"@") for e in items)
    assert model.scopes[""].entries["y"] == [b":sa + b"]


def test_non_ascii_columns():
    source = "s = 'é'; t = s"
    model = encode(ast.parse(source), "/p/m.py", source)
    assert model.scopes[""].entries["t"] == [b":ss"]


class TestStubs:
    SOURCE = """
        import sys
        if sys.version_info >= (3, 12):
            new = 1
        else:
            old = 1
        if sys.platform == "win32":
            windows = 1
        if sys.platform.startswith("linux") and sys.version_info[:2] >= (3, 8):
            linux = 1
        if unknown:
            either = 1
        from typing import overload
        @overload
        def f(a: int) -> int: ...
        @overload
        def f(a: str, *, strict: bool = ...) -> str: ...
    """

    @pytest.mark.parametrize("target, present, absent", [
        (((3, 11, 0), "linux"), {"old", "linux", "either"}, {"new", "windows"}),
        (((3, 12, 0), "win32"), {"new", "windows", "either"}, {"old", "linux"}),
    ])
    @pytest.mark.parametrize("is_stub", [True, False])
    def test_branches_for_the_target(self, target, present, absent, is_stub):
        names = set(entries(self.SOURCE, is_stub=is_stub, target=target))
        assert present <= names and not absent & names

    def test_a_scan_of_names_keeps_both_branches_of_a_source(self):
        names = set(entries(self.SOURCE, target=((3, 11, 0), "linux"), names_only=True))
        assert {"new", "old", "windows", "linux"} <= names

    def test_overloads_merge_into_one_binding(self):
        model = encoded(self.SOURCE, is_stub=True)
        assert model.scopes[""].entries["f"] == [b":s", b":ff(a)", b":ff(a,*,strict=)"]
        assert set(model.scopes["f"].entries) == {"a", "strict", "return"}


def test_a_statement_nested_too_deeply_is_skipped():
    tree = ast.parse("x = 1\nafter = 2\n")
    # lambdas in lambdas, deeper than the walk can follow, made by hand
    empty = ast.arguments(posonlyargs=[], args=[], vararg=None, kwonlyargs=[], kw_defaults=[], kwarg=None,
                          defaults=[])
    where = {"lineno": 1, "col_offset": 0, "end_lineno": 1, "end_col_offset": 4}
    node = ast.Name(id="leaf", ctx=ast.Load(), **where)
    for _ in range(5000):
        node = ast.Lambda(args=empty, body=node, **where)
    tree.body.insert(1, ast.Expr(value=node, **where))
    model = encode(tree, "/p/m.py", "x = 1\nafter = 2\n")
    assert {"x", "after"} <= set(model.scopes[""].entries) and "nested too deeply" in model.issues[0]

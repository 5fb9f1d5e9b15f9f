"""Code warnings from small sources, rule by rule: re-exports of a
package's `__init__.py`, reads of a local before its binding, `except`
names after their handler, class bodies that run before a binding,
undefined names of `__all__`, strings that name types in typing's
functional forms, `del` at module level, modules that write their own
namespace, and texts that do not parse."""

import textwrap

import pytest

from roraruva import names as command
from roraruva.codewarnings.scan import NameScanner


@pytest.fixture(scope="module")
def scanner():
    return NameScanner()


def found(scanner, source, path="/p/m.py"):
    """(code, line, message) of each finding of a source, sorted."""
    return sorted((f.code, f.line, f.message) for f in scanner.scan_text(textwrap.dedent(source), path))


def unused_import(line, subject, package=False):
    hint = "; re-export it with `as` or in `__all__`" if package else ""
    return ("unused-import", line, f"'{subject}' imported but unused{hint}")


def unused_variable(line, name):
    return ("unused-variable", line, f"local variable '{name}' is assigned to but never used")


def undefined(line, name):
    return ("undefined-name", line, f"undefined name '{name}'")


def undefined_local(line, name, bound_on):
    return ("undefined-local", line,
            f"local variable '{name}' defined in enclosing scope on line {bound_on} referenced before assignment")


def undefined_export(line, name):
    return ("undefined-export", line, f"undefined name '{name}' in __all__")


def ids(value):
    return value.replace("\n", " | ")[:60] if isinstance(value, str) else None


# ---- re-exports of a package --------------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("import a as a\nfrom m import x as x\nfrom . import sub as sub", []),
    ("import a\n__all__ = ['a']", []),
    ("import a", [unused_import(1, "a", package=True)]),
    ("from m import x", [unused_import(1, "m.x", package=True)]),
    ("from m import x as y", [unused_import(1, "m.x as y", package=True)]),
    ("import a.b as b", [unused_import(1, "a.b", package=True)]),          # `as` names no module
    ("import a\n__all__ = []", [unused_import(1, "a", package=True)]),
    # in a function of the package, an import is no name of the package
    ("def f():\n    import a as a", [unused_import(2, "a")]),
], ids=ids)
def test_imports_of_a_package_init(scanner, source, expected):
    assert found(scanner, source, "/p/pkg/__init__.py") == sorted(expected)


def test_re_export_forms_count_only_in_a_package_init(scanner):
    assert found(scanner, "import a as a\nfrom m import x as x") == [unused_import(1, "a"),
                                                                       unused_import(2, "m.x")]


# ---- a local read before its binding, where an enclosing scope binds it ----------------------

@pytest.mark.parametrize("source, expected", [
    ("a = 1\ndef f():\n    a\n    a = 2", [undefined_local(3, "a", 1), unused_variable(4, "a")]),
    ("a = 1\ndef f():\n    a += 1", [undefined_local(3, "a", 1), unused_variable(3, "a")]),
    ("a = 1\na = 5\ndef f():\n    print(a)\n    a = 2\n    return a", [undefined_local(4, "a", 2)]),
    # through an enclosing function that declares another name global, and through a class
    ("a = 1\ndef f():\n    global b\n    def g():\n        a\n        a = 2\n    return g",
     [undefined_local(5, "a", 1), unused_variable(6, "a")]),
    ("def outer():\n    a = 1\n    class C:\n        def m(self):\n            print(a)\n            a = 2\n"
     "            return a\n    return C", [undefined_local(5, "a", 2)]),
    # `global a` in an intermediate function: its binding is the module's
    ("a = 1\ndef f():\n    global a\n    def g():\n        print(a)\n        a = 2\n        return a\n    return g",
     [undefined_local(5, "a", 1)]),
    # no enclosing binding: an undefined name
    ("def f():\n    print(a)\n    a = 2\n    return a", [undefined(2, "a")]),
], ids=ids)
def test_local_read_before_its_binding(scanner, source, expected):
    assert found(scanner, source) == sorted(expected)


@pytest.mark.parametrize("source", [
    "a = 1\ndef f():\n    global a\n    print(a)\n    a = 2",
    "a = 1\ndef f():\n    a = 2\n    return a",
    "a = 1\ndef f():\n    try:\n        print(a)\n    except NameError:\n        pass\n    a = 2\n    return a",
    "a = 1\ndef f(x: 'a'):\n    a = 2\n    return a",
    "path = ''\ndef f():\n    def g():\n        return path\n    path = 1\n    return g",
], ids=ids)
def test_local_read_after_its_binding_or_guarded(scanner, source):
    assert found(scanner, source) == []


# ---- `except ... as e` after its handler ------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("try:\n    pass\nexcept ValueError as e:\n    pass\nprint(e)", [unused_variable(3, "e"), undefined(5, "e")]),
    ("try:\n    pass\nexcept (ValueError, TypeError) as e:\n    print(e)\nprint(e)", [undefined(5, "e")]),
    ("def f():\n    try:\n        pass\n    except ValueError as e:\n        print(e)\n    return e",
     [undefined(6, "e")]),
    # a function runs after the module: the handler has ended by then
    ("try:\n    pass\nexcept ValueError as e:\n    cb = lambda: e", [unused_variable(3, "e"), undefined(4, "e")]),
    # bound again after the handler
    ("try:\n    pass\nexcept ValueError as e:\n    print(e)\ne = 1\nprint(e)", []),
    # bound before the try: the handler may not have run
    ("e = None\ntry:\n    pass\nexcept ValueError as e:\n    print(e)\nprint(e)", []),
    # an inner handler of the same name leaves the outer e to its handler
    ("def f():\n    try:\n        pass\n    except OSError as e:\n        try:\n            pass\n"
     "        except OSError as e:\n            print(e)\n        return e.errno", []),
    ("try:\n    pass\nexcept ValueError as e:\n    print(e)\ntry:\n    print(e)\nexcept NameError:\n    pass", []),
], ids=ids)
def test_exception_name_after_its_handler(scanner, source, expected):
    assert found(scanner, source) == sorted(expected)


# ---- class bodies and comprehensions run where they stand -------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("class foo:\n    foo", [undefined(2, "foo")]),
    ("class A:\n    b = B\nclass B:\n    pass", [undefined(2, "B")]),
    ("class C:\n    x\n    x = 1", [undefined(2, "x")]),
    ("class Outer:\n    class Inner:\n        x = Outer", [undefined(3, "Outer")]),
    ("def f(r):\n    v = [x for _ in r]\n    x = 1\n    return v", [undefined(2, "x"), unused_variable(3, "x")]),
    ("values = [later for _ in range(2)]\nlater = 1", [undefined(1, "later")]),
], ids=ids)
def test_class_body_before_the_binding(scanner, source, expected):
    assert found(scanner, source) == sorted(expected)


@pytest.mark.parametrize("source", [
    "x = 0\nclass C:\n    x\n    x = 1",
    "class C:\n    open = open",                                         # a builtin under the module's name
    "class C:\n    open\nopen = 1",
    "class Node:\n    def add(self, other: 'Node') -> 'Node':\n        return other",
    "class Node:\n    children: 'list[Node]'",
    "from __future__ import annotations\nclass Node:\n    parent: Node",
    "class C:\n    def m(self):\n        return C",
    "def f(r):\n    return [y for x in r if (y := x)]",
    "def f():\n    return [[i + j for i in (1, 2)] for j in (3, 4)]",
    "def f(r):\n    x = 1\n    return [x for _ in r]",
], ids=ids)
def test_class_body_after_the_binding_or_read_later(scanner, source):
    assert found(scanner, source) == []


# ---- undefined names in __all__ ----------------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("__all__ = ['a', 'b']\na = 1", [undefined_export(1, "b")]),
    ("__all__ = ('a',)", [undefined_export(1, "a")]),
    ("a = 1\n__all__ = ['a']\n__all__ += ['b']\n__all__.extend(['c'])\n__all__.append('d')",
     [undefined_export(3, "b"), undefined_export(4, "c"), undefined_export(5, "d")]),
    ("import os\n__all__ = os.__all__ + ['x']", [undefined_export(2, "x")]),
    ("import sys\n__all__ = ['a']\nif sys.platform:\n    __all__ += ['b']\na = 1", [undefined_export(4, "b")]),
    ("x = 1\ndel x\n__all__ = ['x']", [undefined_export(3, "x")]),
    ("__all__ = ['a']\n__all__.remove('a')", []),
    ("__all__ = [\n    'a',\n    'missing',\n]\na = 1", [undefined_export(3, "missing")]),
], ids=ids)
def test_undefined_exports(scanner, source, expected):
    assert found(scanner, source) == sorted(expected)


@pytest.mark.parametrize("source, path", [
    ("import os\n__all__ = os.__all__", "/p/m.py"),                       # names not seen
    ("from os import *\n__all__ = ['x']", "/p/m.py"),                    # a star import may bind it
    ("globals()['x'] = 1\n__all__ = ['x']", "/p/m.py"),
    ("__all__ = ['lazy']\ndef __getattr__(name):\n    return 1", "/p/m.py"),      # names made on demand
    ("__all__ = ['print', '__doc__', '__name__']", "/p/m.py"),
    ("def f():\n    global g\n    g = 1\n__all__ = ['g']", "/p/m.py"),
    ("try:\n    from m import a\nexcept ImportError:\n    pass\n__all__ = ['a']", "/p/m.py"),
    ("__all__ = ['submodule']", "/p/pkg/__init__.py"),                   # a package's submodules
], ids=ids)
def test_exports_not_reported(scanner, source, path):
    assert found(scanner, source, path) == []


# ---- strings that name types ---------------------------------------------------------------------

@pytest.mark.parametrize("source", [
    "from typing import TypedDict\nimport y\nT = TypedDict('T', {'k': 'y.Y'})",
    "from typing import TypedDict\nimport y\nT = TypedDict('T', k='y.Y', total=False)",
    "import typing\nimport y\nT = typing.TypedDict('T', {'k': 'y.Y'}, total=False)",
    "from typing import NamedTuple\nimport y\nN = NamedTuple('N', [('a', 'y.Y')])",
    "from typing_extensions import NamedTuple\nimport y\nN = NamedTuple('N', a='y.Y')",
    "from typing import TypeVar\nimport y\nV = TypeVar('V', bound='y.Y')",
    "from typing import cast as c\nimport y\nv = c('y.Y', None)",
    "import typing as t\nimport y\nv = t.cast('y.Y', None)",
    "from typing import TypeVar as TV\nimport y\nV = TV('V', 'y.Y', int)",
    "from typing import TypeAlias\nimport y\nX: TypeAlias = 'y.Y'",
    "import typing\nimport y\nX: typing.TypeAlias = 'y.Y'",
    "from typing import Optional\nfrom queue import Queue\nX = Optional[\"Optional['Queue[str]']\"]",
    "from typing import Optional\nfrom queue import Queue\ndef f(x: \"Optional['Queue[str]']\"): pass",
    "from typing import NamedTuple\ndef f():\n    import y\n    return NamedTuple('N', [('a', 'y.Y')])",
    "from typing import NamedTuple\nclass C:\n    import y\n    N = NamedTuple('N', [('a', 'y.Y')])",
], ids=ids)
def test_import_read_only_by_a_type_string(scanner, source):
    assert found(scanner, source) == []


@pytest.mark.parametrize("source, expected", [
    # the class name, the keys and the field names are no types
    ("from typing import TypedDict, NamedTuple\nT = TypedDict('T', {'k': int})\nN = NamedTuple('N', [('a', int)])",
     []),
    ("from typing import NamedTuple\nN = NamedTuple('N', [('a', 'Missing')])", [undefined(2, "Missing")]),
    ("from typing import TypedDict\nT = TypedDict('T', {'k': 'Missing'})", [undefined(2, "Missing")]),
    ("from typing import Literal\nX: 'Literal[\"a\", \"b c\"]' = 'a'", []),    # values, not types
    ("from typing import Annotated\nX: 'Annotated[int, \"no type\"]' = 1", []),
    ("def cast(t, v): return v\nimport y\nv = cast('y.Y', 1)", [unused_import(2, "y")]),   # not typing's cast
    ("import y\nX: 'TypeAlias' = 'y.Y'", [unused_import(1, "y"), undefined(2, "TypeAlias")]),
], ids=ids)
def test_type_strings_reported(scanner, source, expected):
    assert found(scanner, source) == sorted(expected)


# ---- a name deleted at module level --------------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("def def_op(name, op): pass\ndef_op('A', 1)\ndef_op('B', 2)\ndel def_op", []),
    ("def def_op(name, op): pass\nclass C:\n    def_op('A', 1)\nX = [def_op(n, 1) for n in 'ab']\ndel def_op", []),
    # a function body reads once the module has run: the name is gone then
    ("def def_op(name, op): pass\ndef helper():\n    def_op('A', 1)\nhelper()\ndel def_op", [undefined(3, "def_op")]),
    ("def def_op(name, op): pass\ndel def_op\ndef_op('A', 1)", [undefined(3, "def_op")]),
], ids=ids)
def test_module_level_del(scanner, source, expected):
    assert found(scanner, source) == sorted(expected)


# ---- a module that writes its own namespace --------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("globals().update({'a': 1})\nprint(a)\ndef f():\n    return b", []),
    ("globals()['k'] = 1\nprint(k)", []),
    ("vars()['k'] = 1\nprint(k)", []),
    ("import sys\nif sys.argv:\n    vars().update(k=1)\nclass C:\n    v = k", []),
    ("def f():\n    globals()['k'] = 1\nprint(k)", []),
    ("g = globals()\ng['k'] = 1\nprint(k)", []),
    # vars() in a function is the function's own namespace
    ("def f():\n    vars()['k'] = 1\nprint(k)", [undefined(3, "k")]),
    # a local read before its binding is wrong whatever the module holds
    ("globals()['k'] = 1\ndef f():\n    print(x)\n    x = 1\n    return x", [undefined(3, "x")]),
], ids=ids)
def test_module_that_writes_its_namespace(scanner, source, expected):
    assert found(scanner, source) == sorted(expected)


# ---- texts being typed -------------------------------------------------------------------------------

def syntax_error(findings):
    return [(f.line, f.column) for f in findings if f.code == "syntax-error"]


@pytest.mark.parametrize("text, expected", [
    # an unused import beside a half-typed line is still reported
    ("import os\nimport json\nx = json.dumps(\nprint(1)\n", [unused_import(1, "os")]),
    ("import os\ndef f():\n    y = 1\n    return len(\n", [unused_import(1, "os"), unused_variable(3, "y")]),
    ("import os\nundefined_name\nif x ==\n", [unused_import(1, "os"), undefined(2, "undefined_name")]),
    # a parameter on the broken line: its reads are no undefined names
    ("def f(a, b\n    return a + b\n", []),
    # the name written on the broken line may be its only read
    ("import os\nos.path.join(\ndef g():\n    pass\n", []),
    # ... or begun at its end
    ("def f(g):\n    weekno = 1\n    return g(we\n", []),
    # a header being typed: its parameters are not there yet
    ("def handle(\n    return request\n", []),
    ("def handle(\n    return request\nundefined_name\n", [undefined(3, "undefined_name")]),
], ids=ids)
def test_text_being_typed(scanner, text, expected):
    findings = scanner.scan_text(text, "/p/m.py")
    assert sorted((f.code, f.line, f.message) for f in findings if f.code != "syntax-error") == sorted(expected)
    assert len(syntax_error(findings)) == 1


def test_syntax_error_is_the_parsers_in_a_text_with_several_issues(scanner):
    # the parser names line 3; the repair's issues are on lines 2 and 4
    findings = scanner.scan_text("import os\nx = (1,\ny = 2\ndef f(:\n    pass\n", "/p/m.py")
    [error] = [f for f in findings if f.code == "syntax-error"]
    assert (error.line, error.message.startswith("syntax error: ")) == (3, True)
    assert [(f.line, f.column) for f in findings] == sorted((f.line, f.column) for f in findings)
    assert ("unused-import", 1) in [(f.code, f.line) for f in findings]


def test_text_being_typed_in_the_command(tmp_path, capsys):
    path = tmp_path / "m.py"
    path.write_text("import os\nimport json\nx = json.dumps(\nprint(1)\n")
    assert command.main([str(path)]) == 1
    out = capsys.readouterr().out.splitlines()
    assert f"{path}:1:8: F401 'os' imported but unused" in out
    assert sum("syntax error" in line for line in out) == 1


def test_text_being_typed_in_the_workspace(workspace, root):
    findings = workspace.warnings(str(root / "m.py"), "import os\nimport json\nx = json.dumps(\nprint(1)\n")
    assert [(f.code, f.line) for f in findings] == [("unused-import", 1), ("syntax-error", 3)]

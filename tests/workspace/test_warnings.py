"""Code warnings from small sources: per rule, what is reported and what is
not; then the scan's own behaviour (positions, files that do not parse, the
finder kept across files) and `Workspace.warnings`."""

import textwrap

import pytest

from roraruva.codewarnings.scan import NameScanner
from roraruva.workspace.sourcefile import SourceError


@pytest.fixture(scope="module")
def scanner():
    return NameScanner()


def found(scanner, source, path="/p/m.py"):
    """(code, line, message) of each finding of a source."""
    return [(f.code, f.line, f.message) for f in scanner.scan_text(textwrap.dedent(source), path)]


def unused_import(line, subject):
    return ("unused-import", line, f"'{subject}' imported but unused")


def unused_variable(line, name):
    return ("unused-variable", line, f"local variable '{name}' is assigned to but never used")


def undefined(line, name):
    return ("undefined-name", line, f"undefined name '{name}'")


# ---- unused imports ----------------------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("import os", [unused_import(1, "os")]),
    ("import os.path", [unused_import(1, "os.path")]),
    ("import numpy as np", [unused_import(1, "numpy as np")]),
    ("import xml.etree as etree", [unused_import(1, "xml.etree")]),     # the alias repeats the last part
    ("from m import x", [unused_import(1, "m.x")]),
    ("from m import x as y", [unused_import(1, "m.x as y")]),
    ("from . import x", [unused_import(1, ".x")]),
    ("from ..p import x", [unused_import(1, "..p.x")]),
    ("from m import (\n    a,\n    b,\n)\nb", [unused_import(2, "m.a")]),   # each name on its own line
    ("def f():\n    import os", [unused_import(2, "os")]),
    ("import os\nimport os", [unused_import(2, "os")]),                     # the last of two
    ("try:\n    import json\nexcept ImportError:\n    pass", [unused_import(2, "json")]),
    ("import re\nif x:\n    del re", [undefined(2, "x"), unused_import(1, "re")]),   # a del that may not run
    ("os.sep\nimport os", [undefined(1, "os"), unused_import(2, "os")]),   # read before the import runs
], ids=lambda v: v if isinstance(v, str) else None)
def test_unused_imports_reported(scanner, source, expected):
    assert sorted(found(scanner, source)) == sorted(expected)


@pytest.mark.parametrize("source", [
    "import os\nos.sep",
    "import os\ndef f():\n    return os.sep",
    "def f():\n    import os\n    def g():\n        return os\n    return g",
    "import a, b, c, d\n__all__ = ['a']\n__all__ += ['b']\n__all__.extend(['c'])\n__all__.append('d')",
    "from __future__ import annotations",
    "import sys as _sys\nX = 1\ndel _sys",
    "import os\ndef f(p: 'os.PathLike'): pass",
    "import os\ndef f(p):\n    # type: (os.PathLike) -> None\n    pass",
    "from typing import Optional\nimport node\nAlias = Optional['node.Node']",
    "from typing import cast\nimport node\nv = cast('node.Node', None)",
    "try:\n    import simplejson\nexcept ImportError:\n    simplejson = None",
    "class C:\n    import os",
    "import os\ndef f():\n    global os\n    return os.sep",
    "def f():\n    global lib\n    import lib",
    "import os as o\nimport os.path\no.path",
    "from os import *",
], ids=lambda v: v.splitlines()[-1][:40])
def test_unused_imports_not_reported(scanner, source):
    assert found(scanner, source) == []


# ---- unused local variables -----------------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("def f():\n    x = 1", [unused_variable(2, "x")]),
    ("def f():\n    x = 1\n    x = 2", [unused_variable(3, "x")]),        # the last binding
    ("def f():\n    x: int = 1", [unused_variable(2, "x")]),
    ("def f():\n    a = b = 0", [unused_variable(2, "a"), unused_variable(2, "b")]),
    ("def f():\n    a, b = 1, 2\n    return a", [unused_variable(2, "b")]),   # no unpacking: two values
    ("def f():\n    with open(p) as fh:\n        pass", [undefined(2, "p"), unused_variable(2, "fh")]),
    ("def f():\n    (y := 1)", [unused_variable(2, "y")]),
    ("def f(v):\n    match v:\n        case [a]:\n            pass", [unused_variable(3, "a")]),
    ("def f():\n    x = 1\n    del x\n    x = 2", [unused_variable(4, "x")]),   # bound again after del
    ("def f(c):\n    x = 1\n    if c:\n        del x", [unused_variable(2, "x")]),
    ("def f():\n    n += 1", [undefined(2, "n"), unused_variable(2, "n")]),
    ("def f():\n    try:\n        pass\n    except E as e:\n        pass",
     [undefined(4, "E"), unused_variable(4, "e")]),
    ("try:\n    pass\nexcept OSError as e:\n    pass", [unused_variable(3, "e")]),   # also at module level
    ("try:\n    pass\nexcept OSError as e:\n    try:\n        pass\n    except ValueError as e:\n        print(e)",
     [unused_variable(3, "e")]),                                    # the inner handler reads its own e
    ("try:\n    pass\nexcept OSError as e:\n    pass\nexcept ValueError as e:\n    print(e)",
     [unused_variable(3, "e")]),
], ids=lambda v: v if isinstance(v, str) else None)
def test_unused_variables_reported(scanner, source, expected):
    assert sorted(found(scanner, source)) == sorted(expected)


@pytest.mark.parametrize("source", [
    "def f(pair):\n    a, b = pair\n    return a",
    "def f(items):\n    first, *rest = items\n    return first",
    "def f(r):\n    for i in r:\n        pass",
    "def f(c):\n    with c as (a, b):\n        pass",
    "def f(g):\n    _ = g()",
    "def f():\n    __tracebackhide__ = True",
    "def f():\n    x = 1\n    return locals()",
    "def f(a, b=1, *args, **kw):\n    pass",
    "def f():\n    global x\n    x = 1",
    "def f():\n    n = 0\n    def inc():\n        nonlocal n\n        n += 1\n    return inc",
    "def f():\n    x = 1\n    return lambda: x",
    "def f():\n    x = 1\n    return [x for _ in range(3)]",
    "def f():\n    x = 0\n    x += 1",
    "def f():\n    x: int",
    "def f():\n    x = 1\n    del x",
    "def f():\n    def g():\n        pass\n    class C:\n        pass\n    import os\n    os.sep",
    "x = 1\nclass C:\n    y = 2",
    "def f():\n    try:\n        pass\n    except OSError as e:\n        return [str(e) for _ in ()]",
], ids=lambda v: v.splitlines()[-1][:40])
def test_unused_variables_not_reported(scanner, source):
    assert found(scanner, source) == []


# ---- undefined names -------------------------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("print(y)", [undefined(1, "y")]),
    ("y\ny", [undefined(1, "y"), undefined(2, "y")]),                      # every read
    ("class C:\n    x = 1\n    def m(self):\n        return x", [undefined(4, "x")]),
    ("class C:\n    v = [1]\n    w = [v for _ in range(2)]", [undefined(3, "v")]),
    ("print(a)\na = 1", [undefined(1, "a")]),
    ("import os\ndef f():\n    return os\ndel os", [undefined(3, "os")]),
    ("def f():\n    x = 1\n    del x\n    return x", [undefined(4, "x")]),
    ("def f():\n    del x", [undefined(2, "x")]),
    ("def f():\n    x: int\n    print(x)\n    x = 1", [undefined(3, "x"), unused_variable(4, "x")]),
    # (an annotation alone binds nothing)
    ("def f(a: 'Missing'): pass", [undefined(1, "Missing")]),
    ("__module__", [undefined(1, "__module__")]),
    ("__path__", [undefined(1, "__path__")]),
    ("def f():\n    try:\n        pass\n    except ValueError:\n        unicode",
     [undefined(5, "unicode")]),                                    # only NameError guards
], ids=lambda v: v if isinstance(v, str) else None)
def test_undefined_names_reported(scanner, source, expected):
    assert sorted(found(scanner, source)) == sorted(expected)


@pytest.mark.parametrize("source", [
    "print(len([]), __file__, __name__, WindowsError)",
    "def f():\n    return later()\ndef later():\n    pass",
    "try:\n    unicode\nexcept NameError:\n    unicode = str",
    "def f():\n    global configured\n    configured = 1\nprint(configured)",
    "from os import *\nprint(anything)",
    "class C:\n    def m(self):\n        return __class__",
    "class C:\n    name = __qualname__ + __module__",
    "class Node:\n    def add(self, other: 'Node') -> 'Node':\n        return other",
    "class C:\n    v = [1]\n    w = [x for x in v]",
    "import sys\nif sys.argv:\n    def f():\n        pass\nf()",
    "def f(r):\n    [y := g for g in r]\n    return y",
    "import re\nif any((m := re.match('a', s)) for s in []):\n    print(m)",
    "def f(r):\n    if any((m := g) for g in r):\n        return m",
    "def f(r):\n    [[(m := h) for h in g] for g in r]\n    return m",
    "def f(r):\n    return [m for g in r if (m := g)]",
    "from typing import List\ndef f(x):\n    # type: (List[int]) -> None\n    return x",
    "x: 'Later' = 1\nclass Later:\n    pass",
], ids=lambda v: v.splitlines()[-1][:40])
def test_undefined_names_not_reported(scanner, source):
    assert found(scanner, source) == []


def test_dunder_path_of_a_package(scanner):
    assert found(scanner, "__path__", path="/p/pkg/__init__.py") == []


# ---- positions, texts that do not parse, one finder for every file ---------------------------

def test_positions_count_characters(scanner):
    findings = scanner.scan_text("s = 'é'; import os\ndef f(): return undefined_thing\n", "/p/m.py")
    assert [(f.line, f.column, f.end_column, f.name) for f in findings] == [
        (1, 16, 18, "os"), (2, 16, 31, "undefined_thing")]


@pytest.mark.parametrize("separator", ["\x0c", "\u2028", "\x85"])
def test_positions_after_characters_that_end_no_line(scanner, separator):
    """A form feed, U+2028 or U+0085 ends no line for the parser: the line
    and the character column are counted as it counts them."""
    findings = scanner.scan_text(f"# a{separator}b\ns = 'é'; import os\n", "/p/m.py")
    assert [(f.line, f.column, f.end_column) for f in findings] == [(2, 16, 18)]


def test_findings_sorted_by_line_and_column(scanner):
    findings = scanner.scan_text("def f():\n    b = 1\n    a = 2\nimport z, y\n", "/p/m.py")
    assert [(f.line, f.column) for f in findings] == sorted((f.line, f.column) for f in findings)


@pytest.mark.parametrize("text, line, column", [
    ("def f(:\n    pass\n", 1, 6),
    ("x = 1\n  y = 2\n", 2, 1),
    ("x = 'a\0b'\n", 1, 0),
    ("(" * 300 + ")" * 300, 1, 200),
    # the parser counts this offset from the string's first line
    ('x = """abcdefgh\nb"""\\z\n', 2, 6),
])
def test_text_that_does_not_parse_is_one_finding(scanner, text, line, column):
    findings = scanner.scan_text(text, "/p/m.py")
    assert [(f.code, f.line, f.column) for f in findings] == [("syntax-error", line, column)]
    assert findings[0].message.startswith("syntax error")


def test_type_comment_where_the_parser_takes_none_is_ignored(scanner):
    assert found(scanner, "import os\nx = [  # type: List[int]\n    1]\nos") == []


def test_one_finder_for_every_file_keeps_nothing_between_them(scanner):
    assert found(scanner, "import shared\nshared\n", "/p/a.py") == []
    assert found(scanner, "shared\n", "/p/b.py") == [undefined(1, "shared")]
    finder = scanner.finder
    assert not finder.fNamesUsed and not finder.fDefinedNames and not finder.fFromFutureNames


def test_scan_file_reports_what_cannot_be_read(scanner, tmp_path):
    bad = tmp_path / "bad.py"
    bad.write_bytes(b"x = '\xff'\n")
    [finding] = scanner.scan_file(str(bad))
    assert (finding.code, finding.line, finding.path) == ("unreadable-file", 1, str(bad))
    [finding] = scanner.scan_file(str(tmp_path / "missing.py"))
    assert finding.code == "unreadable-file" and "no such file" in finding.message


# ---- the workspace's entry point ----------------------------------------------------------

def test_workspace_warnings_of_a_buffer(workspace, root):
    path = str(root / "app.py")
    findings = workspace.warnings(path, "import os\nundefined_thing\n")
    assert [(f.path, f.line, f.code, f.name) for f in findings] == [
        (path, 1, "unused-import", "os"), (path, 2, "undefined-name", "undefined_thing")]


def test_workspace_warnings_of_a_file(workspace, project, root):
    project({"app.py": "def f():\n    x = 1\n"})
    [finding] = workspace.warnings(str(root / "app.py"))
    assert (finding.line, finding.column, finding.end_column, finding.code) == (2, 4, 5, "unused-variable")


def test_workspace_warnings_share_the_workspace_finder(workspace):
    workspace.warnings("/p/a.py", "import os\n")
    scanner = workspace._scanner
    assert scanner.finder._fIsDefinedSupport is workspace.builders.is_defined
    workspace.warnings("/p/b.py", "x\n")
    assert workspace._scanner is scanner


def test_workspace_warnings_of_a_file_that_cannot_be_read(workspace, root):
    with pytest.raises(SourceError):
        workspace.warnings(str(root / "missing.py"))

"""A name means what reaches the point where it is read: the bindings of a
scope's tree that reach a read (flow.py), the bindings standing from the
sites alone, and completions of a target through them."""

import ast
import textwrap

import pytest

from roraruva.workspace import flow
from roraruva.workspace.model import CONDITIONAL, VIA_DECLARATION

from wshelp import cursor, names


def reach_lines(marked, name, scope=None):
    """The lines of the bindings of `name` reaching the `|` (a narrowing as
    `isinstance:<classes>`); None when the scope does not bind it."""
    text, line, column = cursor(marked.replace("|", "|pass"))
    tree = ast.parse(text)
    node = tree if scope is None else next(n for n in ast.walk(tree) if getattr(n, "name", None) == scope)
    if name not in flow.bound_names(node):
        return None
    state = flow.reaching(node, line, column)
    found = set()
    for reach in (state or {}).get(name, ()):
        found.add(f"isinstance:{','.join(reach[2])}" if len(reach) > 2 else reach[0])
    return found


@pytest.mark.parametrize("marked, name, scope, expected", [
    # A straight path: the nearest preceding binding.
    ("x = 1\nx = 2\n|\nx = 3\n", "x", None, {2}),
    # Read before any binding of the scope.
    ("|\nx = 1\n", "x", None, set()),
    # if/else: the union of the branches; inside a branch only its own.
    ("x = 1\nif c:\n    x = 2\nelse:\n    x = 3\n|\n", "x", None, {3, 5}),
    ("x = 1\nif c:\n    x = 2\n    |\nelse:\n    x = 3\n", "x", None, {3}),
    ("x = 1\nif c:\n    x = 2\nelse:\n    x = 3\n    |\n", "x", None, {5}),
    # An if without else keeps the binding before it.
    ("x = 1\nif c:\n    x = 2\n|\n", "x", None, {1, 3}),
    # try: the body, or a handler after any part of the body.
    ("try:\n    import a\nexcept ImportError:\n    a = None\n|\n", "a", None, {2, 4}),
    ("x = 1\ntry:\n    x = 2\n    x = 3\nexcept E:\n    |\n", "x", None, {1, 3, 4}),
    # Loops: a read inside sees what later lines of the body bound before.
    ("x = 1\nfor i in y:\n    |\n    x = 2\n", "x", None, {1, 4}),
    ("while c:\n    |\n    w = 1\n", "w", None, {3}),
    ("x = 1\nfor i in y:\n    x = 2\n|\n", "x", None, {1, 3}),
    # An endless loop is left by its breaks only.
    ("x = 1\nwhile True:\n    x = 2\n    if c:\n        x = 3\n        break\n|\n", "x", None, {5}),
    # A path that returns reaches nothing after it.
    ("def f(a):\n    if c:\n        a = 1\n        return\n    |\n", "a", "f", {1}),
    # A reassigned parameter, and the parameter itself before.
    ("def f(abis):\n    abis = list(abis)\n    |\n", "abis", "f", {2}),
    ("def f(abis):\n    |\n    abis = list(abis)\n", "abis", "f", {1}),
    # isinstance narrows inside its branch; not isinstance with an exit, the rest.
    ("def f(v):\n    if isinstance(v, A):\n        |\n", "v", "f", {"isinstance:A"}),
    ("def f(v):\n    if not isinstance(v, (A, B)):\n        return\n    |\n", "v", "f", {"isinstance:A,B"}),
    ("def f(v):\n    for i in y:\n        if not isinstance(v, A):\n            continue\n        |\n", "v", "f",
     {"isinstance:A"}),
    ("def f(v):\n    if isinstance(v, A) and c:\n        |\n", "v", "f", {"isinstance:A"}),
    ("def f(v):\n    if isinstance(v, A):\n        pass\n    |\n", "v", "f", {1, "isinstance:A"}),
    # A later class or function of the same name replaces the earlier.
    ("class Base: pass\n|\nclass Base: pass\n", "Base", None, {1}),
    ("class Base: pass\nclass Base: pass\n|\n", "Base", None, {2}),
    # del ends a binding; with, walrus, match and except bind.
    ("x = 1\ndel x\n|\n", "x", None, set()),
    ("with open(p) as fh:\n    |\n", "fh", None, {1}),
    ("if (m := f()):\n    |\n", "m", None, {1}),
    ("match v:\n    case [a]:\n        |\n", "a", None, {2}),
    # Names declared global are not the function's.
    ("def f():\n    global g\n    g = 1\n    |\n", "g", "f", None),
    # A read at the end of a block, on the lines after it, by indentation.
    ("if c:\n    x = 1\n    x = 2\n    |", "x", None, {3}),
    ("x = 0\nif c:\n    x = 1\n|", "x", None, {1, 3}),
])
def test_bindings_reaching_a_read(marked, name, scope, expected):
    assert reach_lines(marked, name, scope) == expected


def _sites(*specs):
    """(entries, sites) of bindings given as (line, flags) pairs."""
    return [b":s" for _ in specs], [(line, 0, flags) for line, flags in specs]


@pytest.mark.parametrize("specs, before, expected", [
    # The last binding not under a condition hides those before it.
    (((1, 0), (2, 0), (3, CONDITIONAL)), None, {2, 3}),
    (((1, 0), (2, CONDITIONAL), (3, CONDITIONAL)), None, {1, 2, 3}),
    (((1, 0), (5, 0)), 3, {1}),
    (((1, 0), (5, 0)), 1, set()),
    # A binding made from a function declaring the name global may come any time.
    (((1, VIA_DECLARATION), (2, 0)), None, {1, 2}),
])
def test_bindings_standing_from_sites(specs, before, expected):
    entries, sites = _sites(*specs)
    assert {line for line, _ in flow.kept_sites(entries, sites, before=before)} == expected


def test_a_class_body_keeps_a_getter_beside_its_setter():
    entries = [b":s", b":mx(self)", b":s", b":mx(self,v)"]
    sites = [(2, 4, 0), (2, 4, 0), (5, 4, 0), (5, 4, 0)]
    assert flow.kept_sites(entries, sites, defs_stack=True) == {(2, 4), (5, 4)}
    assert flow.kept_sites(entries, sites) == {(5, 4)}


CLASSES = """\
    class A:
        def only_a(self): pass
    class B:
        def only_b(self): pass
"""


@pytest.mark.parametrize("text, present, absent", [
    # The nearest binding before the cursor.
    ("x = A()\nx = B()\nx.|", {"only_b"}, {"only_a"}),
    ("x = A()\nx.|\nx = B()", {"only_a"}, {"only_b"}),
    ("x = A()\nif c:\n    x = B()\nx.|", {"only_a", "only_b"}, set()),
    ("if c:\n    x = A()\nelse:\n    x = B()\n    x.|", {"only_b"}, {"only_a"}),
    # A reassigned parameter takes its new value; its annotation went with it.
    ("def f(v: A):\n    v = B()\n    v.|", {"only_b"}, {"only_a"}),
    ("def f(v: A):\n    v.|\n    v = B()", {"only_a"}, {"only_b"}),
    # A value is evaluated where it stands: `y = x` sees the x before it.
    ("def f():\n    x = A()\n    y = x\n    x = B()\n    y.|", {"only_a"}, {"only_b"}),
    # isinstance narrows.
    ("def f(v):\n    if isinstance(v, A):\n        v.|", {"only_a"}, {"only_b"}),
    ("def f(v):\n    if not isinstance(v, (A, B)):\n        return\n    v.|", {"only_a", "only_b"}, set()),
    ("def f(v: B):\n    if not isinstance(v, A):\n        raise TypeError\n    v.|", {"only_a"}, {"only_b"}),
    # An instance of a subclass stays what it is.
    ("class Sub(A):\n    def only_sub(self): pass\ndef f():\n    v = Sub()\n    if not isinstance(v, A):\n"
     "        return\n    v.|", {"only_sub", "only_a"}, set()),
    # At module level too, and in a class body.
    ("v = B()\nif isinstance(v, A):\n    v.|", {"only_a"}, {"only_b"}),
    ("class C:\n    x = A()\n    x.|\n    x = B()", {"only_a"}, {"only_b"}),
    # A bare declaration holds; tuple unpacking gives each name its position.
    ("v: A\nv.|", {"only_a"}, {"only_b"}),
    ("def f():\n    v: A\n    v.|", {"only_a"}, {"only_b"}),
    ("def f():\n    a, b = A(), B()\n    b.|", {"only_b"}, {"only_a"}),
    ("def f(p: tuple[A, B]):\n    a, b = p\n    b.|", {"only_b"}, {"only_a"}),
    # A dot typed before a name already there (a line being edited).
    ("def f():\n    x = A()\n    y = x.|only_a()\n", {"only_a"}, {"only_b"}),
    # A loop's body sees what its later lines bound.
    ("x = A()\nfor i in range(3):\n    x.|\n    x = B()", {"only_a", "only_b"}, set()),
    # A module global read in a function: the module's final state.
    ("g = A()\ndef f():\n    g.|\ng = B()", {"only_b"}, {"only_a"}),
    # A name not bound yet in its scope: the enclosing scope's.
    ("g = A()\ndef f():\n    g.|\n    g = B()", {"only_a"}, {"only_b"}),
])
def test_completion_targets_follow_the_flow(complete, text, present, absent):
    found = names(complete("main.py", textwrap.dedent(CLASSES) + text))
    assert present <= found
    assert not absent & found


def test_a_module_read_from_another_sees_its_final_state(project, complete):
    project({"mod.py": CLASSES + "value = A()\nvalue = B()\n"})
    found = names(complete("main.py", "import mod\nmod.value.|"))
    assert "only_b" in found and "only_a" not in found


def test_a_name_read_before_its_module_binding_is_the_builtin(complete):
    found = names(complete("main.py", "str.|\nstr = 3"))
    assert "upper" in found and "bit_length" not in found

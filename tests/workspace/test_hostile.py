"""Hostile and unusual code: the workspace answers what it can (or raises a
clear SourceError for the file asked about), never hangs or crashes, and
the next request still works."""

import gc
import math
import os
import sys
import time

import pytest

from roraruva.workspace import sourcefile
from roraruva.workspace.sourcefile import SourceError
from roraruva.workspace.workspace import Workspace
from wshelp import cursor, names


def still_usable(complete):
    assert {"upper"} <= names(complete("after.py", "s = ''\ns.|"))


@pytest.mark.parametrize("files, text, present", [
    # a direct import cycle
    ({"a.py": "import b\nA = 1\n", "b.py": "import a\nB = a.A\n"}, "import a\na.b.a.|", {"A", "b"}),
    # a star-import cycle, and a module star-importing itself
    ({"a.py": "from b import *\nA = 1\n", "b.py": "from a import *\nB = 1\n"}, "import a\na.|", {"A", "B"}),
    ({"selfish.py": "from selfish import *\nS = 1\n"}, "import selfish\nselfish.|", {"S"}),
    # a name that imports itself from its own package
    ({"pkg/__init__.py": "from pkg import loop\n", "pkg/loop.py": "L = 1\n"}, "import pkg\npkg.loop.|", {"L"}),
    # classes that reach themselves through their bases
    ({"c.py": "class A(B): x = 1\nclass B(A): y = 1\n"}, "import c\nc.A().|", {"x", "y"}),
    ({"d.py": "class Me(Me): z = 1\n"}, "import d\nd.Me.|", {"z"}),
    # values defined through each other
    ({"e.py": "x = y\ny = x\n"}, "import e\ne.x.|", set()),
    ({"f.py": "def f():\n    return f()\n"}, "import f\nf.f().|", set()),
])
def test_cycles(project, complete, files, text, present):
    project(files)
    assert present <= names(complete("main.py", text))
    still_usable(complete)


def test_symlink_loop_on_the_search_path(project, root, model_cache):
    project({"real/__init__.py": "", "real/mod.py": "M = 1\n"})
    os.symlink(root / "real", root / "real" / "again")
    os.symlink(root / "loop_b", root / "loop_a")
    os.symlink(root / "loop_a", root / "loop_b")
    stdlib = [p for p in sys.path if p.startswith(sys.base_prefix)]
    ws = Workspace([str(root / "loop_a"), str(root / "real" / "again"), str(root)] + stdlib,
                   cache_dir=model_cache)
    path = str(root / "main.py")
    text, line, column = cursor("from real import mod\nmod.|")
    assert "M" in names(ws.complete(path, line, column, text))
    text, line, column = cursor("import real.again.again.mod\nreal.|")
    ws.complete(path, line, column, text)
    text, line, column = cursor("import loop_a\nloop_a.|")
    assert ws.complete(path, line, column, text) == []
    text, line, column = cursor("s = ''\ns.|")
    assert "upper" in names(ws.complete(path, line, column, text))


def test_nesting_beyond_the_parser(project, complete):
    deep = "x = " + "(" * 300 + "1" + ")" * 300 + "\nOK = 1\n"
    chain = "y = " + " + ".join(["1"] * 50000) + "\nALSO = 1\n"
    project({"deep.py": deep, "chain.py": chain})
    # the file parses in pieces or not at all: what is readable is offered
    complete("main.py", "import deep\ndeep.|")
    assert "ALSO" in names(complete("main.py", "import chain\nchain.|"))
    still_usable(complete)


def test_nesting_in_the_edited_file(complete):
    text = "import os\nx = " + "[" * 250 + "]" * 250 + "\nos.|"
    assert "path" in names(complete("main.py", text))


@pytest.mark.parametrize("target", [
    "os" + ".path" * 900,             # a long attribute chain
    "f" + "()" * 900,                 # a long chain of calls
    "(" * 150 + "os" + ")" * 150,     # parentheses around the target
])
def test_long_expressions_before_the_dot(complete, target):
    complete("main.py", "import os\ndef f():\n    return f\n" + target + ".|")
    still_usable(complete)


def test_large_generated_file(project, complete):
    line = "value_{0} = 'generated text of a table row, row {0}'\n"
    body = "".join(line.format(i) for i in range(40000))
    assert len(body) > 2 * 1024 * 1024
    project({"gen.py": body + "LAST = 1\n"})
    got = {name for name in names(complete("main.py", "import gen\ngen.value_3999|")) if name.startswith("value_3999")}
    assert got == {"value_3999", "value_39990", "value_39991", "value_39992", "value_39993", "value_39994",
                   "value_39995", "value_39996", "value_39997", "value_39998", "value_39999"}
    still_usable(complete)


def test_too_large_file_is_refused(project, complete, workspace, monkeypatch):
    monkeypatch.setattr(sourcefile, "MAX_SOURCE_BYTES", 1000)
    project({"huge.py": "x = 1\n" * 500})
    assert complete("main.py", "import huge\nhuge.|") == []
    assert any("huge.py: larger than" in error for error in workspace.registry.errors)
    still_usable(complete)


@pytest.mark.parametrize("surrogate", ["\ud800", "\udcff"])
def test_lone_surrogate_in_the_buffer(complete, surrogate):
    """An editor's buffer may hold a lone surrogate (the parser reads it as
    U+FFFD): the line it is on still gives its names, read at the right
    columns."""
    text = f"import os\nx = '{surrogate}'; p = os.path\np.|"
    assert "join" in names(complete("main.py", text))
    still_usable(complete)


@pytest.mark.parametrize("content", [
    b"\x7fELF\x02\x01\x01\x00" + bytes(range(256)) * 20,     # a binary named .py
    b"x = 1\n\x00\x00\x00",                                   # NUL bytes
    b"x = '\xff\xfe not utf-8'\n",                           # undecodable
    b"# -*- coding: no-such-codec -*-\nx = 1\n",             # a codec that does not exist
])
def test_unreadable_imported_file(project, complete, workspace, content):
    project({"bad.py": content})
    assert complete("main.py", "import bad\nbad.|") == []
    assert any("bad.py" in error for error in workspace.registry.errors)
    still_usable(complete)


@pytest.mark.parametrize("content, message", [
    (b"\x7fELF\x00\x00", "binary"),
    (b"x = '\xff'\n", "cannot be decoded"),
])
def test_unreadable_edited_file(project, workspace, root, content, message):
    project({"bad.py": content})
    with pytest.raises(SourceError, match=message):
        workspace.complete(str(root / "bad.py"), 1, 0)


def test_a_file_name_that_is_no_utf8(project, complete, workspace, root):
    """Such a name comes with lone surrogates, which cannot be encoded as
    UTF-8: completions and warnings in that file still work."""
    name = os.fsdecode(b"bad\xff.py")
    project({name: "import os\nvalue = 1\n"})
    assert {"os", "value"} <= names(complete(name, "import os\nvalue = 1\n|"))
    assert "sep" in names(complete(name, "import os\nos.se|"))
    assert [f.code for f in workspace.warnings(str(root / name))] == ["unused-import"]
    still_usable(complete)


def test_a_py_file_is_never_imported(project, complete, root):
    marker = root / "imported.marker"
    project({"sideeffect.py": f"open({str(marker)!r}, 'w').close()\nVALUE = 1\n"})
    assert "VALUE" in names(complete("main.py", "import sideeffect\nsideeffect.|"))
    assert not marker.exists() and "sideeffect" not in sys.modules


def test_file_changes_reload(project, complete, root, workspace):
    project({"lib.py": "OLD = 1\n"})
    assert "OLD" in names(complete("main.py", "import lib\nlib.|"))
    path = root / "lib.py"
    path.write_text("NEW = 2\nMORE = 3\n")
    os.utime(path, ns=(path.stat().st_atime_ns, path.stat().st_mtime_ns + 10**9))
    got = names(complete("main.py", "import lib\nlib.|"))
    assert {"NEW", "MORE"} <= got and "OLD" not in got
    # the old module's records are gone from the registry
    assert all("OLD" not in (m.source.model.scopes[""].entries if m.source else {})
               for m in set(workspace.registry.by_loc.values()) if m.name == "lib")


@pytest.mark.parametrize("buffer", [
    "from base import *\nclass C(B):\n    pass\nC().|",      # read through a star import and a base class
    "from base import B\nclass C(B):\n    pass\nC().|",
])
def test_edits_do_not_keep_old_buffers_alive(project, complete, buffer):
    """Each edit of a buffer replaces its module; the replaced ones, and the
    models they hold, must be freed however they read other modules."""
    project({"base.py": "class B:\n    def inherited(self): ...\n"})
    for edit in range(6):
        assert "inherited" in names(complete("main.py", f"# edit {edit}\n" + buffer))
    gc.collect()
    alive = [o for o in gc.get_objects() if type(o).__name__ == "LoadedModule" and o.name == "main"]
    assert len(alive) == 1


def test_edits_leave_no_forgotten_answer_listed(project, complete, workspace):
    """Answers kept for reuse are listed under every module they read; one
    forgotten because a module changed leaves all those lists."""
    project({"base.py": "class B:\n    def inherited(self): ...\n"})
    for edit in range(4):
        complete("main.py", f"import base\nx{edit} = 1\nbase.B().|")
        complete("main.py", f"import base\nx{edit} = 1\nclass C(base.B): ...\nC().|")
        complete("main.py", f"from base import *\nx{edit} = 1\n|")     # the buffer, base and builtins
    listed = set().union(*workspace._result_users.values())
    assert listed and listed <= set(workspace._results)


def test_a_buffer_outlives_an_import_of_its_file(project, complete):
    """Completing in another file that imports the edited one loads that
    file from disk; the edited file's own completions still read its
    unsaved buffer."""
    project({"lib.py": "OLD = 1\n"})
    buffer = "OLD = 1\nNEW = 2\n|"
    assert {"OLD", "NEW"} <= names(complete("lib.py", buffer))
    assert names(complete("main.py", "import lib\nlib.|")) >= {"OLD"}
    assert {"OLD", "NEW"} <= names(complete("lib.py", buffer))


def test_exhausted_budget_still_answers(project, root, model_cache):
    project({"lib.py": "import os\nfrom os import path\nVALUE = path.join('a', 'b')\n"})
    stdlib = [p for p in sys.path if p.startswith(sys.base_prefix)]
    ws = Workspace([str(root)] + stdlib, cache_dir=model_cache, budget=0.0)
    text, line, column = cursor("import lib\nlib.|")
    # the target itself is resolved before the budget is looked at again
    found = dict(ws.complete(str(root / "main.py"), line, column, text))
    assert {"os", "path", "VALUE"} <= set(found)
    # names that needed resolution come without the domains it would give
    assert "module" not in found["path"]
    assert ws.resolver.timed_out


def many_bases(count):
    """A class C with `count` bases, each with an attribute of its own:
    (source, attributes of C's instances, attributes they lack)."""
    classes = "".join(f"class B{i}:\n    a{i} = 1\n" for i in range(count))
    return classes + f"class C({', '.join(f'B{i}' for i in range(count))}):\n    c = 1\n", \
        {f"a{i}" for i in range(count)}, set()


def deep_chain(depth):
    """A class C at the end of a chain of `depth` classes: bases nested
    deeper than 50 levels are not followed."""
    classes = "class B0:\n    a0 = 1\n" + "".join(f"class B{i}(B{i - 1}):\n    a{i} = 1\n" for i in range(1, depth))
    return classes + f"class C(B{depth - 1}):\n    c = 1\n", \
        {f"a{i}" for i in range(depth - 50, depth)}, {f"a{i}" for i in range(depth - 60)}


def lattice(levels):
    """Two classes per level, each deriving from both classes of the level
    below: a class is reached along 2**levels paths."""
    classes = "class X0:\n    x0 = 1\nclass Y0:\n    y0 = 1\n" + "".join(
        f"class X{i}(X{i - 1}, Y{i - 1}):\n    x{i} = 1\nclass Y{i}(X{i - 1}, Y{i - 1}):\n    y{i} = 1\n"
        for i in range(1, levels))
    top = levels - 1
    return classes + f"class C(X{top}, Y{top}):\n    c = 1\n", \
        {f"{s}{i}" for s in "xy" for i in range(levels)}, set()


@pytest.fixture
def instance_of_c(project, root, model_cache):
    """instance_of_c(source of h.py) -> (workspace, complete_c): complete_c()
    completes `C().` after `from h import C`, in a workspace whose budget
    the load of a busy machine cannot exhaust."""
    def make(source):
        project({"h.py": source})
        stdlib = [p for p in sys.path if p.startswith(sys.base_prefix)]
        ws = Workspace([str(root)] + stdlib, cache_dir=model_cache, budget=60.0)
        path = str(root / "main.py")
        ws.complete(path, 2, 2, "s = ''\ns.")        # loads the builtins
        return ws, lambda: names(ws.complete(path, 2, 4, "from h import C\nC()."))
    return make


@pytest.mark.parametrize("source, present, absent", [many_bases(1000), deep_chain(1000), lattice(40)],
                         ids=["1000 bases", "1000-deep chain", "40-level lattice"])
def test_large_class_hierarchies(instance_of_c, source, present, absent):
    _, complete_c = instance_of_c(source)
    start = time.perf_counter()
    got = complete_c()
    assert time.perf_counter() - start < 10.0
    public = {name for name in got if not name.startswith("_")}
    assert present | {"c"} <= public and not public & absent and "__init__" in got
    if not absent:
        assert public == present | {"c"}


@pytest.mark.parametrize("looks", [0, 1, 500, 1002])
def test_budget_spent_while_ordering_classes(instance_of_c, looks):
    """The time runs out after `looks` looks at the clock (one per class
    ordered, then one per 256 classes merged): before the order is begun,
    while the bases are ordered, while C's 1000 bases are merged.  What was
    ordered so far is answered, the request is out of time, and nothing of
    it is kept for a later request."""
    workspace, complete_c = instance_of_c(many_bases(1000)[0])
    resolver = workspace.resolver
    real = resolver.out_of_time
    count = 0

    def out_of_time():
        nonlocal count
        count += 1
        if count > looks:
            resolver.deadline = -math.inf
        return real()
    resolver.out_of_time = out_of_time
    partial = complete_c()
    assert resolver.timed_out
    del resolver.out_of_time
    full = complete_c()
    assert {"c", "__init__"} <= partial < full and {"a0", "a999"} <= full


def test_names_defined_only_through_themselves(project, complete):
    project({"m.py": "from n import loop\n", "n.py": "from m import loop\n"})
    found = {c.name: c for c in complete("main.py", "from m import loop\n|", rich=True)}
    assert found["loop"].records == set() and found["loop"].incomplete == "recursion"
    still_usable(complete)

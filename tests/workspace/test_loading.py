"""Loading modules into the registry: reading and decoding files, stubs
merged behind their location marker, star imports and `__all__`, packages
and relative imports, builtins and compiled modules, the model cache."""

import ast
import gc
import sys

import pytest

from roraruva.workspace import collector, diskcache, encoder, introspect, sourcefile
from roraruva.workspace.sourcefile import SourceError
from roraruva.workspace.workspace import Workspace
from wshelp import cursor, names


@pytest.mark.parametrize("data, text", [
    (b"x = 'caf\xc3\xa9'\n", "x = 'café'\n"),
    (b"\xef\xbb\xbfx = 1\n", "x = 1\n"),                                  # BOM
    (b"# -*- coding: latin-1 -*-\nx = '\xe9'\n", "# -*- coding: latin-1 -*-\nx = 'é'\n"),
    (b"#!/usr/bin/python\n# vim: set fileencoding=cp1252 :\nx = '\x80'\n",
     "#!/usr/bin/python\n# vim: set fileencoding=cp1252 :\nx = '€'\n"),
])
def test_decoding(data, text):
    assert sourcefile.decode_source(data, "/p/m.py") == text


@pytest.mark.parametrize("data, message, line", [
    (b"x = '\xe9'\n", "cannot be decoded as utf-8", 1),
    (b"x = 1\ny = 2\nz = '\xe9'\n", "cannot be decoded as utf-8", 3),
    (b"# coding: klingon\n", "unknown encoding", None),
    (b"\xef\xbb\xbf# coding: latin-1\n", "encoding problem", None),
    (b"x = 1\x00", "binary", None),
])
def test_decoding_errors(data, message, line):
    with pytest.raises(SourceError, match=message) as error:
        sourcefile.decode_source(data, "/p/m.py")
    assert str(error.value).startswith("/p/m.py") and "\n" not in str(error.value)
    if line:
        assert error.value.line == line


def test_missing_file(tmp_path):
    with pytest.raises(SourceError, match="no such file"):
        sourcefile.read_source(str(tmp_path / "absent.py"))
    with pytest.raises(SourceError, match="is a directory"):
        sourcefile.read_source(str(tmp_path))


STUBBED = {
    "typed.py": """
        def area(w, h):
            return w * h
        class Shape:
            def grow(self, by): ...
        RUNTIME_ONLY = 1
        """,
    "typed.pyi": """
        import sys
        from os import sep
        from os import sep as sep
        def area(w: float, h: float) -> float: ...
        class Shape:
            def grow(self, by: int) -> Shape: ...
        if sys.version_info >= (3, 99):
            FUTURE: int
        else:
            RUNTIME_ONLY: int
        STUB_ONLY: int
        """,
}


class TestStubBesideModule:
    def test_names_are_typed_behind_the_marker(self, project, workspace, root):
        project(STUBBED)
        module = workspace.registry.module_named("typed", str(root / "main.py"))
        table, _ = workspace.view.tables(module, "")
        stub = str(root / "typed.pyi")
        assert table["area"].split(b"\n") == [b":s", b":farea(w,h)", f"@{stub}\t:s".encode(),
                                             f"@{stub}\t:farea(w,h)".encode()]
        assert f"@{stub}\t:hint".encode() in table["RUNTIME_ONLY"]
        # what the stub alone declares does not exist at run time
        assert "STUB_ONLY" not in table and "FUTURE" not in table

    def test_completions_use_the_stub(self, project, complete):
        project(STUBBED)
        got = dict(complete("main.py", "import typed\ntyped.|"))
        assert {"area", "Shape", "RUNTIME_ONLY"} <= set(got) and "sys" not in got
        assert "upper" not in names(complete("main.py", "import typed\ntyped.area(1, 2).|"))
        assert "grow" in names(complete("main.py", "import typed\ntyped.Shape().grow(1).|"))

    def test_stub_only_module(self, project, complete):
        project({"onlystub.pyi": "import sys\nfrom os import path as path\nX: int\ndef f(a) -> str: ...\n"})
        got = names(complete("main.py", "import onlystub\nonlystub.|"))
        assert {"X", "f", "path"} <= got and "sys" not in got
        assert "upper" in names(complete("main.py", "import onlystub\nonlystub.f(1).|"))


@pytest.mark.parametrize("files, present, absent", [
    ({"m.py": "__all__ = ['a']\na = b = 1\n"}, {"a"}, {"b"}),
    ({"m.py": "__all__ = ['a']\n__all__ += ['b']\na = b = c = 1\n"}, {"a", "b"}, {"c"}),
    ({"m.py": "__all__ = []\n__all__.extend(['a'])\n__all__.append('c')\na = b = c = 1\n"}, {"a", "c"}, {"b"}),
    ({"m.py": "import n\n__all__ = ['a'] + n.__all__\na = 1\nfrom n import *\n",
      "n.py": "__all__ = ['nn']\nnn = 1\nhidden = 1\n"}, {"a", "nn"}, {"hidden"}),
    # without __all__: the public names, also those star-imported in turn
    ({"m.py": "from n import *\npub = 1\n_priv = 1\n", "n.py": "deep = 1\n_deep_priv = 1\n"},
     {"pub", "deep"}, {"_priv", "_deep_priv"}),
])
def test_star_imports_and_all(project, complete, files, present, absent):
    project(files)
    got = dict(complete("main.py", "from m import *\n|"))
    assert present <= set(got) and not absent & set(got)
    assert "imported" in got[sorted(present)[0]]


def test_star_import_chain_in_the_module_itself(project, complete):
    project({"m.py": "from n import *\nown = 1\n", "n.py": "__all__ = ['x']\nx = 1\ny = 2\n"})
    got = names(complete("main.py", "import m\nm.|"))
    assert {"own", "x"} <= got and "y" not in got


class TestPackages:
    FILES = {
        "pkg/__init__.py": "from .core import run\n",
        "pkg/core.py": "from . import util\nfrom .util import helper as h\ndef run(): ...\n",
        "pkg/util.py": "from ..top import T\ndef helper(): ...\n",
        "pkg/sub/__init__.py": "from .. import core\nfrom ..core import run as again\n",
        "pkg/sub/leaf.py": "from ... import nothing_here\n",
        "top.py": "T = 1\n",
        "nspace/inner/mod.py": "N = 1\n",
    }

    @pytest.mark.parametrize("text, present", [
        ("import pkg\npkg.|", {"run", "core", "util", "sub"}),            # submodules offered
        ("import pkg.core\npkg.core.|", {"util", "h", "run"}),
        ("from pkg.core import h\n|", {"h"}),
        ("from pkg import sub\nsub.core.|", {"run", "util"}),
        ("from pkg.sub import again\n|", {"again"}),
        ("import pkg.util\npkg.util.|", {"helper"}),
        ("from nspace.inner import mod\nmod.|", {"N"}),                   # a namespace package
        ("import nspace.inner\nnspace.inner.|", {"mod"}),                 # its submodules
        ("import nspace\nnspace.|", {"inner"}),
        ("from nspace import |", {"inner"}),
    ])
    def test_imports(self, project, complete, text, present):
        project(self.FILES)
        got = names(complete("main.py", text))
        assert present <= got, sorted(present - got)

    def test_submodules_offered_without_loading_them(self, project, workspace, complete):
        # A package with hundreds of submodules (the standard library's
        # `test`) would otherwise parse each of them for one `pkg.`.
        project(self.FILES)
        got = dict(complete("main.py", "import pkg\npkg.|"))
        assert got["util"] == ("module",) and got["sub"] == ("module", "package")
        loaded = {module.name for module in workspace.registry.by_loc.values()}
        assert "pkg.util" not in loaded and "pkg.sub" not in loaded
        # what they hold is read once it is asked for
        assert "helper" in names(complete("main.py", "import pkg\npkg.util.|"))
        assert "again" in names(complete("main.py", "import pkg\npkg.sub.|"))

    def test_relative_import_of_a_namespace_package(self, project, complete):
        project(self.FILES)
        assert "mod" in names(complete("nspace/inner/other.py", "from . import |"))

    def test_relative_import_beyond_the_top(self, project, complete):
        project(self.FILES)
        assert complete("pkg/sub/leaf.py", "from ... import nothing_here\nnothing_here.|") == []

    def test_package_domains(self, project, complete):
        project(self.FILES)
        got = dict(complete("main.py", "import pkg\n|"))
        assert {"module", "package"} <= set(got["pkg"])


class TestBuiltinsAndCompiled:
    def test_builtins_from_stub_and_interpreter(self, workspace):
        builtins = workspace.registry.builtins()
        table, _ = workspace.view.tables(builtins, "")
        assert table["len"].startswith(b"@<builtins>/builtins.pyi\t")
        # stub-only helpers of the stub are not builtins
        assert not table.get("function", b"").startswith(b":s")
        # what the interpreter has beyond the stub is described live, and
        # only that
        import builtins as live
        described = {n for n, ib in table.items() if ib.startswith(b":s")}
        assert described and described <= set(dir(live))

    def test_compiled_module(self, complete):
        got = dict(complete("main.py", "import math\nmath.|"))
        assert {"pi", "sqrt", "floor"} <= set(got) and "function" in got["sqrt"]
        assert "upper" not in names(complete("main.py", "import math\nmath.pi.|"))
        assert "real" in names(complete("main.py", "import math\nmath.sqrt(2).|"))

    @pytest.mark.parametrize("obj, name, expected", [
        (len, "len", "len(obj,/)"),
        (sorted, "sorted", "sorted(iterable,/,*,key=,reverse=)"),
        (print, "print", "print(*args,sep=,end=,file=,flush=)"),
        (min, "min", "min(*args,**kwargs)"),          # no signature to read
    ])
    def test_signatures(self, obj, name, expected):
        assert introspect.signature_text(obj, name) == expected

    def test_describe(self):
        model = introspect.describe(sys.modules["math"], "<compiled>/math")
        assert model.scopes[""].entries["pi"] == [b":s3.141592653589793"]
        assert model.scopes["sqrt"].entries["x"] == [b":A", b":s"]


def test_model_cache_round_trip(tmp_path):
    source = "import os\nclass C(Base, metaclass=M):\n    def m(self, a=1):\n        self.x = a\n" \
             "@property\ndef p(): return locals()\n__all__ = ['C']\nfrom x import *\n"
    model = encoder.encode(ast.parse(source), "/p/m.py", source)
    cache = diskcache.ModelCache(str(tmp_path))
    cache.store("/p/m.py", (1, 2), ("extra",), model)
    back = cache.load("/p/m.py", (1, 2), ("extra",))
    assert cache.load("/p/m.py", (1, 3), ("extra",)) is None
    assert list(back.scopes) == list(model.scopes)
    for name, scope in model.scopes.items():
        other = back.scopes[name]
        assert (other.entries, other.sites, other.inst_entries, other.bases, other.metaclass) == \
            (scope.entries, scope.sites, scope.inst_entries, scope.bases, scope.metaclass)
        assert (other.is_property, other.uses_locals, other.first_param) == \
            (scope.is_property, scope.uses_locals, scope.first_param)
    assert (back.all_names, [s.module for s in back.star_imports]) == (["C"], ["x"])
    assert back.scopes["C"].entries_of("m") == [b":s", b":mm(self,a=)"]


def test_a_cached_model_is_read_back_lazily(tmp_path):
    source = "class A: pass\nclass B:\n    def m(self): pass\n"
    cache = diskcache.ModelCache(str(tmp_path))
    cache.store("/p/m.py", (1,), (), encoder.encode(ast.parse(source), "/p/m.py", source))
    back = cache.load("/p/m.py", (1,), ())
    assert dict.__len__(back.scopes) == 0 and len(back.scopes) == 4
    assert back.scopes["B.m"].parent is back.scopes["B"]


@pytest.mark.parametrize("with_cache", [True, False])
def test_a_loaded_module_is_kept_as_a_cache_reads_it_back(project, root, model_cache, with_cache):
    """Its scopes are made on first use, with a model cache or without: a
    fresh model's lists per name, times a whole library, are what the
    cyclic collector would otherwise walk on every full collection."""
    project({"lib.py": "class A:\n    def m(self): pass\nclass B:\n    x = 1\nVALUE = 1\n"})
    workspace = Workspace([str(root)], cache_dir=model_cache if with_cache else None)

    def complete(marked):
        text, line, column = cursor(marked)
        return names(workspace.complete(str(root / "main.py"), line, column, text))

    assert {"A", "B", "VALUE"} <= complete("import lib\nlib.|")
    (lib,) = [m for m in workspace.registry.by_loc.values() if m.name == "lib"]
    scopes = lib.source.model.scopes
    assert dict.__len__(scopes) < len(scopes) == 4
    assert "m" in complete("import lib\nlib.A().|")


def test_scope_at_in_a_cached_model(tmp_path):
    """The walk down the scope tree makes the scopes not read back yet."""
    source = "class A: pass\nclass B:\n    def m(self):\n        pass\n"
    cache = diskcache.ModelCache(str(tmp_path))
    cache.store("/p/m.py", (1,), (), encoder.encode(ast.parse(source), "/p/m.py", source))
    back = cache.load("/p/m.py", (1,), ())
    assert back.scope_at(4, 8).name == "B.m"


@pytest.mark.parametrize("given, environment, expected", [
    ({}, {"RORARUVA_CACHE_DIR": "/c/env", "XDG_CACHE_HOME": "/c/xdg"}, "/c/env"),
    ({}, {"XDG_CACHE_HOME": "/c/xdg"}, f"/c/xdg/roraruva/models-{sys.version_info[0]}{sys.version_info[1]}"),
    ({"cache_dir": "/c/own"}, {"RORARUVA_CACHE_DIR": "/c/env"}, "/c/own"),
    ({"cache_dir": None}, {"RORARUVA_CACHE_DIR": "/c/env"}, None),
])
def test_model_cache_folder(monkeypatch, given, environment, expected):
    for name in ("RORARUVA_CACHE_DIR", "XDG_CACHE_HOME"):
        monkeypatch.delenv(name, raising=False)
    for name, value in environment.items():
        monkeypatch.setenv(name, value)
    cache = Workspace([], **given).registry.model_cache
    assert (cache.directory if cache is not None else None) == expected


def test_no_stdlib_stubs():
    ws = Workspace(stdlib_stubs=None, cache_dir=None)
    module_spec = ws.finder.find("os")
    assert ws.stdlib_stubs is None and module_spec.source is not None and module_spec.stub is None


@pytest.mark.parametrize("enabled", [True, False])
def test_collector_pauses_nest_and_restore_its_state(enabled):
    was = gc.isenabled()
    (gc.enable if enabled else gc.disable)()
    try:
        with pytest.raises(KeyError), collector.paused():
            with collector.paused():
                assert not gc.isenabled()
            assert not gc.isenabled()
            raise KeyError
        assert gc.isenabled() == enabled
    finally:
        (gc.enable if was else gc.disable)()


def test_def_line_scopes(project, workspace, root):
    project({"sig.py": "def f(a, b: int = 1):\n    local = a\n"})
    view = workspace.view
    module = workspace.store.module_named("sig", str(root / "main.py"))
    assert view.scope_kind(module, "f.<defline>") == "defline"
    assert view.tables(module, "f.<defline>")[0] == {"a": b":A\n:s\n:g", "b": b":A\n:hint"}
    assert workspace.protocol.GetIsDef(workspace.engine, module.loc, "f.<defline>", None)
    assert view.tables(module, "nothing.<defline>") is None


def test_builders_share_one_support(workspace):
    factory = workspace.builders
    first = factory.builder(for_attrib=True)
    second = factory.builder(for_attrib=False, keyword_args_only=True, leaf_only=True)
    finder = factory.name_finder()
    assert first._fIsDefinedSupport is second._fIsDefinedSupport is finder._fIsDefinedSupport
    assert (second._fForAttrib, second._fLeafOnly, second._fInvocationKeywordArgsOnly) == (False, True, True)
    assert first.GetCompletionsDict() == {} and first.GetCompletionsDict() is not second.GetCompletionsDict()


def test_scope_names_of_a_file(project, workspace, root):
    project({"scan.py": "from __future__ import annotations\nimport os, sys\ndef f(a, b):\n"
                        "    local = a\n    return os.sep\n"})
    path = str(root / "scan.py")
    module_names = workspace.scope_names(path)
    assert {"os", "sys", "f", "annotations"} <= module_names.fDefinedNames
    assert module_names.fFromFutureNames == {"annotations"}
    function = workspace.scope_names(path, "f")
    assert function.fDefinedNames == {"a", "b", "local"} and {"a", "os"} <= function.fNamesUsed

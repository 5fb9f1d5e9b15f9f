"""Compiled modules of the user's (an extension module next to the file,
on the search path) are described in a separate short-lived process: one
that aborts, hangs, scribbles on its output or eats memory while it
initialises leaves the completing process, its answers elsewhere and the
command's output alone; a well-behaved one is described as before."""

import ast
import copy
import importlib
import importlib.machinery
import json
import logging
import os
import resource
import shutil
import signal
import subprocess
import sys
import sysconfig
import time
import types

import pytest

from roraruva import complete as command
from roraruva.workspace import encoder, introspect, isolated, livedata
from roraruva.workspace.workspace import Workspace
from wshelp import cursor, names

# The package tree this test imports, for the command's own process.
PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(command.__file__)))
SUFFIX = importlib.machinery.EXTENSION_SUFFIXES[0]

_TEMPLATE = r"""
#include <Python.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static PyObject *fn(PyObject *self, PyObject *args) { Py_RETURN_NONE; }
static PyMethodDef methods[] = {{"NAME_fn", fn, METH_NOARGS, NULL}, {NULL, NULL, 0, NULL}};
static struct PyModuleDef def = {PyModuleDef_HEAD_INIT, "NAME", NULL, -1, methods};

PyMODINIT_FUNC PyInit_NAME(void) {
    ACTION
    return PyModule_Create(&def);
}
"""

# What each misbehaving module does while it initialises.
_ACTIONS = {
    "aborting": "abort();",
    # spins for ever (it lets the interpreter's signal handlers run, so
    # that a test run in-process fails on its alarm instead of blocking)
    "hanging": "for (;;) { if (PyErr_CheckSignals() < 0) return NULL; }",
    # garbage on standard output, through stdio and the descriptor
    "noisy": r'printf("{\"scopes\": garbage\n"); fflush(stdout); (void)!write(1, "\377\0 not json", 12);',
    # garbage on every descriptor it may have been handed
    "scribbler": r'for (int fd = 0; fd < 256; fd++) (void)!write(fd, "{\"x\": ", 6);',
    # 17 MiB on every descriptor past the standard ones
    "flooder": "static char block[1 << 20]; memset(block, '[', sizeof block);"
               " for (int fd = 3; fd < 64; fd++) for (int i = 0; i < 17; i++)"
               " if (write(fd, block, sizeof block) < 0) break;",
    # touches up to 4 GiB, 256 MiB at a time
    "hog": "for (size_t total = 0; total < ((size_t)4 << 30); total += (256u << 20)) {"
           " char *p = malloc(256u << 20); if (p == NULL) return PyErr_NoMemory(); memset(p, 1, 256u << 20); }",
}

_GOOD = r"""
#include <Python.h>

static PyObject *greet(PyObject *self, PyObject *args) { return PyUnicode_FromString("hi"); }
static PyObject *spin(PyObject *self, PyObject *args) { Py_RETURN_NONE; }
static PyMethodDef methods[] = {{"greet", greet, METH_VARARGS, NULL}, {NULL, NULL, 0, NULL}};
static PyMethodDef widget_methods[] = {{"spin", spin, METH_NOARGS, NULL}, {NULL, NULL, 0, NULL}};
static PyTypeObject Widget = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "good.Widget", .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, .tp_new = PyType_GenericNew,
    .tp_methods = widget_methods,
};
static struct PyModuleDef def = {PyModuleDef_HEAD_INIT, "good", NULL, -1, methods};

PyMODINIT_FUNC PyInit_good(void) {
    if (PyType_Ready(&Widget) < 0) return NULL;
    PyObject *module = PyModule_Create(&def);
    if (module == NULL) return NULL;
    Py_INCREF(&Widget);
    PyModule_AddObject(module, "Widget", (PyObject *)&Widget);
    PyModule_AddIntConstant(module, "ANSWER", 42);
    PyModule_AddObject(module, "__all__", Py_BuildValue("[ss]", "greet", "Widget"));
    return module;
}
"""

# The names `<module>.` offers once the module is described.
GOOD_NAMES = {"greet", "Widget", "ANSWER"}
MISBEHAVING = ["aborting", "hanging", "scribbler", "flooder", "hog"]


def _compiler() -> str:
    found = shutil.which("gcc") or shutil.which("cc")
    if found is None:
        pytest.skip("no C compiler (gcc or cc) to build the test's extension modules")
    if not os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
        pytest.skip("no Python.h for this interpreter (python3.11-dev) to build the test's extension modules")
    return found


@pytest.fixture(scope="module")
def extensions(tmp_path_factory):
    """Folder of built extension modules: good, noisy and the misbehaving ones."""
    compiler = _compiler()
    folder = tmp_path_factory.mktemp("extensions")
    sources = {name: _TEMPLATE.replace("NAME", name).replace("ACTION", action) for name, action in _ACTIONS.items()}
    sources["good"] = _GOOD
    for name, source in sources.items():
        (folder / f"{name}.c").write_text(source)
        subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-I", sysconfig.get_paths()["include"],
                        "-o", str(folder / (name + SUFFIX)), str(folder / f"{name}.c")],
                       check=True, capture_output=True, timeout=120)
    return folder


@pytest.fixture
def install(extensions, root):
    """Copies extension modules into the project folder; answers the folder."""
    def copy_modules(*modules):
        root.mkdir(parents=True, exist_ok=True)
        for name in modules:
            shutil.copy(extensions / (name + SUFFIX), root / (name + SUFFIX))
        return root
    return copy_modules


class _Alarm(BaseException):
    """Raised by the test's alarm: not an Exception, so nothing in the
    engine swallows it."""


@pytest.fixture
def deadline():
    """A request that hangs fails the test after 60 s instead of blocking."""
    def ring(signum, frame):
        raise _Alarm("a request took longer than 60 s")
    previous = signal.signal(signal.SIGALRM, ring)
    signal.alarm(60)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


def stdlib_path():
    return [p for p in sys.path if p.startswith(sys.base_prefix)]


def run_command(root, path, position, cache):
    env = dict(os.environ, RORARUVA_CACHE_DIR=cache, PYTHONPATH=PACKAGE_ROOT)
    return subprocess.run([sys.executable, "-m", "roraruva.complete", path, position, "--json"], cwd=root,
                          env=env, capture_output=True, text=True, timeout=90)


@pytest.mark.parametrize("module, present", [
    ("good", GOOD_NAMES),
    ("noisy", {"noisy_fn"}),
] + [(module, set()) for module in MISBEHAVING])
def test_command_next_to_an_extension_module(install, model_cache, module, present):
    """The module sits in the current folder and next to the file: the
    command answers (valid JSON, status 0) whatever the module does."""
    root = install(module)
    (root / "main.py").write_text(f"import {module}\n{module}.\n")
    result = run_command(root, "main.py", f"2:{len(module) + 1}", model_cache)
    assert result.returncode == 0, result.stderr
    got = {item["name"] for item in json.loads(result.stdout)}
    assert present <= got
    if not present:
        assert f"{module}_fn" not in got
        assert str(root / (module + SUFFIX)) in result.stderr


def test_workspace_survives_misbehaving_modules(install, root, model_cache, caplog, deadline, monkeypatch):
    """In the completing process, with the modules' folder on the
    interpreter's path too (as on PYTHONPATH): every module is asked for
    twice, the answers elsewhere still come, each failure is logged once,
    its memory is not the process's, and a failure is not tried again."""
    install("good", "noisy", *MISBEHAVING)
    monkeypatch.syspath_prepend(str(root))
    workspace = Workspace([str(root)] + stdlib_path(), cache_dir=model_cache)
    path = str(root / "main.py")

    def ask(module):
        text, line, column = cursor(f"import {module}\n{module}.|")
        return names(workspace.complete(path, line, column, text))

    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    caplog.set_level(logging.WARNING)
    for module in MISBEHAVING:
        assert f"{module}_fn" not in ask(module)
        started = time.monotonic()
        ask(module)
        assert time.monotonic() - started < 2
    assert GOOD_NAMES <= ask("good")
    assert "noisy_fn" in ask("noisy")
    text, line, column = cursor("import os\nos.pa|")
    assert "path" in names(workspace.complete(path, line, column, text))
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak
    assert grown < 512 * 1024, f"the completing process grew by {grown} KiB"
    logged = [record.getMessage() for record in caplog.records if record.levelno >= logging.WARNING]
    for module in MISBEHAVING:
        assert len([m for m in logged if (module + SUFFIX) in m]) == 1, logged
    assert not {"good", "noisy", *MISBEHAVING} & set(sys.modules)
    assert introspect.live_module("good") is None


def test_star_import_takes_the_modules_all(install, complete):
    install("good")
    got = names(complete("main.py", "from good import *\n|"))
    assert {"greet", "Widget"} <= got and "ANSWER" not in got
    assert "spin" in names(complete("main.py", "import good\ngood.Widget().|"))


def test_a_stub_beside_the_module(install, project, complete):
    """The stub types what it declares, the child adds what it lacks and
    says which of the stub's names exist."""
    install("good")
    project({"good.pyi": "def greet() -> str: ...\nELSEWHERE: int\n"})
    got = dict(complete("main.py", "import good\ngood.|"))
    assert GOOD_NAMES <= set(got) and "ELSEWHERE" not in got
    assert "upper" in names(complete("main.py", "import good\ngood.greet().|"))


def test_descriptions_are_kept(install, root, tmp_path):
    """In the workspace and in its model cache: a file is described once,
    a failure is remembered too, a changed file is described again."""
    install("good", "aborting")
    cache = str(tmp_path / "models")

    def described(module):
        """(the names offered after `module.`, child processes run) in a new workspace."""
        workspace = Workspace([str(root)] + stdlib_path(), cache_dir=cache)
        text, line, column = cursor(f"import {module}\n{module}.|")
        got = names(workspace.complete(str(root / "main.py"), line, column, text))
        return got, workspace.registry.isolated.runs

    first, runs = described("good")
    assert GOOD_NAMES <= first and runs == 1
    assert described("good") == (first, 0)
    assert described("aborting")[1] == 1
    assert described("aborting")[1] == 0
    os.utime(root / ("good" + SUFFIX), ns=(10**9, 10**9))
    assert described("good") == (first, 1)
    # without a model cache: once per workspace
    describer = isolated.IsolatedDescriber()
    path = str(root / ("good" + SUFFIX))
    once = describer.describe("good", path, path, None)
    assert once is not None and describer.describe("good", path, path, None) is once
    assert describer.runs == 1


class _TamperedCache:
    """A model cache whose entries are not descriptions."""

    def __init__(self, value):
        self.value = value

    def load_value(self, path, key, extra):
        return self.value

    def store_value(self, path, key, extra, value):
        raise AssertionError("nothing is stored over a cache entry")


@pytest.mark.parametrize("value", [
    {"format": livedata.FORMAT, "scopes": "nothing", "present": {}, "all": None},
    {"failed": "remembered failure"},
    ["not", "a", "mapping"],
])
def test_a_cache_entry_is_checked_as_an_answer(install, value, caplog):
    root = install("good")
    path = str(root / ("good" + SUFFIX))
    describer = isolated.IsolatedDescriber(_TamperedCache(value))
    caplog.set_level(logging.WARNING)
    assert describer.describe("good", path, path, None) is None
    assert describer.runs == 0
    assert any(path in record.getMessage() for record in caplog.records)


def test_the_child_takes_only_its_own_code(install, tmp_path, monkeypatch):
    """Files named like the engine's modules, the standard library's or the
    module itself, in the current folder and on PYTHONPATH, are not run."""
    root = install("good")
    shadow = tmp_path / "shadow"
    marker = tmp_path / "ran"
    for relative in ("json.py", "inspect.py", "good.py", "sitecustomize.py", "usercustomize.py",
                     "roraruva/__init__.py", "roraruva/workspace/__init__.py",
                     "roraruva/workspace/describe_child.py", "roraruva/workspace/livedata.py"):
        (shadow / relative).parent.mkdir(parents=True, exist_ok=True)
        (shadow / relative).write_text(f"open({str(marker)!r}, 'a').write({relative!r})\n")
    monkeypatch.setenv("PYTHONPATH", str(shadow))
    monkeypatch.chdir(shadow)
    path = str(root / ("good" + SUFFIX))
    got = livedata.description_from_plain(isolated.run_child("good", path, None), path)
    assert not marker.exists()
    assert GOOD_NAMES <= set(got.model.scopes[""].entries)


def _summary(model):
    """Everything of a model that the registry reads."""
    return [(scope.name, scope.kind, scope.parent.name if scope.parent else None,
             [child.name for child in scope.children], scope.spans, scope.bases, scope.param_names,
             scope.compound(), scope.sites)
            for scope in model.scopes.values()]


_JSON_STUB = """
def encode_basestring(s: str, /) -> str: ...
class make_scanner:
    strict: bool
    def __call__(self, string: str, index: int) -> tuple[object, int]: ...
"""


@pytest.mark.parametrize("name, stub", [
    ("_json", None),
    ("_json", _JSON_STUB),           # a stub's names are not described again, annotated ones are
    ("_decimal", None),              # classes, constants, objects of its own types
])
def test_the_child_describes_as_the_completing_process(name, stub):
    module = importlib.import_module(name)
    path = getattr(module, "__file__", None)
    if not path or not introspect.is_interpreter_library(path):
        pytest.skip(f"{name} is no extension module of the interpreter's library here")
    known = encoder.encode(ast.parse(stub), "/stubs/m.pyi", stub, is_stub=True) if stub else None
    got = livedata.description_from_plain(isolated.run_child(name, path, livedata.known_to_plain(known)), path)
    assert _summary(got.model) == _summary(introspect.describe(module, path, known))
    assert got.present == introspect.present_names(module, known)
    declared = getattr(module, "__all__", None)
    assert got.model.all_names == (list(declared) if declared is not None else None)


_PATHS = sysconfig.get_paths()


@pytest.mark.parametrize("path, own", [
    (os.path.join(_PATHS["platstdlib"], "lib-dynload", "_json" + SUFFIX), True),
    (os.path.join(_PATHS["stdlib"], "x" + SUFFIX), True),
    (os.path.join(_PATHS["stdlib"], "site-packages", "x" + SUFFIX), False),
    (os.path.join(_PATHS["stdlib"], "..", "x" + SUFFIX), False),
    (os.path.join(_PATHS["platlib"], "x" + SUFFIX), False),
    ("/usr/lib/python3/dist-packages/x" + SUFFIX, False),
    ("/tmp/x" + SUFFIX, False),
])
def test_the_interpreters_own_library(path, own):
    assert introspect.is_interpreter_library(path) is own


def test_a_link_to_the_library_is_the_library(tmp_path):
    import _json
    path = getattr(_json, "__file__", None)
    if not path or not introspect.is_interpreter_library(path):
        pytest.skip("_json is no extension module of the interpreter's library here")
    link = tmp_path / ("_json" + SUFFIX)
    link.symlink_to(path)
    assert not isolated.needs_isolation("_json", str(link))


@pytest.mark.parametrize("name, compiled, isolate", [
    ("math", "<built-in>", False),
    ("sys", "/tmp/sys" + SUFFIX, False),       # built into the interpreter, whatever a folder holds
    ("mod", "/tmp/mod" + SUFFIX, True),
    ("mod", "/usr/lib/python3/dist-packages/mod" + SUFFIX, True),
    ("mod", None, False),                       # no compiled file
])
def test_which_modules_are_isolated(name, compiled, isolate):
    assert isolated.needs_isolation(name, compiled) is isolate


def _fake_module():
    """A module of Python values (nothing is imported), described in this
    process: a constant, a function, a class with a method."""
    module = types.ModuleType("fake")

    class Widget:
        def spin(self):
            pass

    def greet(name, *, loud=False):
        pass

    module.Widget, module.greet, module.VALUE = Widget, greet, 42
    return module


@pytest.fixture
def plain():
    module = _fake_module()
    model = introspect.describe(module, "/p/fake.so")
    return livedata.description_to_plain(model, introspect.present_names(module, None), ["greet"])


def test_plain_round_trip(plain):
    module = _fake_module()
    got = livedata.description_from_plain(json.loads(json.dumps(plain)), "/p/fake.so")
    assert {"Widget", "Widget.spin", "greet"} <= set(got.model.scopes)
    assert _summary(got.model) == _summary(introspect.describe(module, "/p/fake.so"))
    assert got.present == introspect.present_names(module, None) and got.model.all_names == ["greet"]


def _scope(data, name):
    return next(item for item in data["scopes"] if item["name"] == name)


def _set(data, name, field, value):
    _scope(data, name)[field] = value
    return data


def _entry(data, value):
    _scope(data, "")["names"]["VALUE"][0] = value
    return data


def _without(data, name, field):
    del _scope(data, name)[field]
    return data


@pytest.mark.parametrize("what, change", [
    ("not a mapping", lambda d: [d]),
    ("another format", lambda d: {**d, "format": livedata.FORMAT + 1}),
    ("a format that is no integer", lambda d: {**d, "format": float(livedata.FORMAT)}),
    ("a field more", lambda d: {**d, "more": 1}),
    ("a field less", lambda d: {k: v for k, v in d.items() if k != "all"}),
    ("no scopes", lambda d: {**d, "scopes": []}),
    ("the module scope not first", lambda d: {**d, "scopes": d["scopes"][::-1]}),
    ("a scope met twice", lambda d: {**d, "scopes": d["scopes"] + d["scopes"][1:2]}),
    ("a second module scope", lambda d: _set(d, "greet", "kind", "module")),
    ("a kind no describer makes", lambda d: _set(d, "greet", "kind", "lambda")),
    ("an unknown parent", lambda d: _set(d, "greet", "parent", "nowhere")),
    ("a name outside its parent", lambda d: _set(d, "Widget.spin", "name", "Other.spin")),
    ("a field of a scope missing", lambda d: _without(d, "Widget", "bases")),
    ("a listing that is no boolean", lambda d: _set(d, "greet", "listed", 1)),
    ("no spans", lambda d: _set(d, "greet", "spans", [])),
    ("a span of three numbers", lambda d: _set(d, "greet", "spans", [[1, 2, 3]])),
    ("bases that are no strings", lambda d: _set(d, "Widget", "bases", [None])),
    ("parameters that are no list", lambda d: _set(d, "greet", "params", "name")),
    ("names that are no mapping", lambda d: _set(d, "", "names", [])),
    ("a name without entries", lambda d: _set(d, "", "names", {"VALUE": []})),
    ("an entry with a line break", lambda d: _entry(d, [":s1\n:cEvil()", 0, 0, 0])),
    ("an entry of no known form", lambda d: _entry(d, ["s1", 0, 0, 0])),
    ("an entry too short", lambda d: _entry(d, [":", 0, 0, 0])),
    ("an entry that cannot be encoded", lambda d: _entry(d, [":s\ud800", 0, 0, 0])),
    ("an entry that is no string", lambda d: _entry(d, [None, 0, 0, 0])),
    ("a site of booleans", lambda d: _entry(d, [":s", True, 0, 0])),
    ("a site beyond 32 bits", lambda d: _entry(d, [":s", 1 << 31, 0, 0])),
    ("a site of two numbers", lambda d: _entry(d, [":s", 0, 0])),
    ("a site of floats", lambda d: _entry(d, [":s", 0.0, 0, 0])),
    ("present names that are no list", lambda d: {**d, "present": {"": "VALUE"}}),
    ("present names that are no mapping", lambda d: {**d, "present": ["VALUE"]}),
    ("an __all__ of no strings", lambda d: {**d, "all": [1]}),
    ("an __all__ that is a string", lambda d: {**d, "all": "greet"}),
])
def test_a_bad_answer_is_refused(plain, what, change):
    with pytest.raises(ValueError):
        livedata.description_from_plain(change(copy.deepcopy(plain)), "/p/fake.so")


def test_the_stub_summary():
    stub = "X: int\nY = 1\nclass C:\n    a: int\n    def m(self) -> None: ...\ndef f() -> None: ...\n"
    known = encoder.encode(ast.parse(stub), "/s/m.pyi", stub, is_stub=True)
    summary = livedata.known_to_plain(known)
    assert summary[""]["names"]["X"] is False and summary[""]["names"]["Y"] is True
    assert summary["C"]["kind"] == "class"
    assert (summary["C"]["names"]["a"], summary["C"]["names"]["m"]) == (False, True)
    assert "C.m" not in summary
    back = livedata.known_from_plain(json.loads(json.dumps(summary)))
    assert back.scopes["C"].kind == "class" and back.scopes["C"].has_name("a")
    assert livedata.known_to_plain(None) is None and livedata.known_from_plain(None) is None

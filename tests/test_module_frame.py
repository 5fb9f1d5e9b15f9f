"""Loading roraruva.completionsbuilder: the module object and its namespace,
the three classes (bases, docstrings, subclassing, creation, read-only
attributes, garbage collection, destruction), and the failures of an import
against a broken sibling layer."""

import ctypes
import gc
import importlib
import json
import os
import sys
import types
import weakref

import pytest
from fresh_interpreter import run_python

import roraruva.completionsbuilder as cb
from kernlib.destroyable import CDestroyable
from roraruva import symbolinfo
from roraruva.inferenceengine import CInferenceEngine
from roraruva.symbolinfo import CSingleResolvedInfo

Support = cb._CIsDefinedSupport
Builder = cb.CCompletionsBuilder
Finder = cb.CSingleScopeNameFinder

INIT_FRAME = "init roraruva.completionsbuilder"


# ---- the module object -------------------------------------------------------


def test_module_metadata_comes_from_what_the_import_system_found():
    assert cb.__name__ == "roraruva.completionsbuilder"
    assert sys.modules["roraruva.completionsbuilder"] is cb
    assert cb.__loader__.name == "roraruva.completionsbuilder"
    assert cb.__file__ == cb.__loader__.path
    assert os.path.basename(cb.__file__).startswith("completionsbuilder.")
    assert cb.__package__ == "roraruva"
    # An extension module is no package: no __path__, not even None.
    assert not hasattr(cb, "__path__")
    assert "Copyright (c) the roraruva authors" in cb.__doc__


def test_importing_again_returns_the_same_module_without_rerunning_the_body():
    def published():
        # The import machinery sets the dunders again itself.
        return {name: value for name, value in vars(cb).items() if not name.startswith("__")}

    before = published()
    assert importlib.import_module("roraruva.completionsbuilder") is cb
    # A reload executes the same module object again: a no-op.
    assert importlib.reload(cb) is cb
    after = published()
    assert after.keys() == before.keys()
    assert [name for name, value in before.items() if after[name] is not value] == []


def test_a_second_module_object_is_refused():
    proc = run_python("""
        import sys
        import roraruva.completionsbuilder
        del sys.modules["roraruva.completionsbuilder"]
        try:
            import roraruva.completionsbuilder
        except RuntimeError as e:
            print(e)
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == ("Module 'completionsbuilder' has already been imported. "
                                   "Re-initialisation is not supported.")


def test_a_second_interpreter_is_refused():
    proc = run_python("""
        import _xxsubinterpreters as interpreters
        import roraruva.completionsbuilder
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import roraruva.completionsbuilder")
        except interpreters.RunFailedError as e:
            print(e)
        finally:
            interpreters.destroy(interp)
    """)
    assert proc.returncode == 0, proc.stderr
    # The subinterpreter reports the exception as "<class name>: <message>".
    assert proc.stdout.strip().endswith(
        "ImportError'>: Interpreter change detected - this module can only be loaded into one "
        "interpreter per process.")


# ---- the namespace -------------------------------------------------------------

CLASSES = {"CCompletionsBuilder", "_CIsDefinedSupport", "CSingleScopeNameFinder"}
UTF8_HELPERS = {"OrdAt", "Utf8Concat2", "Utf8Concat3", "Utf8Concat4", "GetUtf8Ptr",
                "AdjustUtf8Pos", "Ucs4CharAtUtf8Pos", "IsSpaceAtUtf8Pos", "IsDigitAtUtf8Pos",
                "IsAlnumAtUtf8Pos", "PtrFindByte", "BytesFindByte"}
FAST_ACCESS_HELPERS = {"StrInStr", "IsAlnum", "IsDigit", "ULongLongValueForDoubleBits",
                       "DoubleValueForULongLongBits", "DoubleValueForPyIntBits", "GetNowTime",
                       "OutOfTime", "LocationsEqual"}
SYMBOL_HELPERS = {"IsDefKind", "GetInfoBytesKind", "IsTopLevelModuleScope", "IsDefLineScope",
                  "IsParentOfDefLineScope", "NextNonNestedUtf8PtrIndex", "FinishedWithNode"}
RUN_TIME_IMPORTS = {
    "operator": "operator",
    "sys": "sys",
    "singleton": "singleton",
    "destroyable": "kernlib.destroyable",
    "location": "kernlib.location",
    "remoteclient": "kernlib.remoteclient",
    "pyutils": "kernlib.pyutils",
    "_fastaccess": "roraruva._fastaccess",
    "inferenceiterators": "roraruva.inferenceiterators",
    "inferencectx": "roraruva.inferencectx",
    "inferenceengine": "roraruva.inferenceengine",
    "inferencespecialcases": "roraruva.inferencespecialcases",
    "usageordereddict": "roraruva.usageordereddict",
    "strutils": "roraruva.strutils",
    "symbolinfo": "roraruva.symbolinfo",
    "pgeninspect": "roraruva.pgeninspect",
    "scopeinfo": "roraruva.scopeinfo",
}
RESTORE_FUNCTIONS = {"__pyx_unpickle__CIsDefinedSupport", "__pyx_unpickle_CCompletionsBuilder",
                     "__pyx_unpickle_CSingleScopeNameFinder"}
# What every module object carries, plus the file it was loaded from.
MODULE_DUNDERS = set(vars(types.ModuleType("plain"))) | {"__file__"}


def test_namespace_holds_exactly_the_published_names():
    names = set(vars(cb))
    plain = {n for n in names if not n.startswith("__")}
    assert plain == (CLASSES | UTF8_HELPERS | FAST_ACCESS_HELPERS | SYMBOL_HELPERS
                     | set(RUN_TIME_IMPORTS))
    assert names - plain == MODULE_DUNDERS | RESTORE_FUNCTIONS


@pytest.mark.parametrize("global_name, module_name", sorted(RUN_TIME_IMPORTS.items()))
def test_run_time_import_globals_are_the_modules(global_name, module_name):
    assert getattr(cb, global_name) is sys.modules[module_name]


# Two of them the methods use by name: each use looks the global up in the
# module namespace, as the module's own code would, so that rebinding it
# takes effect at the next use and deleting it makes that use fail.


class SymbolInfoStandIn:
    @staticmethod
    def IsSingleNameToken(hint):
        return False  # no hint is a plain name


class LocationStandIn:
    @staticmethod
    def GetLocalName(loc):
        return "__init__.py"  # every module is a package


def type_hint_is_iterated():
    eng = CInferenceEngine()
    eng.AddScope("/p/m.py", "C", is_class=True)
    hint = CSingleResolvedInfo(eng._fLocCache.GetLocation("/p/m.py"), ord("h"), b":hC")
    return Builder(eng)._GetScopeIter(hint, None) is not None


def module_domains():
    domains = set()
    module = CSingleResolvedInfo("/p/m.py", ord("M"), b":M/p/m.py")
    Builder(CInferenceEngine())._AddToDomainsFromSingleNameResolved(domains, [module])
    return domains


@pytest.mark.parametrize("global_name, stand_in, use, as_imported, as_rebound", [
    ("symbolinfo", SymbolInfoStandIn, type_hint_is_iterated, True, False),
    ("location", LocationStandIn, module_domains, {"module"}, {"module", "package"}),
], ids=["symbolinfo", "location"])
def test_globals_used_by_name_are_looked_up_at_each_use(monkeypatch, global_name, stand_in, use,
                                                        as_imported, as_rebound):
    assert use() == as_imported
    monkeypatch.setattr(cb, global_name, stand_in)
    assert use() == as_rebound
    monkeypatch.delattr(cb, global_name)
    with pytest.raises(NameError) as err:
        use()
    assert str(err.value) == f"name '{global_name}' is not defined"


@pytest.mark.parametrize("name", sorted(SYMBOL_HELPERS | RESTORE_FUNCTIONS))
def test_module_functions_belong_to_the_module(name):
    assert getattr(cb, name).__module__ == "roraruva.completionsbuilder"


def test_builtin_domain_names_stay_out_of_the_namespace():
    assert not hasattr(cb, "_kBuiltinDomainNames")


def test_completion_prefixes_are_a_class_attribute_list_in_order():
    prefixes = Support.__dict__["_kCompletionPrefixes"]
    assert type(prefixes) is list
    expected = [symbolinfo.kFunctionPrefix, symbolinfo.kUnboundMethodPrefix,
                symbolinfo.kMethodPrefix, symbolinfo.kClassPrefix,
                symbolinfo.kTypedLiteralPrefix, symbolinfo.kPlainEquivSpec]
    assert len(prefixes) == 6
    assert all(got is want for got, want in zip(prefixes, expected))
    assert Support.__new__(Support)._kCompletionPrefixes is prefixes


# ---- the classes -----------------------------------------------------------------

FINDER_DOC = (
    " Used to find all names in a single scope.  For code warning scanner now\n"
    "  and later for CCompletionsBuilder.\n"
    "  \n"
    "  from __future__ import <name> defined names are put in fDefinedNames and\n"
    "  in fNamesUsed.  They aren't really used but should not be marked as unused\n"
    "  and it's more practical to put them in fNamesUsed than to special case\n"
    "  them elsewhere\n"
    "  ")
BUILDER_INIT_DOC = (
    "\n"
    "    \n"
    "    If rewrite_scope_if_instance_scope is true, a fully_scoped for a child\n"
    "    of an instance scope will have it's name rewritten to the instance scope\n"
    "    (it could be the class scope). Note that this a bit of a hack but trying\n"
    "    to eliminate it in all cases is likely to be more work that it's worth\n"
    "    ")

CLASS_TABLE = [
    # class, name, base, docstring, may be subclassed
    (Support, "_CIsDefinedSupport", object, None, False),
    (Builder, "CCompletionsBuilder", CDestroyable, " Used to implement GetCompletionNames() ",
     False),
    (Finder, "CSingleScopeNameFinder", CDestroyable, FINDER_DOC, True),
]


@pytest.mark.parametrize("cls, name, base, doc, subclassable", CLASS_TABLE,
                         ids=[row[1] for row in CLASS_TABLE])
def test_class_identity(cls, name, base, doc, subclassable):
    assert getattr(cb, name) is cls
    assert cls.__name__ == name
    assert cls.__module__ == "roraruva.completionsbuilder"
    assert cls.__bases__ == (base,)
    assert cls.__doc__ == doc
    if subclassable:
        sub = type("Sub", (cls,), {})
        assert isinstance(sub.__new__(sub), cls)
    else:
        with pytest.raises(TypeError, match="is not an acceptable base type"):
            type("Sub", (cls,), {})


def test_builder_init_has_its_own_docstring_and_the_base_keeps_its_own():
    assert Builder.__init__.__doc__ == BUILDER_INIT_DOC
    assert CDestroyable.__init__.__doc__ != BUILDER_INIT_DOC


def _vtable_entries(cls, count):
    """The first `count` function pointers of the class's table of direct
    operations, read through its `__pyx_vtable__` capsule."""
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    address = get_pointer(cls.__dict__["__pyx_vtable__"], None)
    return list((ctypes.c_void_p * count).from_address(address))


@pytest.mark.parametrize("cls", [Builder, Finder], ids=lambda c: c.__name__)
def test_derived_tables_start_with_the_base_operations(cls):
    assert _vtable_entries(cls, 3) == _vtable_entries(CDestroyable, 3)


def test_every_class_publishes_its_table():
    assert all("__pyx_vtable__" in cls.__dict__ for cls in (Support, Builder, Finder))


# Fields of each class: (attribute, is boolean).
DESTROYABLE_FIELDS = [("_CDestroyable__fSignalCatchers", False),
                      ("_CDestroyable__fDestroyed", True),
                      ("_CDestroyable__fAlwaysDestroyOnMainThread", True)]
OWN_FIELDS = {
    Support: [("_fEngine", False), ("_fLocCache", False), ("_fInfoFilterList", False)],
    Builder: [("_fEngine", False), ("_fVisibleFrom", False), ("_fForAttrib", True),
              ("_fLeafOnly", True), ("_fInvocationKeywordArgsOnly", True),
              ("_fIncludeBuiltins", True), ("_fIncludeUsed", True),
              ("_fIncludePosOnlyArgs", True), ("_fOnlyTheseNames", False),
              ("_fFullyScopedDict", False), ("_fResolvedDict", False),
              ("_fCompletionsDict", False), ("_fIncompleteDict", False),
              ("_fRewriteScopesIfInstanceScope", True), ("_fIsDefinedSupport", False)],
    Finder: [("_fEngine", False), ("fNamesUsed", False), ("fDefinedNames", False),
             ("fFromFutureNames", False), ("_fNamesForKind", False), ("_fIncludeDotted", True),
             ("_fIncludeSubscripted", True), ("_fIncludePrivate", True),
             ("_fNamesToSkip", False), ("_fIsDefinedSupport", False)],
}


class FinderSub(Finder):
    pass


@pytest.mark.parametrize("cls", [Support, Builder, Finder, FinderSub], ids=lambda c: c.__name__)
def test_new_alone_gives_none_and_false_fields(cls):
    obj = cls.__new__(cls)
    fields = OWN_FIELDS.get(cls, OWN_FIELDS[Finder])
    if cls is not Support:
        fields = DESTROYABLE_FIELDS + fields
    got = {name: getattr(obj, name) for name, _ in fields}
    assert got == {name: (False if is_bool else None) for name, is_bool in fields}
    assert all(type(got[name]) is bool for name, is_bool in fields if is_bool)
    assert hasattr(obj, "__dict__") == (cls is FinderSub)


def test_new_passes_its_arguments_to_the_base_creation_step():
    # The base accepts and ignores them; the creation step must not refuse
    # what the constructor will parse.
    assert Builder.__new__(Builder, 1, x=2)._fEngine is None
    assert Finder.__new__(Finder, 1, x=2)._fEngine is None


@pytest.mark.parametrize("cls, name", [(cls, name) for cls, fields in OWN_FIELDS.items()
                                       for name, _ in fields],
                         ids=lambda v: getattr(v, "__name__", v))
def test_attributes_are_read_only(cls, name):
    obj = cls.__new__(cls)
    with pytest.raises(AttributeError, match="not writable"):
        setattr(obj, name, None)
    with pytest.raises(AttributeError, match="not writable"):
        delattr(obj, name)
    assert getattr(obj, name) in (None, False)


# ---- garbage collection and destruction ---------------------------------------------


class Engine(CInferenceEngine):
    """An engine that can take part in a reference cycle and be watched."""


def make_with_engine(cls, engine):
    if cls is Support:
        return Support(engine, engine._fLocCache)
    return cls(engine)


@pytest.fixture
def no_automatic_gc():
    gc.collect()
    gc.disable()
    yield
    gc.enable()


class Node:
    """A watched object that can hold a reference back."""


@pytest.mark.parametrize("cls", [Support, Builder, Finder], ids=lambda c: c.__name__)
def test_a_cycle_through_an_own_field_is_collected(no_automatic_gc, cls):
    engine = Engine()
    obj = make_with_engine(cls, engine)
    assert obj._fEngine is engine
    engine.owner = obj  # engine -> obj -> _fEngine -> engine
    watch = weakref.ref(engine)
    del engine, obj
    assert watch() is not None, "the cycle should need the collector"
    gc.collect()
    assert watch() is None


@pytest.mark.parametrize("cls", [Builder, Finder], ids=lambda c: c.__name__)
def test_a_cycle_through_the_base_fields_is_collected(no_automatic_gc, cls):
    obj = cls.__new__(cls)
    node = Node()
    node.owner = obj
    obj._AddSignalCatcher("signal", node)  # obj -> catchers -> node -> obj
    watch = weakref.ref(node)
    del node, obj
    assert watch() is not None, "the cycle should need the collector"
    gc.collect()
    assert watch() is None


@pytest.mark.parametrize("cls", [Support, Builder, Finder], ids=lambda c: c.__name__)
def test_destruction_releases_own_and_base_fields(no_automatic_gc, cls):
    engine = Engine()
    obj = make_with_engine(cls, engine)
    watched = [weakref.ref(engine)]
    if cls is not Support:
        node = Node()
        obj._AddSignalCatcher("signal", node)
        watched.append(weakref.ref(node))
        del node
    del engine
    assert all(w() is not None for w in watched)
    del obj
    assert [w() for w in watched] == [None] * len(watched)


class DestroyRecorder(Finder):
    """Its Destroy is what the base class's finalizer runs."""
    calls = []
    keep = []

    def Destroy(self):
        DestroyRecorder.calls.append(self.fNamesUsed)
        if getattr(self, "resurrect", False):
            DestroyRecorder.keep.append(self)


@pytest.fixture
def recorder():
    DestroyRecorder.calls.clear()
    DestroyRecorder.keep.clear()
    yield DestroyRecorder
    DestroyRecorder.keep.clear()


def test_finalizer_runs_once_before_the_fields_are_released(recorder, no_automatic_gc):
    finder = recorder(Engine())
    names_used = finder.fNamesUsed
    del finder
    assert len(recorder.calls) == 1 and recorder.calls[0] is names_used


def test_a_finalizer_that_resurrects_stops_destruction(recorder, no_automatic_gc):
    finder = recorder(Engine())
    finder.resurrect = True
    names_used = finder.fNamesUsed
    watch = weakref.ref(finder)
    del finder
    assert watch() is recorder.keep[0]
    assert recorder.keep[0].fNamesUsed is names_used
    recorder.keep.clear()
    assert watch() is None
    assert len(recorder.calls) == 1


# ---- a broken sibling layer ------------------------------------------------------------

# Each case: what the subprocess does to the sibling layer before the import,
# the exception it expects, and the start of its message.
BROKEN_SIBLINGS = [
    ("missing sibling module",
     "import sys; sys.modules['roraruva.logicalline'] = None",
     "ModuleNotFoundError", "import of roraruva.logicalline halted; None in sys.modules"),
    ("missing class",
     "import roraruva.optpgen as m; del m.Parser",
     "AttributeError", "module 'roraruva.optpgen' has no attribute 'Parser'"),
    ("name that is not a class",
     "import roraruva.optpgen as m; m.Parser = 42",
     "TypeError", "roraruva.optpgen.Parser is not a type object"),
    ("native class that is not a class",
     "import roraruva.scopeinfo as m; m.CScopeInfo = 'x'",
     "TypeError", "roraruva.scopeinfo.CScopeInfo is not a type object"),
    ("native class of another layout",
     "import roraruva.symbolinfo as m; m.CKindFilter = type('CKindFilter', (), {})",
     "ValueError", "roraruva.symbolinfo.CKindFilter size changed, may indicate binary "
                   "incompatibility. Expected "),
    ("base class that is not a class",
     "import kernlib.destroyable as m; m.CDestroyable = None",
     "TypeError", "kernlib.destroyable.CDestroyable is not a type object"),
    ("missing exported constant",
     "import roraruva.symbolinfo as m; del m.__pyx_capi__['kSetKind']",
     "ImportError", "roraruva.symbolinfo does not export expected C variable kSetKind"),
    ("missing exported function",
     "import roraruva.symbolinfo as m; del m.__pyx_capi__['FullyScopedName']",
     "ImportError", "roraruva.symbolinfo does not export expected C function FullyScopedName"),
    ("exported function of another signature",
     "import roraruva.symbolinfo as m; c = m.__pyx_capi__; "
     "c['IsPrivateName'] = c['FullyScopedName']",
     "TypeError", "C function roraruva.symbolinfo.IsPrivateName has wrong signature "
                  "(expected int (PyObject *), "
                  "got PyObject * (PyObject *, PyObject *, PyObject *))"),
    ("exported variable of another type",
     "import roraruva.symbolinfo as m; c = m.__pyx_capi__; c['kSetKind'] = c['kSetPrefix']",
     "TypeError", "C variable roraruva.symbolinfo.kSetKind has wrong signature "
                  "(expected char *, got PyObject * *)"),
    ("missing builtin",
     "import builtins; del builtins.AssertionError",
     "NameError", "name 'AssertionError' is not defined"),
    ("failing run-time import",
     "import sys; sys.modules['kernlib.remoteclient'] = None",
     "ModuleNotFoundError", "import of kernlib.remoteclient halted; None in sys.modules"),
]

IMPORT_AND_REPORT = """
import json, sys, traceback
try:
    import roraruva.completionsbuilder
except BaseException as e:
    frames = [f.name for f in traceback.extract_tb(e.__traceback__)]
    first = (type(e).__name__, str(e), frames)
    try:
        import roraruva.completionsbuilder
    except BaseException as again:
        second = (type(again).__name__, str(again))
    print(json.dumps({"first": first, "second": second}))
else:
    print(json.dumps(None))
"""


@pytest.mark.parametrize("doctoring, exc_type, message", [c[1:] for c in BROKEN_SIBLINGS],
                         ids=[c[0] for c in BROKEN_SIBLINGS])
def test_a_broken_sibling_fails_the_import(doctoring, exc_type, message):
    proc = run_python(doctoring + "\n" + IMPORT_AND_REPORT)
    assert proc.returncode == 0, proc.stderr
    report = json.loads(proc.stdout)
    assert report is not None, "the import should have failed"
    got_type, got_message, frames = report["first"]
    assert (got_type, got_message[:len(message)]) == (exc_type, message)
    assert INIT_FRAME in frames
    # The failed module is not usable, and the process cannot start over.
    assert report["second"] == [
        "RuntimeError",
        "Module 'completionsbuilder' has already been imported. Re-initialisation is not "
        "supported."]

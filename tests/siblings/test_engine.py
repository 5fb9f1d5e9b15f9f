"""The inference engine as the completions module uses it: the scope chains
ScopeInfoIter builds from the registry, the registry answers (Resolve,
GetIsDef, properties, definitions) and the direct operations."""

import gc
import weakref

import pytest

from roraruva import inferenceengine, inferencespecialcases, symbolinfo
from roraruva.inferencectx import CInferContext
from roraruva.inferenceengine import CInferenceEngine
from roraruva.inferenceiterators import CScopeInfoIter
from scene import ib

M = "/p/m.py"
A = "/p/a.py"
BUILTINS = "<builtins>/builtins.py"


@pytest.fixture
def chain(scene):
    """A module with a function and a diamond D(B, C), B(A), C(A), where A
    lives in another file; and a builtins module."""
    scene.module(M, {"x": ib(":s1")}, from_import_star=True, scanned_scope="<dir>")
    scene.func(M, "f", {"local": ib(":s")})
    scene.cls(A, "A", {"a": ib(":s")}, inst_names={"ia": ib(":s")})
    scene.cls(M, "B", {"b": ib(":s")}, bases=[(A, "A")])
    scene.cls(M, "C", {"c": ib(":s")}, bases=[(A, "A")])
    scene.cls(M, "D", {"d": ib(":s")}, inst_names={"id": ib(":s")}, bases=["B", "C", "Unregistered"])
    scene.builtins({"len": ib(":s", ":flen(obj)")})
    return scene


def chain_of(scene, loc, scope, **options):
    it = scene.engine.ScopeInfoIter(scene.loc(loc), scope, True, **options)
    if it is None:
        return None
    flags = (it.fLeafScope, it.fLeafIsClass, it.fLeafIsInstance)
    return [(r.key.for_loc, r.key.for_scope) for r in it], flags


@pytest.mark.parametrize("loc, scope, options, records, flags", [
    (M, "", {}, [(M, "")], ("", False, False)),
    (M, "", {"include_builtins": True}, [(M, ""), (BUILTINS, "")], ("", False, False)),
    (M, "f", {"include_builtins": True}, [(M, "f"), (BUILTINS, "")], ("f", False, False)),
    (M, "D", {}, [(M, "D"), (M, "B"), (M, "C"), (A, "A")], ("D", True, False)),
    (M, "D", {"include_builtins": True}, [(M, "D"), (M, "B"), (M, "C"), (A, "A")], ("D", True, False)),
    (M, "D()", {}, [(M, "D()"), (M, "B()"), (M, "C()"), (A, "A()")], ("D()", False, True)),
    (M, "D", {"leaf_only": True}, [(M, "D")], ("D", True, False)),
    (M, "D()", {"leaf_only": True, "include_builtins": True}, [(M, "D()")], ("D()", False, True)),
    (BUILTINS, "", {"include_builtins": True}, [(BUILTINS, "")], ("", False, False)),
])
def test_scope_chain(chain, loc, scope, options, records, flags):
    assert chain_of(chain, loc, scope, **options) == (records, flags)


@pytest.mark.parametrize("loc, scope", [(M, "Nope"), (M, "Nope()"), ("/other.py", ""), (A, "D")])
def test_unregistered_leaf(chain, loc, scope):
    assert chain.engine.ScopeInfoIter(chain.loc(loc), scope, False) is None


def test_chain_records(chain):
    leaf, *_, base = chain.engine.ScopeInfoIter(chain.loc(M), "D()", True, ctx=chain.ctx())
    assert leaf.key.for_loc is chain.loc(M) and base.key.for_loc is chain.loc(A)
    assert (base.loc, base.for_scope, base.key.for_scope) == (base.key.for_loc, "A()", "A()")
    # Registered tables are shared, not copied, so a test can change them later.
    registered = chain.engine.ScopeInfoIter(chain.loc(A), "A", True).fRecords[0]
    assert base.type_equivs is registered.type_equivs and base.inst_type_equivs == {"ia": b":s"}


def test_scan_marks_pass_through(chain):
    record = chain.engine.ScopeInfoIter(chain.loc(M), "", True).fRecords[0]
    assert (record.key.scanned_scope, record.from_import_star) == ("<dir>", True)


@pytest.mark.parametrize("bases, message", [
    ({"X": ["Y"], "Y": ["X"]}, "form a cycle"),
    ({"O": [], "P": ["O"], "X": ["O", "P"]}, "no consistent method resolution order"),
])
def test_bad_class_hierarchies(scene, bases, message):
    for cls, its_bases in bases.items():
        scene.cls(M, cls, {}, bases=its_bases)
    with pytest.raises(ValueError, match=message):
        scene.engine.ScopeInfoIter(scene.loc(M), "X", True)


@pytest.mark.parametrize("scope, expected", [("f", True), ("D", False), ("", False), ("g", False)])
def test_get_is_def(chain, scope, expected):
    assert chain.engine.GetIsDef(chain.loc(M), scope, None) is expected


class TestResolve:
    def test_registered(self, scene):
        x = scene.instance_record(BUILTINS, "int")
        scene.resolve(M, "", "x", [x, x], incomplete_reason="timeout")
        ctx = scene.ctx()
        first = scene.engine.Resolve(scene.fs(M, "", "x"), ctx)
        assert first == {x} and ctx.fReasonIncomplete == "timeout"
        assert scene.engine.Resolve(scene.fs(M, "", "x")) is not first

    def test_unregistered_answers_an_empty_set(self, scene):
        ctx = scene.ctx(reason_incomplete="stale")
        assert scene.engine.Resolve(scene.fs(M, "", "y"), ctx) == set()
        assert ctx.fReasonIncomplete is None

    @pytest.mark.parametrize("fully_scoped, ctx, message", [
        (None, None, "needs a CFullyScopedName, not NoneType"),
        ((M, "", "x"), None, "needs a CFullyScopedName, not tuple"),
        (symbolinfo.FullyScopedName(M, "", "x"), "ctx", "needs a CInferContext or None as ctx, not str"),
    ])
    def test_argument_errors(self, engine, fully_scoped, ctx, message):
        with pytest.raises(TypeError, match=message):
            engine.Resolve(fully_scoped, ctx)


@pytest.mark.parametrize("resolved, expected", [
    ({"r1", None, "r2"}, {"r1", "r2"}),
    (frozenset({"r1"}), {"r1"}),
    ({None}, set()),
    (None, set()),
])
def test_reduce_resolved(engine, resolved, expected):
    reduced = engine.ReduceResolved(resolved, 0, 0, None)
    assert type(reduced) is set and reduced == expected and reduced is not resolved


def test_reduce_resolved_refuses_other_containers(engine):
    with pytest.raises(TypeError, match="needs a set or None, not list"):
        engine.ReduceResolved(["r"])


@pytest.mark.parametrize("ibytes, kind, loc", [
    (b":ff(a,b=)", "f", M),
    (b":cC(B)", "c", M),
    (b":Ilist", "I", M),
    (b"=os.path", "=", M),
    (b":", "=", M),
    (None, "=", M),
    (b":M/q/os.py", "M", "/q/os.py"),
])
def test_single_resolved_info(scene, ibytes, kind, loc):
    record = scene.engine._SingleResolvedInfo(ibytes, scene.loc(M), "C", None)
    assert (record.kind, record.ibytes, record.scope) == (ord(kind), ibytes, "C")
    assert record.loc is scene.loc(loc)


@pytest.mark.parametrize("ibytes, error", [
    (b":M", ValueError),
    (b":M\xff", UnicodeDecodeError),
    (":ff()", TypeError),
])
def test_single_resolved_info_errors(scene, ibytes, error):
    with pytest.raises(error):
        scene.engine._SingleResolvedInfo(ibytes, scene.loc(M), "")


def test_properties(scene):
    getter = scene.record(M, ":mvalue(self)", "C")
    value = scene.instance_record(BUILTINS, "int")
    scene.prop(getter, [value])
    resolved = set()
    assert scene.engine._AddResolvedsForProperty(resolved, getter, None) is True and resolved == {value}
    other = scene.record(M, ":mother(self)", "C")
    assert scene.engine._AddResolvedsForProperty(resolved, other, None) is False and resolved == {value}


def test_definitions(scene):
    f = scene.definition(M, ":ff(a)", also=[(M + "i", ":ff(a,b)")])
    support = scene.engine._fTypingSupportImpl
    found = support._FindAllClsOrDefSingles(f.loc, "f", f.kind, None)
    assert [r.ibytes for r in found] == [b":ff(a)", b":ff(a,b)"]
    assert support._FindAllClsOrDefSingles(f.loc, "f", f.kind, None) is not found
    assert support._FindAllClsOrDefSingles(f.loc, "g", f.kind, None) == []


def test_new_context(engine, siblings):
    ctx = engine.NewContext()
    assert type(ctx) is CInferContext and ctx.fEngine is engine and ctx.fParent is None
    assert siblings.counters()["contexts_made"] == 0


class TestConstruction:
    def test_services(self, engine):
        assert isinstance(engine._fLocCache, symbolinfo.CLocationCache)
        assert isinstance(engine._fSpecialCasedTypesSupport, inferencespecialcases.CSpecialCasedTypesSupport)
        assert type(engine._fLiteralSupport).__name__ == "CLiteralSupport"
        assert hasattr(engine._fTypingSupportImpl, "_FindAllClsOrDefSingles")

    def test_given_location_cache(self):
        cache = symbolinfo.CLocationCache()
        engine = CInferenceEngine(cache)
        assert engine._fLocCache is cache
        assert engine.AddScope("/x.py", "") is cache.GetLocation("/x.py")

    def test_location_cache_type_checked(self):
        with pytest.raises(TypeError, match="must be a CLocationCache, not dict"):
            CInferenceEngine(loc_cache={})

    @pytest.mark.parametrize("attr", ["_fLocCache", "_fSpecialCasedTypesSupport", "_fTypingSupportImpl",
                                      "_fLiteralSupport"])
    def test_services_are_replaceable(self, engine, attr):
        setattr(engine, attr, None)
        assert getattr(engine, attr) is None
        with pytest.raises(AttributeError, match="cannot delete"):
            delattr(engine, attr)

    def test_freed_without_the_cycle_collector(self):
        class Watched(CInferenceEngine):
            pass

        gc.disable()
        try:
            engine = Watched()
            engine.AddScope("/x.py", "", {"n": b":s"})
            engine.ScopeInfoIter("/x.py", "", True)
            watch = weakref.ref(engine)
            del engine
            assert watch() is None
        finally:
            gc.enable()

    def test_registry_is_read_only(self, engine):
        with pytest.raises(AttributeError):
            engine.fRegistry = None


class _RecordingRegistry:
    """A registry of a caller's own: answers every forwarded call and notes
    what it was given."""

    def __init__(self):
        self.calls = []

    def ScopeInfoIter(self, engine, loc, scope, for_attrib, include_builtins=False, leaf_only=False, ctx=None):
        self.calls.append(("ScopeInfoIter", engine, loc, scope, for_attrib, include_builtins, leaf_only, ctx))
        return CScopeInfoIter([], leaf_scope=scope)

    def GetIsDef(self, engine, loc, scope, ctx):
        self.calls.append(("GetIsDef", engine, loc, scope, ctx))
        return True

    def _AddResolvedsForProperty(self, engine, resolved, single_r, ctx):
        self.calls.append(("_AddResolvedsForProperty", engine, single_r, ctx))
        resolved.add("value")
        return True

    def Resolve(self, engine, fully_scoped, ctx):
        self.calls.append(("Resolve", engine, fully_scoped.name, ctx))
        return {"answer"}, "partly"

    def _FindAllClsOrDefSingles(self, loc, scope_name, kind, ctx):
        self.calls.append(("_FindAllClsOrDefSingles", loc, scope_name, kind, ctx))
        return ["definition"]


class TestGivenRegistry:
    """A workspace gives the engine its own registry: every call the module
    reaches the registry through is forwarded to it."""

    @pytest.fixture
    def given(self):
        registry = _RecordingRegistry()
        return CInferenceEngine(registry=registry), registry

    def test_kept_as_given(self, given):
        engine, registry = given
        assert engine.fRegistry is registry

    def test_forwarded_calls(self, given):
        engine, registry = given
        ctx = engine.NewContext()
        assert engine.ScopeInfoIter(M, "S", True, include_builtins=True, ctx=ctx).fLeafScope == "S"
        assert engine.GetIsDef(M, "f", ctx) is True
        resolved = set()
        assert engine._AddResolvedsForProperty(resolved, "r", ctx) is True and resolved == {"value"}
        assert engine._fTypingSupportImpl._FindAllClsOrDefSingles(M, "f", 102, ctx) == ["definition"]
        assert [call[0] for call in registry.calls] == [
            "ScopeInfoIter", "GetIsDef", "_AddResolvedsForProperty", "_FindAllClsOrDefSingles"]
        assert registry.calls[0] == ("ScopeInfoIter", engine, M, "S", True, True, False, ctx)

    @pytest.mark.parametrize("with_ctx", [True, False])
    def test_resolve_gets_engine_and_context(self, given, with_ctx):
        engine, registry = given
        ctx = engine.NewContext() if with_ctx else None
        assert engine.Resolve(symbolinfo.FullyScopedName(M, "", "x"), ctx) == {"answer"}
        assert registry.calls == [("Resolve", engine, "x", ctx)]
        if with_ctx:
            assert ctx.fReasonIncomplete == "partly"

    @pytest.mark.parametrize("answer", [None, ({"a"},), (["a"], None), "no"])
    def test_malformed_resolve_answer(self, engine, answer):
        class Registry(_RecordingRegistry):
            def Resolve(self, engine, fully_scoped, ctx):
                return answer

        engine = CInferenceEngine(registry=Registry())
        with pytest.raises(TypeError, match=r"must answer \(set, reason\)"):
            engine.Resolve(symbolinfo.FullyScopedName(M, "", "x"))

    def test_missing_method_raises(self):
        engine = CInferenceEngine(registry=object())
        with pytest.raises(AttributeError, match="GetIsDef"):
            engine.GetIsDef(M, "", None)


class TestSubclass:
    def test_redefined_methods_and_inherited_operations(self, scene):
        class Engine(CInferenceEngine):
            def ScopeInfoIter(self, loc, scope, for_attrib, include_builtins=False, leaf_only=False, ctx=None):
                return CScopeInfoIter([], leaf_scope=scope)

            def GetIsDef(self, loc, scope, ctx):
                return scope == "anything"

        engine = Engine()
        assert engine.ScopeInfoIter("/x.py", "S", True).fLeafScope == "S"
        assert engine.GetIsDef("/x.py", "anything", None) is True
        assert type(engine.NewContext()) is CInferContext
        assert engine.ReduceResolved({None, "r"}) == {"r"}

    def test_without_base_init(self):
        class Engine(CInferenceEngine):
            def __init__(self):
                pass

        engine = Engine()
        assert engine._fLocCache is None
        for call in (lambda: engine.AddScope("/x.py", ""),
                     lambda: engine.Resolve(symbolinfo.FullyScopedName("/x.py", "", "n"))):
            with pytest.raises(RuntimeError, match="has not run"):
                call()


@pytest.mark.parametrize("operation, args", [
    ("NewContext", ()),
    ("ReduceResolved", (set(),)),
    ("_SingleResolvedInfo", (b":s", M, "")),
    ("Resolve", (symbolinfo.FullyScopedName(M, "", "x"),)),
    ("ScopeInfoIter", (M, "", True)),
    ("GetIsDef", (M, "", None)),
    ("_AddResolvedsForProperty", (set(), None, None)),
])
def test_fault_points(engine, siblings, operation, args):
    siblings.fail_at(siblings.counters()["calls"] + 1)
    with pytest.raises(RuntimeError, match=rf"\(CInferenceEngine\.{operation}\)"):
        getattr(engine, operation)(*args)


@pytest.mark.parametrize("name", ["CSimpleConditionEvaluator", "CClassDetails", "CTypingGenericSupport"])
def test_bound_only_classes(name):
    assert isinstance(getattr(inferenceengine, name), type)

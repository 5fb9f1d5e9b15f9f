"""CCompletionsBuilder's interpreter methods: argument errors, the engine calls
each method makes, and the protocol guarantees of the scan (every info-bytes
iterator and every resolution context finished, whatever fails)."""

import pytest

from roraruva.completionsbuilder import CCompletionsBuilder
from roraruva.inferencectx import CInferContext
from roraruva.inferenceengine import CInferenceEngine
from roraruva.inferenceiterators import CScopeInfoIter
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey
from roraruva.symbolinfo import CFullyScopedName, CLocationCache
from scene import check_protocol_finished, counters, ib, record_of, run_with_fault, type_name

SRC = "/p/m.py"
STUB = "/p/m.pyi"
BUILTINS = "<builtins>/builtins.py"


@pytest.fixture
def builder(engine):
    return CCompletionsBuilder(engine)


# ---------------------------------------------------------------------------
# Argument errors

METHODS = {
    "Build": ("resolved", "ctx"),
    "_AddAllNamesFromResolved": ("resolved", "depth", "ctx"),
    "_GetScopeIter": ("single_r", "ctx"),
    "_AddToCompletionNames": ("info_iter", "ctx"),
    "_AddNamesFromInfoBytesDict": ("info_iter", "info", "inst_names", "include_private",
                                   "imported", "ctx"),
    "_MaybeAddSingleName": ("info_iter", "info", "name", "compound_ibytes", "inst_names",
                            "scope", "imported", "from_base_cls", "ctx"),
    "_AddFullyScopedToDicts": ("fully_scoped", "domains", "resolved", "incomplete_reason"),
    "_AddToDomainsFromSingleNameResolved": ("domains", "resolved"),
}


def _count_cases():
    for method, params in METHODS.items():
        n = len(params)
        plural = "s" if n != 1 else ""
        for given in (n - 1, n + 1):
            yield pytest.param(method, (None,) * given, {},
                               f"{method}() takes exactly {n} positional argument{plural} "
                               f"({given} given)", id=f"{method}-{given}")
        yield pytest.param(method, (None,) * n, {"bogus": 1},
                           f"{method}() got an unexpected keyword argument 'bogus'",
                           id=f"{method}-bogus")
        yield pytest.param(method, (None,) * n, {params[0]: None},
                           f"{method}() got multiple values for keyword argument '{params[0]}'",
                           id=f"{method}-twice")
        yield pytest.param(method, (), {params[-1]: None},
                           f"{method}() takes exactly {n} positional argument{plural} (",
                           id=f"{method}-missing")


@pytest.mark.parametrize("method, args, kwargs, message", list(_count_cases()))
def test_argument_count_errors(builder, method, args, kwargs, message):
    with pytest.raises(TypeError) as err:
        getattr(builder, method)(*args, **kwargs)
    # a required argument missing among keywords: only the wording is fixed
    assert str(err.value) == message or (message.endswith("(")
                                         and str(err.value).startswith(message))


@pytest.mark.parametrize("method, param, cls", [
    ("_AddToCompletionNames", "ctx", CInferContext),
    ("_AddNamesFromInfoBytesDict", "info_iter", CScopeInfoIter),
    ("_AddNamesFromInfoBytesDict", "info", CScopeInfo),
    ("_MaybeAddSingleName", "info_iter", CScopeInfoIter),
    ("_MaybeAddSingleName", "info", CScopeInfo),
    ("_MaybeAddSingleName", "ctx", CInferContext),
])
def test_typed_arguments(builder, method, param, cls):
    kwargs = dict.fromkeys(METHODS[method])
    kwargs[param] = 7
    with pytest.raises(TypeError) as err:
        getattr(builder, method)(**kwargs)
    assert str(err.value) == (f"Argument '{param}' has incorrect type "
                              f"(expected {type_name(cls)}, got int)")


def test_method_docstrings():
    docs = {name: getattr(CCompletionsBuilder, name).__doc__ for name in METHODS}
    assert docs["Build"] == " Called to fill in the completion dict with names from resolved "
    assert docs["_AddAllNamesFromResolved"] == " Add all names for all items in the resolved set "
    assert docs["_GetScopeIter"] == (" Returns scope iter for given SingleResolvedInfo or None if"
                                     " can't iterate\n    through scopes ")
    assert docs["_AddToCompletionNames"] == (" Add names defined by all scopes in the scope info"
                                             " iterator ")
    assert docs["_MaybeAddSingleName"].startswith(" Decide whether to add a name and add it")
    for name in ("_AddNamesFromInfoBytesDict", "_AddFullyScopedToDicts",
                 "_AddToDomainsFromSingleNameResolved"):
        assert docs[name] is None


# ---------------------------------------------------------------------------
# Build and the driver


class TestBuild:
    def test_without_context_asks_the_engine(self, form, engine):
        made = []

        class Engine(CInferenceEngine):
            def GetIsDef(self, loc, scope, ctx):
                made.append(ctx)
                return False

        e = Engine()
        e.AddScope(SRC, "", type_equivs={"x": ib(":s1")})
        b = CCompletionsBuilder(e, visible_from=CFullyScopedName(e._fLocCache.GetLocation(SRC),
                                                                  "", "x"))
        assert form.build(b, {record_of(e, SRC, ":M" + SRC)}, None) is None
        assert type(made[0]) is CInferContext
        assert b.GetCompletionsDict() == {"x": ()}

    @pytest.mark.parametrize("method, args, exc, message", [
        ("Build", (set(), None), AttributeError, "'NoneType' object has no attribute 'NewContext'"),
        ("_AddAllNamesFromResolved", (set(), 0, None), AttributeError,
         "'NoneType' object has no attribute 'ReduceResolved'"),
    ])
    def test_needs_an_engine(self, method, args, exc, message):
        bare = CCompletionsBuilder.__new__(CCompletionsBuilder)
        with pytest.raises(exc) as err:
            getattr(bare, method)(*args)
        assert str(err.value) == message

    @pytest.mark.parametrize("resolved, ctx, message", [
        ([], None, "Expected set, got list"),
        (frozenset(), None, "Expected set, got frozenset"),
        (set(), 5, f"Cannot convert int to {type_name(CInferContext)}"),
    ])
    def test_driver_argument_types(self, builder, engine, resolved, ctx, message):
        with pytest.raises(TypeError) as err:
            builder._AddAllNamesFromResolved(resolved, 0, ctx)
        assert str(err.value) == message
        with pytest.raises(TypeError) as err:
            builder.Build(resolved, ctx if ctx is not None else engine.NewContext())
        assert str(err.value) == message

    def test_empty_reduction_returns_the_reduced_set(self, builder, engine):
        assert builder._AddAllNamesFromResolved(set(), 0, engine.NewContext()) == set()
        assert builder._AddAllNamesFromResolved(None, 0, engine.NewContext()) == set()
        assert builder._AddAllNamesFromResolved({None}, 0, engine.NewContext()) == set()

    def test_nonempty_reduction_returns_none(self, builder, engine):
        resolved = {record_of(engine, SRC, ":s1")}
        assert builder._AddAllNamesFromResolved(resolved, 0, engine.NewContext()) is None

    @pytest.mark.parametrize("depth, restricted", [
        (0, True), (0.0, True), (False, True), (1, False), (-1, False), ("0", False),
        (2 ** 80, False),
    ])
    def test_keyword_restriction_only_at_depth_zero(self, engine, depth, restricted):
        f = record_of(engine, SRC, ":ff(a,b)")
        engine.AddDefinitions(f.loc, "f", [f])
        b = CCompletionsBuilder(engine, invocation_keyword_args_only=True)
        b._AddAllNamesFromResolved({f}, depth, engine.NewContext())
        assert b._fOnlyTheseNames == ({"a", "b"} if restricted else None)

    def test_second_build_narrows_the_restriction(self, form, engine):
        f, g = record_of(engine, SRC, ":ff(a,b)"), record_of(engine, SRC, ":fg(b,c)")
        engine.AddDefinitions(f.loc, "f", [f])
        engine.AddDefinitions(g.loc, "g", [g])
        b = CCompletionsBuilder(engine, invocation_keyword_args_only=True)
        form.build(b, {f}, None)
        first = b._fOnlyTheseNames
        assert first == {"a", "b"}
        form.build(b, {g}, None)
        assert b._fOnlyTheseNames == {"b"} and first == {"a", "b"}

    def test_scope_iter_is_looked_up_on_the_builder(self, form, builder, engine):
        # the driver fetches _GetScopeIter by name; a record that leads to no
        # scope contributes nothing and does not stop the walk
        engine.AddScope(SRC, "", type_equivs={"x": ib(":s1")})
        form.build(builder, {record_of(engine, SRC, ":s1"), record_of(engine, SRC, ":M" + SRC)},
                   None)
        assert list(builder.GetCompletionsDict()) == ["x"]


# ---------------------------------------------------------------------------
# _GetScopeIter


class RecordingEngine(CInferenceEngine):
    def __init__(self):
        super().__init__()
        self.calls = []

    def ScopeInfoIter(self, *args, **kwargs):
        self.calls.append((args, list(kwargs.items())))
        return "iterator"


@pytest.mark.parametrize("path, entry, scope, expected", [
    (SRC, ":M" + SRC, "", (SRC, "")),
    (SRC, ":cC(object)", "", (SRC, "C")),
    (SRC, ":cInner()", "C", (SRC, "C.Inner")),
    (SRC, ":frun()", "", (SRC, "run")),
    (SRC, ":mrun(self)", "C", (SRC, "C.run")),
    (SRC, ":urun(self)", "C", (SRC, "C.run")),
    (SRC, ":Drun.<defline>", "", (SRC, "run.<defline>")),
    # a literal is an instance of its type, in the builtins
    (SRC, ":Llist [1, 2]", "f", (BUILTINS, "list()")),
    (SRC, ":IC", "", (SRC, "C()")),
    (SRC, ":hC", "", (SRC, "C()")),
    # no scope to iterate
    (SRC, ":hlist[int]", "", None),
    (SRC, ":s1", "", None),
    (SRC, ":ios", "", None),
    (SRC, "=x.y", "", None),
])
def test_scope_of_a_record(path, entry, scope, expected):
    engine = RecordingEngine()
    b = CCompletionsBuilder(engine, include_used=True)
    ctx = engine.NewContext()
    result = b._GetScopeIter(record_of(engine, path, entry, scope), ctx)
    if expected is None:
        assert result is None and engine.calls == []
        return
    assert result == "iterator"
    loc = engine._fLocCache.GetLocation(expected[0])
    assert engine.calls == [((loc, expected[1], True),
                          [("include_builtins", False), ("leaf_only", False), ("ctx", ctx)])]
    assert engine.calls[0][0][0] is loc


@pytest.mark.parametrize("options, flags", [
    ({}, (True, False, False)),
    ({"invocation_keyword_args_only": True}, (False, True, True)),
    ({"for_attrib": False, "include_builtins": False, "leaf_only": True}, (False, False, True)),
])
def test_scope_iter_passes_the_builder_options(options, flags):
    engine = RecordingEngine()
    b = CCompletionsBuilder(engine, **options)
    b._GetScopeIter(record_of(engine, SRC, ":cC()"), "any ctx")
    (args, kwargs), = engine.calls
    assert (args[2], kwargs[0][1], kwargs[1][1]) == flags
    assert kwargs[2] == ("ctx", "any ctx")


class Record:
    """A duck-typed resolved record answering its tests from `answers`."""

    def __init__(self, kind, ibytes=None, **answers):
        self.kind, self.loc, self.ibytes, self.answers = kind, SRC, ibytes, answers

    def __getattr__(self, name):
        return lambda: self.answers.get(name, False)


@pytest.mark.parametrize("record, exc, message", [
    (Record(300), OverflowError, "value too large to convert to char"),
    (Record(-129), OverflowError, "value too large to convert to char"),
    (Record(2 ** 80), OverflowError, "value too large to convert to char"),
    (Record(None), TypeError, "'NoneType' object cannot be interpreted as an integer"),
    (Record(ord("s"), b":s1", IsLiteral=True), TypeError,
     "'NoneType' object is not subscriptable"),
    (Record(ord("L"), ":Llist", IsLiteral=True), TypeError, "Expected bytes, got str"),
])
def test_scope_iter_errors(builder, record, exc, message):
    with pytest.raises(exc) as err:
        builder._GetScopeIter(record, None)
    assert str(err.value) == message


def test_literal_scope_when_the_builtins_hook_replaces_the_cache():
    # the builtins location is computed on first use, by a hook that here
    # swaps the engine's location cache for another: the cache being asked
    # must outlive the hook (only the engine held it)
    engine = RecordingEngine()
    b = CCompletionsBuilder(engine)
    replacement = CLocationCache()
    hooked = replacement.GetLocation("<hooked>/builtins.py")

    def hook(cache):
        engine._fLocCache = replacement
        return hooked

    doomed = CLocationCache(hook)
    engine._fLocCache = doomed
    del doomed
    b._GetScopeIter(record_of(engine, SRC, ":Llist [1, 2]"), None)
    (args, _), = engine.calls
    assert args[0] is hooked and args[1] == "list()"


def test_scope_iter_needs_an_engine_to_iterate(engine):
    bare = CCompletionsBuilder.__new__(CCompletionsBuilder)
    with pytest.raises(AttributeError) as err:
        bare._GetScopeIter(record_of(engine, SRC, ":cC()"), None)
    assert str(err.value) == "'NoneType' object has no attribute 'ScopeInfoIter'"
    assert bare._GetScopeIter(record_of(engine, SRC, ":s1"), None) is None


# ---------------------------------------------------------------------------
# _AddToCompletionNames


def scope_record(scene, path, scope, names=None, inst_names=None, **key):
    loc = scene.loc(path)
    return CScopeInfo(CScopeInfoKey(loc, scope, **key), type_equivs=names,
                      inst_type_equivs=inst_names)


@pytest.mark.parametrize("make_iter, use_ctx, exc, message", [
    (lambda r: CScopeInfoIter([r]), False, AttributeError,
     "'NoneType' object has no attribute 'SubContext'"),
    (lambda r: CScopeInfoIter(["scope"]), True, TypeError,
     f"Cannot convert str to {type_name(CScopeInfo)}"),
    # only the iterator can tell whether its leaf is an instance
    (lambda r: [r], True, TypeError, f"Cannot convert list to {type_name(CScopeInfoIter)}"),
    (lambda r: None, True, TypeError, "'NoneType' object is not iterable"),
])
def test_add_to_completion_names_errors(scene, make_iter, use_ctx, exc, message):
    record = scope_record(scene, SRC, "", {"x": ib(":s1")})
    b = CCompletionsBuilder(scene.engine)
    with pytest.raises(exc) as err:
        b._AddToCompletionNames(make_iter(record), scene.ctx() if use_ctx else None)
    assert str(err.value) == message
    assert b.GetCompletionsDict() == {}


def test_none_items_are_skipped_without_a_context(scene):
    b = CCompletionsBuilder(scene.engine)
    assert b._AddToCompletionNames(CScopeInfoIter([None, None]), None) is None


def test_one_sub_context_per_record_for_both_passes(scene, siblings):
    records = [scope_record(scene, SRC, "C()", {"m": ib(":s1")}, {"a": ib(":s2")}),
               None,
               scope_record(scene, SRC, "B()", {"n": ib(":s1")}, {"b": ib(":s2")})]
    b = CCompletionsBuilder(scene.engine)
    ctx = scene.ctx()
    siblings.reset()
    b._AddToCompletionNames(CScopeInfoIter(records, leaf_is_instance=True, leaf_scope="C()"), ctx)
    assert sorted(b.GetCompletionsDict()) == ["a", "b", "m", "n"]
    assert siblings.counters()["contexts_made"] == 2


# ---------------------------------------------------------------------------
# _AddNamesFromInfoBytesDict


def admit(scene, record, inst_names=False, include_private=False, ctx="ctx", builder=None,
          **leaf):
    b = builder or CCompletionsBuilder(scene.engine)
    it = CScopeInfoIter([record], **leaf)
    b._AddNamesFromInfoBytesDict(it, record, inst_names, include_private, False,
                                 scene.ctx() if ctx == "ctx" else ctx)
    return b.GetCompletionsDict()


def test_cheap_tests_drop_names(scene):
    names = {"a.b": ib(":s1"), "c[0]": ib(":s1"), "return": ib(":s1"), "": ib(":s1"),
             "__p": ib(":s1"), "__dunder__": ib(":s1"), "gone": None, "filtered": ib(":s1"),
             "known": ib(":s1"), "x": ib(":s1")}
    record = CScopeInfo(CScopeInfoKey(scene.loc(SRC), ""), type_equivs=names,
                        filtered_out=("filtered",))
    b = CCompletionsBuilder(scene.engine)
    b.GetCompletionsDict()["known"] = ("earlier",)
    assert sorted(admit(scene, record, builder=b)) == ["__dunder__", "known", "x"]
    assert b.GetCompletionsDict()["known"] == ("earlier",)
    assert "__p" in admit(scene, record, include_private=True)


@pytest.mark.parametrize("inst_names, names, inst, expected", [
    (False, {"x": ib(":s1")}, None, ["x"]),
    (True, {"x": ib(":s1")}, None, []),
    (True, None, {"a": ib(":s1")}, ["a"]),
    (False, None, {"a": ib(":s1")}, []),
])
def test_name_table_chosen_by_inst_names(scene, inst_names, names, inst, expected):
    record = scope_record(scene, SRC, "C()", names, inst)
    got = admit(scene, record, inst_names=inst_names, leaf_is_instance=True, leaf_scope="C()")
    assert sorted(got) == expected


def test_context_checked_only_when_a_name_passes(scene):
    quiet = scope_record(scene, SRC, "", {"__p": ib(":s1")})
    assert admit(scene, quiet, ctx=5) == {}
    loud = scope_record(scene, SRC, "", {"x": ib(":s1")})
    with pytest.raises(TypeError) as err:
        admit(scene, loud, ctx=5)
    assert str(err.value) == f"Cannot convert int to {type_name(CInferContext)}"


@pytest.mark.parametrize("names, message", [
    ({b"x": ib(":s1")}, "Expected unicode, got bytes"),
    ({None: ib(":s1")}, "'NoneType' object is not iterable"),
])
def test_bad_names(scene, names, message):
    record = scope_record(scene, SRC, "", names)
    with pytest.raises(TypeError) as err:
        admit(scene, record)
    assert str(err.value) == message


@pytest.mark.parametrize("use_iter, use_info, leaf, inst_names, message", [
    (False, True, {}, False, "'NoneType' object has no attribute 'fLeafIsClass'"),
    (True, False, {}, False, "'NoneType' object has no attribute 'type_equivs'"),
    (True, False, {}, True, "'NoneType' object has no attribute 'inst_type_equivs'"),
    (True, False, {"leaf_is_class": True}, False, "'NoneType' object has no attribute 'for_scope'"),
])
def test_none_iterator_or_record(scene, use_iter, use_info, leaf, inst_names, message):
    record = scope_record(scene, SRC, "", {"x": ib(":s1")})
    b = CCompletionsBuilder(scene.engine)
    with pytest.raises(AttributeError) as err:
        b._AddNamesFromInfoBytesDict(CScopeInfoIter([record], **leaf) if use_iter else None,
                                     record if use_info else None, inst_names, False, False,
                                     scene.ctx())
    assert str(err.value) == message


def test_table_changing_size_during_the_walk(scene):
    names = {"a": ib(":s", ":Llist [1]"), "b": ib(":s1")}

    class Literals:
        def _AddResolvedsForLiteralSingle(self, resolved, single_r, ctx):
            names["added"] = b":s1"

    scene.engine._fLiteralSupport = Literals()
    record = scope_record(scene, SRC, "", names)
    b = CCompletionsBuilder(scene.engine)
    with pytest.raises(RuntimeError) as err:
        admit(scene, record, builder=b)
    assert str(err.value) == "dictionary changed size during iteration"
    assert list(b.GetCompletionsDict()) == ["a"]


# ---------------------------------------------------------------------------
# _MaybeAddSingleName


def maybe_add(scene, ibytes, name="x", ctx="ctx", builder=None, info_iter="iter", info="info",
              **options):
    b = builder or CCompletionsBuilder(scene.engine, **options)
    record = scope_record(scene, SRC, "", {name: ibytes})
    it = CScopeInfoIter([record])
    result = b._MaybeAddSingleName(it if info_iter == "iter" else info_iter,
                                   record if info == "info" else info, name, ibytes, False, "",
                                   False, False, scene.ctx() if ctx == "ctx" else ctx)
    return result, b


@pytest.mark.parametrize("ibytes, options, result", [
    (ib(":s1"), {}, None),
    (ib(":g"), {}, False),
    (ib(":g"), {"include_used": True}, None),
    # a parameter declared only in a stub is offered only for keyword arguments
    (ib("@" + STUB + "\t:s", "@" + STUB + "\t:A"), {}, False),
    (ib("@" + STUB + "\t:s", "@" + STUB + "\t:A"), {"invocation_keyword_args_only": True}, None),
])
def test_result_tells_whether_the_name_was_recorded(scene, ibytes, options, result):
    got, b = maybe_add(scene, ibytes, **options)
    assert got is result
    assert ("x" in b.GetCompletionsDict()) == (result is None)


@pytest.mark.parametrize("kwargs, exc, message", [
    ({"info_iter": None}, AttributeError, "'NoneType' object has no attribute 'fCurrIncludeNames'"),
    ({"info": None}, AttributeError, "'NoneType' object has no attribute 'key'"),
    # a bare binding needs resolution, which needs a context
    ({"ctx": None}, AttributeError, "'NoneType' object has no attribute 'OutOfTime'"),
])
def test_single_name_errors(scene, siblings, kwargs, exc, message):
    with pytest.raises(exc) as err:
        maybe_add(scene, ib(":s", "=other"), **kwargs)
    assert str(err.value) == message
    counts = siblings.counters()
    assert counts["iters_opened"] == counts["iters_finished"]


def test_name_must_be_a_string(scene, siblings):
    b = CCompletionsBuilder(scene.engine)
    record = scope_record(scene, SRC, "", {})
    with pytest.raises(TypeError) as err:
        b._MaybeAddSingleName(CScopeInfoIter([record]), record, b"x", ib(":s1"), False, "",
                              False, False, scene.ctx())
    assert str(err.value) == "Expected unicode, got bytes"
    assert siblings.counters()["iters_opened"] == siblings.counters()["iters_finished"] == 1


def test_without_is_defined_support(scene):
    bare = CCompletionsBuilder.__new__(CCompletionsBuilder)
    with pytest.raises(AttributeError) as err:
        maybe_add(scene, ib(":s1"), builder=bare)
    assert str(err.value) == "'NoneType' object has no attribute '_GetInfoFilter'"


# The steps run in the documented order: the completions filter is fetched
# before the record's key is read, so with both broken the filter's error is
# the one raised.
@pytest.mark.parametrize("filters, info, exc, message", [
    (None, None, TypeError, "'NoneType' object is not subscriptable"),
    ([], None, IndexError, "list index out of range"),
    (None, "info", TypeError, "'NoneType' object is not subscriptable"),
    ("built", None, AttributeError, "'NoneType' object has no attribute 'key'"),
], ids=["no filters, no record", "empty filters, no record", "no filters", "no record"])
def test_filter_is_fetched_before_the_record_is_read(scene, siblings, filters, info, exc, message):
    b = CCompletionsBuilder(scene.engine)
    support = b._fIsDefinedSupport
    if filters != "built":
        support.__setstate__((scene.engine, filters, scene.cache))
    with pytest.raises(exc) as err:
        maybe_add(scene, ib(":s1"), builder=b, info=info)
    assert str(err.value) == message
    assert siblings.counters()["iters_opened"] == 0


def test_every_fault_finishes_the_scan_and_the_resolution(scene):
    """A name whose scan makes resolved records, needs resolution and has
    time for it: whichever sibling call fails, the info-bytes iterator and
    the resolution context are finished and the fault propagates."""
    ibytes = ib(":s", ":frun()", "=other", ":Llist [1]")
    scene.resolve(SRC, "", "x", [scene.record(SRC, ":Iint")], "timeout")

    def prepare():
        """A fresh builder and context (made before the counters start) and
        the call to run with them."""
        b = CCompletionsBuilder(scene.engine, incomplete_dict={})
        ctx = scene.ctx()
        return b, lambda: maybe_add(scene, ibytes, builder=b, ctx=ctx)

    full, call = prepare()
    assert run_with_fault(call, 0) is None
    assert sorted(full.GetCompletionsDict()["x"]) == ["function", "instance"]
    assert full._fIncompleteDict == {"x": "timeout"}
    calls = counters()["calls"]
    failed_ops = set()
    for n in range(1, calls + 1):
        fault = run_with_fault(prepare()[1], n)
        assert fault is not None, n
        failed_ops.add(str(fault).rsplit("(", 1)[-1].rstrip(")"))
        check_protocol_finished()
    assert {"CInferenceEngine.Resolve", "CInfoBytesIter.AdvanceToNext"} <= failed_ops

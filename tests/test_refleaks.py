"""Reference and memory leaks, measured by the debug interpreter.

Each workload runs in rounds: after a warm-up (which fills the interpreter's
caches and free lists and the engine's location cache), every round runs the
workload a few times and then reads the interpreter's total reference count,
its allocated memory blocks and the number of objects the collector tracks.
The counts must settle: a run of rounds in which none of the three grows.  A
workload that leaks a reference, a block or an object on any of its paths
grows them every round and never settles.

Needs python3.11-dbg (sys.gettotalrefcount); skipped under any other
interpreter.  `scripts/test.sh --only refleak` runs it, together with the
tests that read freed memory under the debug allocator and the re-entrancy
fuzzer."""

import copy
import ctypes
import gc
import glob
import os
import pickle
import sys

import pytest
from scene import Scene, at, calls_made, counters, ib, run_with_fault

pytestmark = pytest.mark.skipif(not hasattr(sys, "gettotalrefcount"),
                                reason="reference counts need the debug interpreter")

import _isdefinedprobe as probe  # noqa: E402
import reentry_fuzz as fuzz  # noqa: E402
import roraruva.completionsbuilder as cb  # noqa: E402
import test_build_scenes as build_scenes  # noqa: E402
import test_fault_sweep as fault_sweep  # noqa: E402
import test_hostile_input as hostile  # noqa: E402
from roraruva import _fastaccess, pgeninspect  # noqa: E402
from roraruva.inferencectx import CInferContext  # noqa: E402
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey  # noqa: E402
from roraruva.symbolinfo import CFullyScopedName, CKindFilter  # noqa: E402

WARM_UP = 3
MAX_ROUNDS = 15
SETTLED = 3


def counts():
    gc.collect()
    sys._clear_type_cache()
    return sys.gettotalrefcount(), sys.getallocatedblocks(), len(gc.get_objects())


def assert_no_growth(workload, repeat=3):
    """Runs `workload` `repeat` times per round until SETTLED rounds in a row
    grow none of the counts; fails after MAX_ROUNDS rounds."""
    for _ in range(WARM_UP):
        workload()
    settled = 0
    refs, blocks, objects = counts()
    for _ in range(MAX_ROUNDS):
        for _ in range(repeat):
            workload()
        now_refs, now_blocks, now_objects = counts()
        grew = now_refs > refs or now_blocks > blocks or now_objects > objects
        growth = (now_refs - refs, now_blocks - blocks, now_objects - objects)
        refs, blocks, objects = now_refs, now_blocks, now_objects
        settled = 0 if grew else settled + 1
        if settled == SETTLED:
            return
    pytest.fail(f"still growing after {MAX_ROUNDS} rounds of {repeat} runs: "
                f"last round (references, blocks, objects) {growth}")


def swallow(call, *errors):
    """Runs `call`, expecting it to raise one of `errors`."""
    try:
        call()
    except errors:
        return
    raise AssertionError(f"{call} did not raise {errors}")


def leak_an_object(kept=[]):
    kept.append(object())


def leak_a_reference(held=object()):
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(held))


@pytest.mark.parametrize("leaky", [leak_an_object, leak_a_reference])
def test_the_measure_sees_a_leak(leaky):
    with pytest.raises(pytest.fail.Exception, match="still growing"):
        assert_no_growth(leaky)


def extension_files():
    """Every extension module of the package tree: the module, its siblings
    and the native test helpers."""
    import kernlib
    import roraruva
    for package in (roraruva, kernlib):
        yield from glob.glob(os.path.join(os.path.dirname(package.__file__), "*.so"))
    yield probe.__file__


@pytest.mark.parametrize("path", sorted(extension_files()), ids=os.path.basename)
def test_extensions_count_references(path):
    # Built against the release configuration, an extension's reference
    # changes would not reach the interpreter's total, and every count below
    # would drift for no leak at all.
    with open(path, "rb") as f:
        assert b"_Py_RefTotal" in f.read()


# ---------------------------------------------------------------------------
# Build and Find, whole and with a fault at every sibling call


@pytest.fixture(scope="module")
def shop():
    return build_scenes.Shop()


@pytest.mark.parametrize("scene_name", sorted(build_scenes.SWEEP_SCENES))
def test_build(shop, scene_name):
    assert_no_growth(lambda: build_scenes.sweep_build(shop, scene_name))


@pytest.mark.parametrize("scene_name", sorted(build_scenes.SWEEP_SCENES))
def test_build_with_a_fault_at_every_call(shop, scene_name):
    build_scenes.sweep_build(shop, scene_name)
    calls = counters()["calls"]

    def sweep():
        for n in range(1, calls + 1):
            assert build_scenes.sweep_build(shop, scene_name, fail_at=n).error is not None

    assert_no_growth(sweep, repeat=1)


def test_build_with_time_out_and_given_context(shop):
    def run():
        ctx = CInferContext(shop.engine, out_of_time=True)
        build_scenes.complete(shop, {shop.module_record(build_scenes.REPORT)}, ctx)
        build_scenes.complete(shop, {shop.module_record(build_scenes.CART)}, shop.ctx())

    assert_no_growth(run)


@pytest.fixture(scope="module")
def find_scene():
    return Scene()


def find_once(scene, fail_at=0):
    run = fault_sweep.FindScene(scene)
    finder = cb.CSingleScopeNameFinder(scene.engine)
    return run_with_fault(lambda: run.find(finder), fail_at)


def test_find(find_scene):
    assert_no_growth(lambda: find_once(find_scene))


def test_find_with_a_fault_at_every_call(find_scene):
    find_once(find_scene)
    calls = counters()["calls"]

    def sweep():
        for n in range(1, calls + 1):
            assert find_once(find_scene, n) is not None

    assert_no_growth(sweep, repeat=1)


@pytest.mark.parametrize("make", fault_sweep.CONSTRUCTORS.values(),
                         ids=fault_sweep.CONSTRUCTORS.keys())
def test_constructors_with_a_fault_at_every_call(find_scene, make):
    calls = calls_made(lambda: make(find_scene))

    def sweep():
        for n in range(1, calls + 2):
            run_with_fault(lambda: make(find_scene), n)

    assert_no_growth(sweep)


# ---------------------------------------------------------------------------
# The classes' interpreter-level methods


def method_calls(shop):
    """Interpreter-level calls of the classes' methods: by position, by
    keyword, and with every kind of argument error."""
    builder = cb.CCompletionsBuilder(shop.engine, fully_scoped_dict={}, resolved_dict={})
    finder = cb.CSingleScopeNameFinder(shop.engine)
    ctx = shop.ctx()
    single = shop.record(build_scenes.CART, ":fcheckout(cart,*,express=)")
    fs = CFullyScopedName(shop.loc(build_scenes.CART), "", "checkout")
    info = CScopeInfo(CScopeInfoKey(shop.loc(build_scenes.CART), ""), type_equivs={"x": b":s"})
    good = [
        lambda: builder.Build(resolved={single}, ctx=ctx),
        lambda: builder._AddAllNamesFromResolved({single}, 1, ctx),
        lambda: builder._GetScopeIter(single_r=single, ctx=ctx),
        lambda: builder._AddFullyScopedToDicts(fs, {"function"}, {single}, "why"),
        lambda: builder._AddToDomainsFromSingleNameResolved(set(), [single]),
        lambda: builder._FindInvocationKeywordArgs(reduced={single}, ctx=ctx),
        lambda: builder.GetCompletionsDict(),
        lambda: finder.Find(info=info, inst_names=False, ctx=ctx),
        lambda: finder._MaybeAddSingleName(info, "y", b":s\n:g", "", ctx),
        lambda: finder._IsFromFutureImportName(ibytes=b":F__future__ x"),
        lambda: finder.GetNamesForKinds(ord("F"), ord("s"), 300),
    ]
    bad = [
        (lambda: builder.Build({single}), TypeError),
        (lambda: builder.Build({single}, ctx, 1), TypeError),
        (lambda: builder.Build({single}, ctx=ctx, resolved=set()), TypeError),
        (lambda: builder.Build({single}, None, other=1), TypeError),
        (lambda: builder.Build([single], ctx), TypeError),
        (lambda: builder._AddAllNamesFromResolved({single}, 0, 5), TypeError),
        (lambda: builder._AddToCompletionNames([None], 5), TypeError),
        (lambda: builder._AddNamesFromInfoBytesDict(1, info, 0, 0, 0, ctx), TypeError),
        (lambda: builder._MaybeAddSingleName(*[None] * 8), TypeError),
        (lambda: builder._FindInvocationKeywordArgs([single], ctx), TypeError),
        (lambda: builder.GetCompletionsDict(x=1), TypeError),
        (lambda: cb.CCompletionsBuilder(), TypeError),
        (lambda: cb.CCompletionsBuilder(shop.engine, fully_scoped_dict=hostile.MyDict()),
         TypeError),
        (lambda: cb.CCompletionsBuilder(5), TypeError),
        (lambda: cb.CSingleScopeNameFinder(None), AttributeError),
        (lambda: cb._CIsDefinedSupport(shop.engine), TypeError),
        (lambda: finder.Find(None, False, ctx), AttributeError),
        (lambda: finder.Find(info, False, 5), TypeError),
        (lambda: finder._IsFromFutureImportName(5), TypeError),
        (lambda: finder.GetNamesForKind(-1000), IndexError),
        (lambda: finder.GetNamesForKinds(), TypeError),
    ]
    return good, bad


def test_methods_by_keyword_and_their_argument_errors(shop):
    good, bad = method_calls(shop)

    def run():
        for call in good:
            call()
        for call, error in bad:
            swallow(call, error)

    assert_no_growth(run)


# ---------------------------------------------------------------------------
# The is-defined scan, through the native probe

SCAN_OPTIONS = [
    {"include_names": 1},
    {"include_names": 1, "include_used": 1},
    {"include_names": 1, "local_only": 1},
    {"include_names": 1, "pyi_only": 1},
]

SCANS = [
    (path, scope, name, entries)
    for path, scope, name, entries, _ in fault_sweep.VERDICT_SCANS
] + [
    (fault_sweep.APP, "", "x", [":s", ":g"]),
    (fault_sweep.APP, "f", "x", [":g", ":G", ":s"]),
    (fault_sweep.APP, "", "os", [at(fault_sweep.APP_PYI, ":s"), at(fault_sweep.APP_PYI, ":ios")]),
    (fault_sweep.APP, "", "e", []),
]


def test_is_defined_scan(find_scene):
    support = cb._CIsDefinedSupport(find_scene.engine, find_scene.cache)
    ctx = find_scene.ctx()

    def scan(path, scope, name, entries, options):
        for_loc = find_scene.loc(path)
        info = CScopeInfo(CScopeInfoKey(for_loc, scope))
        fs = CFullyScopedName(for_loc, scope, name)
        return probe.is_defined_in_bytes(support, fs, ib(*entries), info, options, ctx)

    def one_scan():
        scan(*SCANS[0], SCAN_OPTIONS[1])

    scan_calls = calls_made(one_scan)

    def run():
        for args in SCANS:
            for options in SCAN_OPTIONS:
                scan(*args, options)
        # the error paths: a fault at every call of one scan, no info bytes
        for n in range(1, scan_calls + 1):
            assert run_with_fault(one_scan, n) is not None
        swallow(lambda: probe.is_defined_in_bytes(support, None, None, None, {}, ctx), TypeError)

    assert_no_growth(run)


# ---------------------------------------------------------------------------
# The published helpers, on their main and their error paths

MIXED = "aé€😀b".encode()


def helper_calls():
    loc_cache = Scene().cache
    ctx = CInferContext(None, isolated=1, isolation_reasons={"r": 1})
    node = pgeninspect.CNode("atom")
    kind_filter = CKindFilter(b":s", b":g")
    info = CScopeInfo(CScopeInfoKey("/p/m.py", ""), type_equivs={"a": b":s"})
    search = _fastaccess.CNonNestedSearch()
    logger = _fastaccess.CLogger(lambda *args: args)
    good = [
        lambda: cb.OrdAt("aé", 1), lambda: cb.OrdAt(b"ab", -1),
        lambda: cb.Utf8Concat2("a", "b"), lambda: cb.Utf8Concat3("a", b"b", None),
        lambda: cb.Utf8Concat4("a", "é", "c", "d"),
        lambda: cb.GetUtf8Ptr("é\x00x"), lambda: cb.GetUtf8Ptr(bytearray(b"ab")),
        lambda: cb.AdjustUtf8Pos(MIXED, 4, 1, len(MIXED)),
        lambda: cb.Ucs4CharAtUtf8Pos(MIXED, 3, len(MIXED)),
        lambda: cb.IsSpaceAtUtf8Pos(b" x", 0, 2), lambda: cb.IsDigitAtUtf8Pos(b"1", 0, 1),
        lambda: cb.IsAlnumAtUtf8Pos(MIXED, 1, len(MIXED)),
        lambda: cb.PtrFindByte(b"abc", 3, 99, 0), lambda: cb.BytesFindByte(b"abc", 98),
        lambda: cb.StrInStr(b"bc", b"abc"), lambda: cb.IsAlnum(97), lambda: cb.IsDigit(-3),
        lambda: cb.ULongLongValueForDoubleBits(2.5),
        lambda: cb.DoubleValueForULongLongBits(2**63), lambda: cb.DoubleValueForPyIntBits(-1),
        lambda: cb.GetNowTime(), lambda: cb.OutOfTime(0.0), lambda: cb.LocationsEqual(node, node),
        lambda: cb.IsDefKind(ord("f")), lambda: cb.GetInfoBytesKind(b":s"),
        lambda: cb.IsTopLevelModuleScope(""), lambda: cb.IsDefLineScope("f.<defline>"),
        lambda: cb.IsParentOfDefLineScope("f", "f.<defline>"),
        lambda: cb.NextNonNestedUtf8PtrIndex(b"(a, b), c", 0, 9),
        lambda: cb.FinishedWithNode(node), lambda: cb.FinishedWithNode(None),
        lambda: loc_cache.GetBuiltinLoc(), lambda: kind_filter.KindMatches(ord("s")),
        lambda: info.GetInfoBytes("a"), lambda: info.GetInfoBytes("zz", 1, True),
        lambda: ctx._CInferContext__Isolated("r"), lambda: ctx._CInferContext__Isolated(None),
        lambda: (search.InitWith(b"f(a, b), c", b",", 0, 10), search.FindNext(),
                 search.FindNext(), search.Clear()),
        lambda: search.InitWith("é, x", b",", 0, 4),
        lambda: logger.Log1("m", (1,)), lambda: logger.Log3("m"),
    ]
    bad = [
        (lambda: cb.OrdAt(b"ab", 5), IndexError), (lambda: cb.OrdAt(None, 0), TypeError),
        (lambda: cb.OrdAt("a"), TypeError), (lambda: cb.Utf8Concat2(1, 2), TypeError),
        (lambda: cb.GetUtf8Ptr(5), TypeError),
        (lambda: cb.AdjustUtf8Pos(None, 0, 0, 0), TypeError),
        (lambda: cb.BytesFindByte(b"", 97), ValueError),
        (lambda: cb.BytesFindByte(None, 97), TypeError),
        (lambda: cb.PtrFindByte(b"abc", 3, 99, 7), ValueError),
        (lambda: cb.StrInStr("a", "b"), TypeError),
        (lambda: cb.DoubleValueForULongLongBits(-1), OverflowError),
        (lambda: cb.OutOfTime("x"), TypeError), (lambda: cb.GetNowTime(x=1), TypeError),
        (lambda: cb.IsTopLevelModuleScope(None), TypeError),
        (lambda: cb.IsDefLineScope(None), AttributeError),
        (lambda: cb.IsParentOfDefLineScope(None, "x"), TypeError),
        (lambda: cb.GetInfoBytesKind(5), TypeError),
        (lambda: cb.FinishedWithNode(5), TypeError),
        (lambda: cb.IsDefKind(1000), OverflowError),
        (lambda: search.InitWith(b"abc", None, 0, 3), TypeError),
    ]
    return good, bad


def test_published_helpers():
    good, bad = helper_calls()

    def run():
        for call in good:
            call()
        for call, error in bad:
            swallow(call, error)
        # with a sibling call failing inside a helper
        assert run_with_fault(lambda: cb.Utf8Concat3("a", "b", "c"), 1, RuntimeError) is not None
        # the sibling keeps every node it is handed, for tests to read
        pgeninspect.ResetFinishedCalls()

    assert_no_growth(run, repeat=5)


# ---------------------------------------------------------------------------
# Saving and restoring object state


def picklable(value):
    try:
        pickle.dumps(value)
    except (TypeError, pickle.PicklingError):
        return False
    return True


def filled_objects():
    """Objects of the three classes after real work (a finder after Find, a
    builder after Build, an is-defined support), their state reduced to what
    pickles (engines, caches and filters taken out)."""
    scene = Scene()
    finder = cb.CSingleScopeNameFinder(scene.engine)
    fault_sweep.FindScene(scene).find(finder)
    shop = build_scenes.Shop()
    builder = cb.CCompletionsBuilder(shop.engine)
    builder.Build({shop.module_record(build_scenes.CART)}, None)
    objects = []
    for obj in (finder, builder, cb._CIsDefinedSupport(scene.engine, scene.cache)):
        state = tuple(v if picklable(v) else None for v in obj.__reduce__()[2])
        twin = copy.copy(obj)
        twin.__setstate__(state)
        objects.append(twin)
    return objects, scene


def test_pickling_and_copying():
    objects, scene = filled_objects()
    with_engine = cb.CSingleScopeNameFinder(scene.engine)
    restore = cb.__pyx_unpickle_CSingleScopeNameFinder

    def run():
        for obj in objects:
            copy.copy(obj)
            copy.deepcopy(obj)
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                pickle.loads(pickle.dumps(obj, protocol))
        # the error paths: an engine that does not pickle, a wrong checksum,
        # a state of the wrong length
        swallow(lambda: pickle.dumps(with_engine), TypeError)
        swallow(lambda: restore(cb.CSingleScopeNameFinder, 1, None), pickle.PickleError)
        swallow(lambda: objects[0].__setstate__((1, 2)), IndexError)

    assert_no_growth(run)


# ---------------------------------------------------------------------------
# Hostile input, every case but the largest ones


SMALL_INFO_BYTES = [case for case in hostile.INFO_BYTES if len(case[1]) < 1000]


def test_hostile_input():
    def run():
        for case in SMALL_INFO_BYTES:
            hostile.test_info_bytes_through_build(*case[1:])
            hostile.test_info_bytes_through_find(*case[1:])
        for case in hostile.TABLES:
            table = copy.copy(case[1])
            hostile.test_table_shapes_through_build(table, *case[2:])
            hostile.test_table_shapes_through_find(table, *case[2:])
        hostile.test_none_name()
        for case in hostile.MUTATIONS:
            hostile.test_table_changed_by_the_filtered_out_test_during_build(*case[1:])
            hostile.test_table_changed_by_the_property_test_during_build(*case[1:])
            hostile.test_table_changed_by_the_filtered_out_test_during_find(*case[1:])
        for case in hostile.SPOILS:
            hostile.test_per_kind_list_spoiled_while_find_runs(*case[1:])
        hostile.test_instance_table_changed_during_build()
        hostile.test_instance_table_changed_during_find()
        hostile.test_results_cleared_while_a_build_runs()
        hostile.test_results_cleared_while_find_runs()

    assert_no_growth(run)


# ---------------------------------------------------------------------------
# The re-entrancy fuzzer: a fixed set of its cases, with every kind of
# mid-call action, leaves nothing behind


def test_reentrancy_fuzz_cases():
    seeds = range(len(fuzz.CALLS) * 8)
    assert_no_growth(lambda: fuzz.run_cases(seeds), repeat=2)

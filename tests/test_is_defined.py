"""_CIsDefinedSupport: the table of info filters and the definition scan.

The scan is driven through `_isdefinedprobe`, which calls the class's direct
operations the way another engine module does, over real compound info bytes
walked by the sibling info-bytes iterator.
"""

import pytest

import _isdefinedprobe as probe
from roraruva import symbolinfo
from roraruva.completionsbuilder import _CIsDefinedSupport
from roraruva.inferenceiterators import InfoBytesIter
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey
from roraruva.symbolinfo import CFullyScopedName
from scene import at, calls_made, counters, ib, run_with_fault

SRC = "/proj/pkg/mod.py"
STUB = "/proj/pkg/mod.pyi"
OTHER_STUB = "/proj/pkg/other.pyi"
BUILTINS = "<builtins>/builtins.py"
BUILTINS_STUB = "<builtins>/builtins.pyi"

NAMES = {"include_names": 1}
ALL_OPTIONS = ("include_used", "local_only", "pyi_only", "include_names", "include_type_params")


def kind(char):
    return ord(char)


@pytest.fixture
def support(engine):
    return _CIsDefinedSupport(engine, engine._fLocCache)


@pytest.fixture
def ctx(scene):
    return scene.ctx()


@pytest.fixture
def loc(scene):
    """The canonical location object for a path."""
    return scene.loc


@pytest.fixture
def lookup(scene, support, ctx):
    """Runs the whole scan for `name` in `scope` of `path`; answers the path
    of the location found (or None), checking that it is the cache's own
    object."""

    def run(name, entries, options=NAMES, scope="", path=SRC):
        info = CScopeInfo(CScopeInfoKey(scene.loc(path), scope))
        answer = probe.is_defined_in_bytes(support, scene.fs(path, scope, name), ib(*entries),
                                           info, options, ctx)
        if answer is None:
            return None
        assert answer is scene.loc(answer)
        return answer

    return run


# ---------------------------------------------------------------------------
# The filter table


@pytest.mark.parametrize(
    "options, for_completions, index",
    [
        ({}, False, 0),
        ({"include_names": 1}, False, 1),
        ({"include_type_params": 1}, False, 2),
        ({"include_used": 1}, False, 4),
        ({"local_only": 1}, False, 8),
        ({}, True, 16),
        ({"include_names": 1}, True, 17),
        ({name: 1 for name in ALL_OPTIONS}, True, 31),
        ({"include_names": 7, "local_only": -1}, 3, 25),
    ],
)
@pytest.mark.parametrize("pyi_only", [0, 1])
def test_filter_index_sums_the_flags_and_ignores_pyi_only(
    support, options, for_completions, index, pyi_only
):
    options = dict(options, pyi_only=pyi_only)
    assert probe.filter_index(support, options, for_completions) == index
    assert probe.get_info_filter(support, options, for_completions) is (
        support._fInfoFilterList[index]
    )


KIND_CHARS = "gshpGNiFaAfmucIMLD="
NAMES_KINDS = set("shiFaA")
COMPLETION_KINDS = set("fumcL=")


def kinds_of_index(index):
    kinds = set()
    if index & 1:
        kinds |= NAMES_KINDS
    if index & 2:
        kinds |= {"p"}
    if index & 4:
        kinds |= {"g"}
    if index & 8:
        kinds |= {"G", "N"}
    if index & 16:
        kinds |= COMPLETION_KINDS
    return kinds


@pytest.mark.parametrize("index", range(32))
def test_each_table_entry_matches_the_kinds_of_its_flags(support, index):
    filters = support._fInfoFilterList
    assert type(filters) is list and len(filters) == 32
    entry = filters[index]
    assert type(entry) is symbolinfo.CKindFilter
    matched = {c for c in KIND_CHARS if entry.KindMatches(kind(c))}
    assert matched == kinds_of_index(index)


def test_every_instance_builds_its_own_filters(engine):
    one = _CIsDefinedSupport(engine, engine._fLocCache)
    two = _CIsDefinedSupport(engine, engine._fLocCache)
    assert one._fInfoFilterList is not two._fInfoFilterList
    assert all(a is not b for a, b in zip(one._fInfoFilterList, two._fInfoFilterList))


@pytest.fixture
def completion_prefixes():
    """The class's prefix list, restored after a test changes it in place."""
    prefixes = _CIsDefinedSupport._kCompletionPrefixes
    saved = list(prefixes)
    yield prefixes
    prefixes[:] = saved


def test_completion_prefixes_are_read_each_time_a_filter_is_built(
    engine, support, completion_prefixes
):
    assert support._kCompletionPrefixes is completion_prefixes
    completion_prefixes[:] = [symbolinfo.kClassPrefix]

    built = probe.build_info_filter(support, {}, True)
    assert {c for c in KIND_CHARS if built.KindMatches(kind(c))} == {"c"}
    # The table of an instance made now follows the changed list too.
    fresh = _CIsDefinedSupport(engine, engine._fLocCache)
    assert {c for c in KIND_CHARS if fresh._fInfoFilterList[17].KindMatches(kind(c))} == (
        NAMES_KINDS | {"c"}
    )
    # A filter without for_completions never reads the list.
    plain = probe.build_info_filter(support, {"include_used": 1}, 0)
    assert {c for c in KIND_CHARS if plain.KindMatches(kind(c))} == {"g"}


def test_completion_prefixes_that_are_not_iterable_fail_the_build(support, completion_prefixes):
    completion_prefixes[:] = [None]
    with pytest.raises(TypeError):
        probe.build_info_filter(support, {}, True)


# ---------------------------------------------------------------------------
# Construction


def test_constructor_stores_engine_and_cache(engine):
    support = _CIsDefinedSupport(loc_cache=engine._fLocCache, engine=engine)
    assert support._fEngine is engine
    assert support._fLocCache is engine._fLocCache


def test_constructor_accepts_none_for_both():
    support = _CIsDefinedSupport(None, None)
    assert support._fEngine is None and support._fLocCache is None
    assert len(support._fInfoFilterList) == 32


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((), {}, TypeError, r"^__init__\(\) takes exactly 2 positional arguments \(0 given\)$"),
        ((None,), {}, TypeError, r"^__init__\(\) takes exactly 2 positional arguments \(1 given\)$"),
        ((None, None, None), {}, TypeError,
         r"^__init__\(\) takes exactly 2 positional arguments \(3 given\)$"),
        ((None,), {"engine": None}, TypeError,
         r"^__init__\(\) got multiple values for keyword argument 'engine'$"),
        ((None, None), {"cache": None}, TypeError,
         r"^__init__\(\) got an unexpected keyword argument 'cache'$"),
        ((1, None), {}, TypeError, r"^Cannot convert int to .*CInferenceEngine$"),
        ((None, "cache"), {}, TypeError, r"^Cannot convert str to .*CLocationCache$"),
    ],
)
def test_constructor_argument_errors(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        _CIsDefinedSupport(*args, **kwargs)


def test_class_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Sub", (_CIsDefinedSupport,), {})


# ---------------------------------------------------------------------------
# Verdicts of the whole scan


@pytest.mark.parametrize(
    "name, scope, path, entries, options, expected",
    [
        # Bound in the source.
        ("x", "", SRC, [":s1"], NAMES, SRC),
        ("x", "", SRC, [":hint"], NAMES, SRC),
        ("T", "f", SRC, [":p"], {"include_type_params": 1}, SRC),
        ("T", "f", SRC, [":p"], NAMES, None),
        ("x", "", SRC, [at(STUB, ":s"), ":s"], NAMES, SRC),
        # Bound only in a stub, with nothing that keeps it there.
        ("VERSION", "", SRC, [at(STUB, ":hstr")], NAMES, SRC),
        ("f", "", SRC, [at(STUB, ":s"), at(STUB, ":ff(a)")], NAMES, SRC),
        # Imports in the stub stay in the stub unless re-exported as a name.
        ("Decimal", "", SRC, [at(STUB, ":s"), at(STUB, ":Fdecimal Decimal")], NAMES, STUB),
        ("os", "", SRC, [at(STUB, ":s"), at(STUB, ":ios")], NAMES, STUB),
        ("Path", "", SRC,
         [at(STUB, ":s"), at(STUB, ":Fpathlib Path"), at(STUB, ":apathlib.Path")], NAMES, SRC),
        # The first stub that binds the name is the one answered.
        ("os", "", SRC, [at(OTHER_STUB, ":s"), at(STUB, ":s"), at(STUB, ":ios")], NAMES,
         OTHER_STUB),
        # Arguments of a stub's function.
        ("a", "f", SRC, [at(STUB, ":s"), at(STUB, ":A")], NAMES, STUB),
        # Semi-private names stay in the stub at module level only.
        ("_x", "", SRC, [at(STUB, ":s1")], NAMES, STUB),
        ("_x", "C", SRC, [at(STUB, ":s1")], NAMES, SRC),
        ("__x", "", SRC, [at(STUB, ":s1")], NAMES, SRC),
        # The builtins' "function" and "ellipsis" exist only in their stub.
        ("function", "", BUILTINS, [at(BUILTINS_STUB, ":s")], NAMES, BUILTINS_STUB),
        ("ellipsis", "", BUILTINS, [at(BUILTINS_STUB, ":s")], NAMES, BUILTINS_STUB),
        ("len", "", BUILTINS, [at(BUILTINS_STUB, ":s")], NAMES, BUILTINS),
        ("function", "C", BUILTINS, [at(BUILTINS_STUB, ":s")], NAMES, BUILTINS),
        ("function", "", SRC, [at(STUB, ":s")], NAMES, SRC),
        # Bound in a stub that is itself the searched location.
        ("os", "", STUB, [":s", ":ios"], NAMES, STUB),
        # Uses count as bindings only when the filter lets them through.
        ("y", "", SRC, [":g"], {"include_used": 1}, SRC),
        ("y", "", SRC, [":g"], NAMES, None),
        ("y", "", SRC, [at(STUB, ":g"), at(STUB, ":ios")],
         {"include_used": 1, "include_names": 1}, STUB),
        # No binding-like entry at all.
        ("f", "", SRC, [":ff(a)", ":ios", ":A"], NAMES, None),
        ("x", "", SRC, [":ios"], {}, None),
        # local_only: a global or nonlocal declaration answers None wherever it is.
        ("x", "f", SRC, [":G", ":s"], {"local_only": 1, "include_names": 1}, None),
        ("x", "f", SRC, [":s", ":G"], {"local_only": 1, "include_names": 1}, None),
        ("x", "f", SRC, [":s", ":N"], {"local_only": 1, "include_names": 1}, None),
        ("x", "f", SRC, [":s", ":s"], {"local_only": 1, "include_names": 1}, SRC),
        ("x", "f", SRC, [":s", ":G"], NAMES, SRC),
        # pyi_only ignores bindings outside stubs.
        ("x", "", SRC, [":s"], {"pyi_only": 1, "include_names": 1}, None),
        ("x", "", SRC, [":s", at(STUB, ":s")], {"pyi_only": 1, "include_names": 1}, SRC),
        ("x", "", SRC, [":s", at(STUB, ":s"), at(STUB, ":ios")],
         {"pyi_only": 1, "include_names": 1}, STUB),
    ],
)
def test_scan_verdicts(lookup, name, scope, path, entries, options, expected):
    assert lookup(name, entries, options, scope=scope, path=path) == expected


def test_empty_info_bytes_answer_none_without_an_iterator(lookup):
    assert lookup("x", [""]) is None
    assert counters()["iters_opened"] == 0


def test_a_binding_in_the_source_ends_the_scan(lookup, siblings):
    one_entry = calls_made(lambda: lookup("x", [":s"]))
    siblings.reset()
    assert lookup("x", [":s", ":s", at(STUB, ":s"), ":ios"]) == SRC
    assert counters()["calls"] == one_entry
    assert counters()["iters_opened"] == counters()["iters_finished"] == 1


def test_the_scan_is_filtered_by_the_options(lookup):
    # Without include_names nothing of a plain binding gets through.
    assert lookup("x", [":s", ":hint", ":ios"], {}) is None
    assert counters()["iters_opened"] == counters()["iters_finished"] == 1


# ---------------------------------------------------------------------------
# Failures of the scan


def test_none_info_bytes_have_no_length(support, loc, ctx):
    info = CScopeInfo(CScopeInfoKey(loc(SRC), ""))
    fs = CFullyScopedName(loc(SRC), "", "x")
    with pytest.raises(TypeError, match=r"^object of type 'NoneType' has no len\(\)$"):
        probe.is_defined_in_bytes(support, fs, None, info, NAMES, ctx)


def test_missing_filter_table_is_not_subscriptable(loc, ctx):
    bare = _CIsDefinedSupport.__new__(_CIsDefinedSupport)
    info = CScopeInfo(CScopeInfoKey(loc(SRC), ""))
    fs = CFullyScopedName(loc(SRC), "", "x")
    with pytest.raises(TypeError, match=r"^'NoneType' object is not subscriptable$"):
        probe.is_defined_in_bytes(bare, fs, ib(":s"), info, NAMES, ctx)
    with pytest.raises(TypeError, match=r"^'NoneType' object is not subscriptable$"):
        probe.get_info_filter(bare, NAMES, False)


@pytest.mark.parametrize(
    "info_of, attribute",
    [
        (lambda loc: None, "key"),
        (lambda loc: CScopeInfo(None), "for_loc"),
    ],
)
def test_missing_scope_record_parts(support, loc, ctx, info_of, attribute):
    fs = CFullyScopedName(loc(SRC), "", "x")
    with pytest.raises(AttributeError, match=rf"^'NoneType' object has no attribute '{attribute}'$"):
        probe.is_defined_in_bytes(support, fs, ib(":s"), info_of(loc), NAMES, ctx)


def test_name_is_read_only_when_the_scan_runs_out(support, loc, ctx):
    info = CScopeInfo(CScopeInfoKey(loc(SRC), ""))
    # Answered early: the record's name is never needed.
    assert probe.is_defined_in_bytes(support, None, ib(":s"), info, NAMES, ctx) is loc(SRC)
    with pytest.raises(AttributeError, match=r"'name'"):
        probe.is_defined_in_bytes(support, None, ib(":G"), info, NAMES, ctx)
    with pytest.raises(TypeError, match=r"^Expected unicode, got bytes$"):
        fs = CFullyScopedName(loc(SRC), "", b"x")
        probe.is_defined_in_bytes(support, fs, ib(at(STUB, ":s")), info, NAMES, ctx)


FAULT_SCANS = [
    ("x", [":s"], NAMES),
    ("os", [at(STUB, ":s"), at(STUB, ":ios"), ":g"], {"include_used": 1, "include_names": 1}),
    ("x", [":s", ":G"], {"local_only": 1, "include_names": 1}),
    ("_x", [at(STUB, ":s"), at(STUB, ":A")], NAMES),
]


@pytest.mark.parametrize("name, entries, options", FAULT_SCANS)
def test_a_fault_anywhere_in_the_scan_propagates_and_finishes_the_iterator(
    lookup, name, entries, options
):
    answers = []

    def scan():
        answers.append(lookup(name, entries, options))

    total_calls = calls_made(scan)
    expected = answers.pop()
    assert total_calls > 0
    for n in range(1, total_calls + 1):
        fault = run_with_fault(scan, n, LookupError)
        assert "injected sibling fault" in str(fault), n
        c = counters()
        assert c["iters_opened"] == c["iters_finished"] <= 1, n
    assert answers == []
    assert run_with_fault(scan, total_calls + 1, LookupError) is None
    assert answers == [expected]


# ---------------------------------------------------------------------------
# One match at a time


@pytest.fixture
def match(engine, loc, support, ctx):
    """Positions an iterator on the single entry given and processes it;
    answers (path of the result or None, the loop data flags that are set)."""

    def run(entry, for_path=SRC, loop_data=None):
        for_loc = loc(for_path)
        it = InfoBytesIter(ib(entry), for_loc, "", engine, ctx)
        try:
            assert it.AdvanceToNext()
            result, data = probe.process_current_match(support, it, for_loc, loop_data or {})
        finally:
            it.Done()
        return result, {flag for flag, value in data.items() if value}

    return run


@pytest.mark.parametrize(
    "entry, for_path, loop_data, result, flags",
    [
        (":s", SRC, {}, SRC, {"set_seen"}),
        (":hint", SRC, {}, SRC, {"set_seen"}),
        (":g", SRC, {}, SRC, {"set_seen"}),
        (":p", SRC, {}, SRC, {"set_seen"}),
        (at(STUB, ":s"), SRC, {}, STUB, {"set_seen_in_pyi", "last_was_set_in_pyi"}),
        (":s", STUB, {}, STUB, {"set_seen"}),
        (":s", SRC, {"pyi_file_only": 1}, None, {"pyi_file_only"}),
        (at(STUB, ":s"), SRC, {"pyi_file_only": 1}, STUB,
         {"pyi_file_only", "set_seen_in_pyi", "last_was_set_in_pyi"}),
        (":G", SRC, {}, None, {"nonlocal_seen"}),
        (":N", SRC, {}, None, {"nonlocal_seen"}),
        (":ios", SRC, {}, None, {"import_seen"}),
        (":Fos path", SRC, {}, None, {"import_seen"}),
        (":aos.path", SRC, {}, None, {"import_as_seen"}),
        (":A", SRC, {}, None, {"arg_seen"}),
        (":ff(a)", SRC, {}, None, set()),
        ("=x", SRC, {}, None, set()),
        # Every match clears last_was_set_in_pyi; nothing else is cleared.
        (":G", SRC, {"last_was_set_in_pyi": 1, "set_seen_in_pyi": 1}, None,
         {"set_seen_in_pyi", "nonlocal_seen"}),
        (":s", SRC, {"last_was_set_in_pyi": 1}, SRC, {"set_seen"}),
    ],
)
def test_process_current_match(match, entry, for_path, loop_data, result, flags):
    assert match(entry, for_path, loop_data) == (result, flags)


def test_process_current_match_needs_a_location_cache(engine, loc, ctx):
    bare = _CIsDefinedSupport(engine, None)
    it = InfoBytesIter(b":s", loc(SRC), "", engine, ctx)
    try:
        assert it.AdvanceToNext()
        with pytest.raises(AttributeError, match=r"'IsPyiLocation'$"):
            probe.process_current_match(bare, it, loc(SRC), {})
        # Kinds that are not bindings never ask the cache.
        it2 = InfoBytesIter(b":G", loc(SRC), "", engine, ctx)
        assert it2.AdvanceToNext()
        assert probe.process_current_match(bare, it2, loc(SRC), {})[0] is None
        it2.Done()
    finally:
        it.Done()


# ---------------------------------------------------------------------------
# The final answer from the loop data


@pytest.mark.parametrize(
    "name, flags, expected",
    [
        ("x", {"set_seen", "set_seen_in_pyi", "import_seen"}, "for_loc"),
        ("x", set(), None),
        ("x", {"import_seen", "arg_seen"}, None),
        ("x", {"set_seen_in_pyi", "import_seen"}, "other"),
        ("x", {"set_seen_in_pyi", "import_seen", "import_as_seen"}, "for_loc"),
        ("x", {"set_seen_in_pyi", "import_as_seen", "arg_seen"}, "other"),
        ("_x", {"set_seen_in_pyi"}, "other"),
        ("x", {"set_seen_in_pyi", "nonlocal_seen", "last_was_set_in_pyi", "pyi_file_only"},
         "for_loc"),
    ],
)
def test_answer_from_loop_data(support, loc, name, flags, expected):
    key = CScopeInfoKey(loc(SRC), "")
    other = loc(STUB)
    answer = probe.from_complete_loop_data(support, name, key, other, dict.fromkeys(flags, 1))
    assert answer is {"for_loc": loc(SRC), "other": other, None: None}[expected]


@pytest.mark.parametrize(
    "flags, attribute",
    [({"set_seen"}, "for_loc"), ({"set_seen_in_pyi"}, "for_scope")],
)
def test_answer_from_loop_data_without_a_key(support, loc, flags, attribute):
    with pytest.raises(AttributeError, match=rf"'{attribute}'$"):
        probe.from_complete_loop_data(support, "x", None, loc(STUB), dict.fromkeys(flags, 1))


def test_answer_from_loop_data_for_builtins_needs_a_location_cache(engine, loc):
    bare = _CIsDefinedSupport(engine, None)
    key = CScopeInfoKey(loc(BUILTINS), "")
    with pytest.raises(AttributeError, match=r"'IsBuiltinLoc'$"):
        probe.from_complete_loop_data(bare, "function", key, loc(STUB), {"set_seen_in_pyi": 1})

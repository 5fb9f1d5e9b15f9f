"""CSingleScopeNameFinder: the names one scope defines and uses, end to end
over real compound info bytes, through its interpreter methods and its
direct operations (called through `_isdefinedprobe`), its redefinition rule
for interpreter-level subclasses, and its failures."""

import pytest

import _isdefinedprobe as probe
from roraruva.completionsbuilder import CSingleScopeNameFinder, _CIsDefinedSupport
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey
from scene import at, calls_made, counters, ib, run_with_fault

SRC = "/proj/pkg/mod.py"
STUB = "/proj/pkg/mod.pyi"


def k(char):
    """The code of a kind character."""
    return ord(char)


# A module scope with one name of every shape the finder tells apart.
MODULE_NAMES = {
    "os": ib(":s", ":ios"),
    "annotations": ib(":s", ":F__future__ annotations"),
    "x": ib(":s1", ":g"),
    "y": ib(":g"),
    "f": ib(":s", ":ff(a)"),
    "fake": ib(":s", ":F__future__x fake"),
    "T": ib(":p"),
    "g": ib(":G", ":s"),
    "hinted": ib(":hint"),
    "a.b": ib(":s"),
    "a[0]": ib(":s"),
    "__p": ib(":s"),
    "return": ib(":s", ":g"),
    "nothing": None,
    "hidden": ib(":s", ":g"),
}
# Bound only in the module's stub.
MODULE_STUB_NAMES = {"Decimal": ib(":s", ":Fdecimal Decimal")}

MODULE_DEFINED = {"os", "annotations", "x", "f", "fake", "T", "g", "hinted", "a.b", "a[0]", "__p"}
MODULE_USED = {"annotations", "x", "y"}
MODULE_KINDS = {
    "i": {"os"},
    "F": {"annotations", "Decimal", "fake"},
    "f": {"f"},
    "p": {"T"},
    "G": {"g"},
}
MODULE_SCANNED = MODULE_DEFINED | MODULE_USED | {"Decimal"}


@pytest.fixture
def ctx(scene):
    return scene.ctx()


@pytest.fixture
def finder(engine):
    return CSingleScopeNameFinder(engine)


@pytest.fixture
def scope_record(scene):
    """The engine's own scope record of `scope` at `path`, as the scanner
    gets it from the scope iterator."""

    def get(scope="", path=SRC):
        (info,) = scene.engine.ScopeInfoIter(scene.loc(path), scope, False, leaf_only=True)
        return info

    return get


@pytest.fixture
def module_record(scene, scope_record):
    """The record of a module scope holding `names` (by default the module of
    every shape, with its stub); the name "hidden" is filtered out by the
    record."""

    def make(names=None):
        stub_names = MODULE_STUB_NAMES if names is None else None
        scene.module(SRC, MODULE_NAMES if names is None else names, stub_names=stub_names,
                     filtered_out=("hidden",))
        return scope_record()

    return make


def kinds_of(finder):
    """The per-kind sets that exist, by kind character."""
    return {chr(code): names for code, names in enumerate(finder._fNamesForKind)
            if names is not None}


# ---------------------------------------------------------------------------
# Construction


def test_constructor_fills_every_field(engine):
    finder = CSingleScopeNameFinder(engine=engine)
    assert finder._fEngine is engine
    for names in (finder.fNamesUsed, finder.fDefinedNames, finder.fFromFutureNames,
                  finder._fNamesToSkip):
        assert type(names) is set and not names
    assert len({id(finder.fNamesUsed), id(finder.fDefinedNames), id(finder.fFromFutureNames),
                id(finder._fNamesToSkip)}) == 4
    assert finder._fNamesForKind == [None] * 256
    assert finder._fIncludeDotted is finder._fIncludeSubscripted is finder._fIncludePrivate is True
    support = finder._fIsDefinedSupport
    assert type(support) is _CIsDefinedSupport
    assert support._fEngine is engine and support._fLocCache is engine._fLocCache


def test_constructor_without_engine_fails_after_the_sets_are_made():
    finder = CSingleScopeNameFinder.__new__(CSingleScopeNameFinder)
    with pytest.raises(AttributeError, match=r"^'NoneType' object has no attribute '_fLocCache'$"):
        finder.__init__()
    assert finder.fNamesUsed == set() and finder._fNamesToSkip == set()
    assert len(finder._fNamesForKind) == 256 and finder._fIncludePrivate
    assert finder._fIsDefinedSupport is None


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((None, None), {}, TypeError,
         r"^__init__\(\) takes at most 1 positional argument \(2 given\)$"),
        ((), {"engin": None}, TypeError, r"^__init__\(\) got an unexpected keyword argument 'engin'$"),
        ((None,), {"engine": None}, TypeError,
         r"^__init__\(\) got multiple values for keyword argument 'engine'$"),
        ((1,), {}, TypeError, r"^Cannot convert int to .*CInferenceEngine$"),
    ],
)
def test_constructor_argument_errors(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        CSingleScopeNameFinder(*args, **kwargs)


# ---------------------------------------------------------------------------
# Find, end to end


def test_find_sorts_every_name_of_the_scope(form, finder, module_record, ctx):
    assert form.find(finder, module_record(), False, ctx) is None
    assert finder.fDefinedNames == MODULE_DEFINED
    assert finder.fNamesUsed == MODULE_USED
    assert finder.fFromFutureNames == {"annotations"}
    assert kinds_of(finder) == MODULE_KINDS
    for char, names in MODULE_KINDS.items():
        assert finder.GetNamesForKind(k(char)) is finder._fNamesForKind[k(char)]
    for char in "sgh":
        assert finder.GetNamesForKind(k(char)) is None


def test_find_skips_what_the_client_asks_to_skip(finder, module_record, ctx):
    probe.set_finder_options(finder, False, False, False)
    finder._fNamesToSkip.update({"x", "T"})
    finder.Find(module_record(), False, ctx)
    assert finder.fDefinedNames == MODULE_DEFINED - {"a.b", "a[0]", "__p", "x", "T"}
    assert finder.fNamesUsed == MODULE_USED - {"x"}
    assert "p" not in kinds_of(finder)


@pytest.mark.parametrize(
    "dotted, subscripted, private, left_out",
    [
        (False, True, True, {"a.b"}),
        (True, False, True, {"a[0]"}),
        (True, True, False, {"__p"}),
    ],
)
def test_each_name_option_alone(
    finder, module_record, ctx, dotted, subscripted, private, left_out
):
    probe.set_finder_options(finder, dotted, subscripted, private)
    finder.Find(module_record(), False, ctx)
    assert finder.fDefinedNames == MODULE_DEFINED - left_out


def test_find_without_a_table_does_nothing(form, finder, scene, module_record, ctx):
    assert form.find(finder, CScopeInfo(CScopeInfoKey(scene.loc(SRC), "")), False, ctx) is None
    # A module has no instance table.
    assert form.find(finder, module_record(), True, ctx) is None
    assert counters()["iters_opened"] == 0
    assert not finder.fDefinedNames and not finder.fNamesUsed


class Recorder(CSingleScopeNameFinder):
    """Records the scope every name is scanned in, then scans it."""

    def __init__(self, engine):
        super().__init__(engine)
        self.calls = []

    def _MaybeAddSingleName(self, info, name, compound_ibytes, scope, ctx):
        self.calls.append((name, scope))
        return super()._MaybeAddSingleName(info, name, compound_ibytes, scope, ctx)


@pytest.mark.parametrize(
    "scope, inst_names, scanned_scope, expected_defined",
    [
        ("C()", False, "C", {"cls_attr"}),
        ("C()", True, "C()", {"inst_attr"}),
        ("C", False, "C", {"cls_attr"}),
    ],
)
def test_find_picks_the_table_and_the_scope(
    engine, scene, scope_record, ctx, scope, inst_names, scanned_scope, expected_defined
):
    scene.cls(SRC, "C", {"cls_attr": ib(":s")}, inst_names={"inst_attr": ib(":s")})
    finder = Recorder(engine)
    finder.Find(scope_record(scope), inst_names, ctx)
    assert finder.calls == [(name, scanned_scope) for name in expected_defined]
    assert finder.fDefinedNames == expected_defined


def test_find_calls_accumulate(finder, scene, scope_record, ctx):
    scene.module(SRC, {"a": ib(":s"), "b": ib(":g")})
    scene.cls(SRC, "C", {"b": ib(":s"), "c": ib(":s", ":ios")})
    finder.Find(scope_record(""), False, ctx)
    finder.Find(scope_record("C"), False, ctx)
    assert finder.fDefinedNames == {"a", "b", "c"}
    assert finder.fNamesUsed == {"b"}
    assert kinds_of(finder) == {"i": {"c"}}


def test_per_kind_list_grows_when_it_is_short(finder, module_record, ctx):
    del finder._fNamesForKind[10:]
    finder.Find(module_record({"os": ib(":s", ":ios")}), False, ctx)
    assert len(finder._fNamesForKind) == k("i") + 1
    assert finder._fNamesForKind[k("i")] == {"os"}
    assert finder._fNamesForKind[10:k("i")] == [None] * (k("i") - 10)


def test_every_name_scan_finishes_its_iterator(finder, module_record, ctx):
    finder.Find(module_record(), False, ctx)
    counts = counters()
    assert counts["iters_opened"] == counts["iters_finished"] == len(MODULE_SCANNED)


# ---------------------------------------------------------------------------
# _MaybeAddSingleName and _IsFromFutureImportName on their own


@pytest.mark.parametrize(
    "entries, defined, used, future, kinds",
    [
        ([":g", ":g"], False, True, False, {}),
        ([":s", ":g"], True, True, False, {}),
        ([":F__future__ annotations"], False, True, True, {"F"}),
        ([":s", ":F__future__ annotations"], True, True, True, {"F"}),
        ([":s", ":F__future__x y"], True, False, False, {"F"}),
        ([at(STUB, ":s"), at(STUB, ":ios")], False, False, False, {"i"}),
        ([at(STUB, ":s"), at(STUB, ":Fm n"), at(STUB, ":am.n")], True, False, False, {"F", "a"}),
        ([":G", ":N", ":A", ":cC()", ":Ilist", ":Mm.py", ":Llist", ":Df.<defline>", "=x"],
         False, False, False, {"G", "N", "A", "c", "I", "M", "L", "D", "="}),
    ],
)
def test_single_name(form, finder, module_record, ctx, entries, defined, used, future, kinds):
    assert form.finder_single_name(finder, module_record(), "n", ib(*entries), "", ctx) is None
    assert ("n" in finder.fDefinedNames) is defined
    assert ("n" in finder.fNamesUsed) is used
    assert ("n" in finder.fFromFutureNames) is future
    assert kinds_of(finder) == {char: {"n"} for char in kinds}


def test_single_name_adds_the_name_as_a_string(form, finder, module_record, ctx):
    form.finder_single_name(finder, module_record(), "n", ib(":g"), "", ctx)
    (name,) = finder.fNamesUsed
    assert type(name) is str


@pytest.mark.parametrize(
    "ibytes, expected",
    [
        (b":F__future__ annotations", True),
        (b":F__future__ ", True),
        (b":F__future__", False),
        (b":F__future__x annotations", False),
        (b":Fos path", False),
        (b":s__future__ annotations", False),
        (b"F__future__ annotations", False),
        (b"", False),
    ],
)
def test_is_from_future_import_name(form, finder, ibytes, expected):
    assert form.is_from_future_import_name(finder, ibytes) is expected


# ---------------------------------------------------------------------------
# Subclasses that redefine the operations


class FindRedefined(CSingleScopeNameFinder):
    def Find(self, info, inst_names, ctx):
        self.__dict__.setdefault("seen", []).append(inst_names)
        return "redefined"


def test_direct_find_reaches_the_redefinition(engine, module_record, ctx):
    finder = FindRedefined(engine)
    assert probe.finder_find(finder, module_record(), 7, ctx) == "redefined"
    assert finder.seen == [7]
    assert not finder.fDefinedNames


@pytest.mark.parametrize(
    "call",
    [
        lambda finder, info, ctx: CSingleScopeNameFinder.Find(finder, info, False, ctx),
        lambda finder, info, ctx: probe.finder_find(finder, info, False, ctx, 1),
    ],
    ids=["interpreter form", "direct with skip_dispatch"],
)
def test_find_without_dispatch_runs_the_own_operation(engine, module_record, ctx, call):
    finder = FindRedefined(engine)
    assert call(finder, module_record(), ctx) is None
    assert "seen" not in finder.__dict__
    assert finder.fDefinedNames == MODULE_DEFINED


def test_redefined_single_name_is_reached_from_find_and_may_call_up(engine, module_record, ctx):
    finder = Recorder(engine)
    finder.Find(module_record(), False, ctx)
    # The calls up ran the own operation once per name, not the redefinition again.
    assert sorted(name for name, _ in finder.calls) == sorted(MODULE_SCANNED)
    assert finder.fDefinedNames == MODULE_DEFINED


class EverythingFuture(CSingleScopeNameFinder):
    def _IsFromFutureImportName(self, ibytes):
        self.__dict__.setdefault("asked", []).append(ibytes)
        return 1


def test_redefined_future_test_is_reached_from_the_scan(engine, module_record, ctx):
    finder = EverythingFuture(engine)
    finder.Find(module_record(), False, ctx)
    assert finder.fFromFutureNames == MODULE_KINDS["F"]
    # Entries reach it without their location marker.
    assert sorted(finder.asked) == sorted(
        [b":F__future__ annotations", b":Fdecimal Decimal", b":F__future__x fake"]
    )
    assert probe.finder_is_from_future_import_name(finder, b":s") == 1
    assert probe.finder_is_from_future_import_name(finder, b":s", 1) == 0
    assert CSingleScopeNameFinder._IsFromFutureImportName(finder, b":s") is False


def test_redefinition_on_an_instance_alone_is_not_dispatched(engine, module_record, ctx):
    sub = Recorder(engine)
    sub._IsFromFutureImportName = lambda ibytes: True
    sub.Find(module_record(), False, ctx)
    assert sub.fFromFutureNames == {"annotations"}


# ---------------------------------------------------------------------------
# Failures inside the scan


class FailsOnSecondName(CSingleScopeNameFinder):
    def _IsFromFutureImportName(self, ibytes):
        raise ValueError("no future here")


def test_exception_in_the_scan_finishes_the_iterator_and_keeps_earlier_names(
    engine, module_record, ctx
):
    finder = FailsOnSecondName(engine)
    info = module_record({"a": ib(":s", ":g"), "b": ib(":s", ":Fm b"), "c": ib(":g")})
    with pytest.raises(ValueError, match="^no future here$"):
        finder.Find(info, False, ctx)
    assert finder.fNamesUsed == {"a"} and finder.fDefinedNames == {"a"}
    assert kinds_of(finder) == {}
    assert counters()["iters_opened"] == counters()["iters_finished"] == 2


class FalsyRaises:
    def __bool__(self):
        raise ArithmeticError("no truth")


def test_untruthful_redefined_answer_propagates(engine, module_record, ctx):
    class Untruthful(CSingleScopeNameFinder):
        def _IsFromFutureImportName(self, ibytes):
            return FalsyRaises()

    finder = Untruthful(engine)
    with pytest.raises(ArithmeticError, match="^no truth$"):
        finder._MaybeAddSingleName(module_record(), "n", ib(":Fm n"), "", ctx)
    assert counters()["iters_opened"] == counters()["iters_finished"] == 1


def test_a_fault_anywhere_in_find_propagates_and_finishes_every_iterator(
    finder, module_record, ctx
):
    info = module_record({"os": ib(":s", ":ios"), "annotations": ib(":F__future__ annotations"),
                          "y": ib(":g"), "Decimal": at(STUB, ":s", ":Fdecimal Decimal")})
    total_calls = calls_made(lambda: finder.Find(info, False, ctx))
    full = (set(finder.fDefinedNames), set(finder.fNamesUsed), kinds_of(finder))
    assert total_calls > 0
    for n in range(1, total_calls + 1):
        fresh = CSingleScopeNameFinder(finder._fEngine)
        fault = run_with_fault(lambda: fresh.Find(info, False, ctx), n, LookupError)
        assert "injected sibling fault" in str(fault), n
        c = counters()
        assert c["iters_opened"] == c["iters_finished"], n
        # What was added before the fault stays, and nothing else appears.
        assert fresh.fDefinedNames <= full[0] and fresh.fNamesUsed <= full[1], n
        for char, names in kinds_of(fresh).items():
            assert names <= full[2][char], n


def test_dictionary_changed_during_find(engine, module_record, ctx):
    class Grows(CSingleScopeNameFinder):
        def _MaybeAddSingleName(self, info, name, compound_ibytes, scope, ctx):
            info.type_equivs["added_" + name] = compound_ibytes

    info = module_record({"a": ib(":s"), "b": ib(":s")})
    with pytest.raises(RuntimeError, match="^dictionary changed size during iteration$"):
        Grows(engine).Find(info, False, ctx)


# ---------------------------------------------------------------------------
# Argument errors and missing parts


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda f, i, c: f.Find(i), TypeError,
         r"^Find\(\) takes exactly 3 positional arguments \(1 given\)$"),
        (lambda f, i, c: f.Find(1, False, c), TypeError,
         r"^Argument 'info' has incorrect type \(expected .*CScopeInfo, got int\)$"),
        (lambda f, i, c: f.Find(None, False, c), AttributeError,
         r"^'NoneType' object has no attribute 'type_equivs'$"),
        (lambda f, i, c: f.Find(None, 1, c), AttributeError,
         r"^'NoneType' object has no attribute 'inst_type_equivs'$"),
        (lambda f, i, c: f.Find(CScopeInfo(None, type_equivs={}), False, c), AttributeError,
         r"^'NoneType' object has no attribute 'for_scope'$"),
        (lambda f, i, c: f.Find(i, False, 5), TypeError, r"^Cannot convert int to .*CInferContext$"),
        (lambda f, i, c: f._MaybeAddSingleName(i, "n", b":s", ""), TypeError,
         r"^_MaybeAddSingleName\(\) takes exactly 5 positional arguments \(4 given\)$"),
        (lambda f, i, c: f._MaybeAddSingleName(i, "n", b":s", "", 5), TypeError,
         r"^Argument 'ctx' has incorrect type \(expected .*CInferContext, got int\)$"),
        (lambda f, i, c: f._MaybeAddSingleName("i", "n", b":s", "", c), TypeError,
         r"^Argument 'info' has incorrect type \(expected .*CScopeInfo, got str\)$"),
        (lambda f, i, c: f._MaybeAddSingleName(None, "n", b":s", "", c), AttributeError,
         r"^'NoneType' object has no attribute 'key'$"),
        (lambda f, i, c: f._MaybeAddSingleName(CScopeInfo(None), "n", b":s", "", c),
         AttributeError, r"^'NoneType' object has no attribute 'for_loc'$"),
        (lambda f, i, c: f._IsFromFutureImportName("x"), TypeError,
         r"^Argument 'ibytes' has incorrect type \(expected bytes, got str\)$"),
        (lambda f, i, c: f._IsFromFutureImportName(bytearray(b"x")), TypeError,
         r"^Argument 'ibytes' has incorrect type \(expected bytes, got bytearray\)$"),
        (lambda f, i, c: f._IsFromFutureImportName(None), AttributeError,
         r"^'NoneType' object has no attribute 'startswith'$"),
        (lambda f, i, c: f.GetNamesForKind(), TypeError,
         r"^GetNamesForKind\(\) takes exactly 1 positional argument \(0 given\)$"),
        (lambda f, i, c: f.GetNamesForKind("x"), TypeError, r"'<' not supported"),
        (lambda f, i, c: f.GetNamesForKind(-257), IndexError, r"^list index out of range$"),
        (lambda f, i, c: f.GetNamesForKinds(), TypeError,
         r"^GetNamesForKinds\(\) takes at least 1 positional argument \(0 given\)$"),
        (lambda f, i, c: f.GetNamesForKinds(1, kind=2), TypeError,
         r"^GetNamesForKinds\(\) got multiple values for keyword argument 'kind'$"),
        (lambda f, i, c: f.GetNamesForKinds(1, other=2), TypeError,
         r"^GetNamesForKinds\(\) got an unexpected keyword argument 'other'$"),
        (lambda f, i, c: f.GetNamesForKinds(1, **{"": 2}), TypeError,
         r"^GetNamesForKinds\(\) got an unexpected keyword argument ''$"),
    ],
)
def test_argument_errors(finder, module_record, ctx, call, error, message):
    with pytest.raises(error, match=message):
        call(finder, module_record(), ctx)


def test_context_is_checked_only_when_passed_on(finder, module_record):
    assert finder.Find(module_record({}), False, 5) is None
    assert finder.Find(module_record({"return": ib(":s"), "hidden": ib(":s")}), False, 5) is None


def test_name_must_be_a_string_for_the_verdict(finder, module_record, ctx):
    with pytest.raises(TypeError, match=r"^Expected unicode, got bytes$"):
        finder._MaybeAddSingleName(module_record(), b"n", ib(":g", ":s"), "", ctx)
    # The scan itself ran to the end and was finished before the check.
    assert finder.fNamesUsed == {"n"}
    assert counters()["iters_opened"] == counters()["iters_finished"] == 1


class Reinitialising(str):
    """A name whose first comparison with an equal entry of a set runs
    `finder.__init__` again, which replaces (and frees) the finder's sets,
    and then answers "not equal"."""

    __hash__ = str.__hash__

    def __eq__(self, other):
        finder, self.finder = getattr(self, "finder", None), None
        if finder is None:
            return str.__eq__(self, other)
        finder.__init__(finder._fEngine)
        return False


@pytest.mark.parametrize(
    "fill, scan",
    [
        # adding a use to fNamesUsed, which already holds the name
        (lambda finder: finder.fNamesUsed.add("nnnn"),
         lambda finder, info, name, ctx: finder._MaybeAddSingleName(info, name, ib(":g"), "", ctx)),
        # Find's test against _fNamesToSkip, which holds the name
        (lambda finder: finder._fNamesToSkip.add("nnnn"),
         lambda finder, info, name, ctx: finder.Find(
             CScopeInfo(info.key, type_equivs={name: ib(":s")}), False, ctx)),
    ],
    ids=["used-set", "names-to-skip"],
)
def test_sets_replaced_while_a_name_is_compared(finder, scene, ctx, fill, scan):
    fill(finder)
    name = Reinitialising("nnnn")
    name.finder = finder
    info = CScopeInfo(CScopeInfoKey(scene.loc(SRC), ""))
    # The scan goes on with the sets it started with; the name then fails
    # the verdict, which wants exactly a str.
    with pytest.raises(TypeError, match=r"^Expected unicode, got Reinitialising$"):
        scan(finder, info, name, ctx)
    assert name.finder is None
    for names in (finder.fNamesUsed, finder.fDefinedNames, finder.fFromFutureNames,
                  finder._fNamesToSkip):
        assert names == set()
    assert kinds_of(finder) == {}
    assert counters()["iters_opened"] == counters()["iters_finished"] == 1


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda f, i, c: f.Find(i, False, c), TypeError, r"^'NoneType' object is not iterable$"),
        (lambda f, i, c: f._MaybeAddSingleName(i, "n", ib(":g"), "", c), AttributeError,
         r"^'NoneType' object has no attribute 'add'$"),
        (lambda f, i, c: f._MaybeAddSingleName(i, "n", ib(":s"), "", c), AttributeError,
         r"^'NoneType' object has no attribute '_IsDefinedProcessCurrentMatch'$"),
        (lambda f, i, c: f._MaybeAddSingleName(i, "n", ib(":ff()"), "", c), AttributeError,
         r"^'NoneType' object has no attribute '_IsDefinedProcessCurrentMatch'$"),
        (lambda f, i, c: f.GetNamesForKind(1), TypeError,
         r"^object of type 'NoneType' has no len\(\)$"),
    ],
)
def test_unconstructed_finder(module_record, ctx, call, error, message):
    bare = CSingleScopeNameFinder.__new__(CSingleScopeNameFinder)
    with pytest.raises(error, match=message):
        call(bare, module_record(), ctx)
    assert counters()["iters_opened"] == counters()["iters_finished"]


# ---------------------------------------------------------------------------
# Per-kind sets


@pytest.fixture
def kinds_finder(finder, module_record, ctx):
    names = {"os": ib(":s", ":ios"), "f": ib(":s", ":ff()"), "g": ib(":s", ":ff()")}
    finder.Find(module_record(names), False, ctx)
    return finder


@pytest.mark.parametrize("code", [300, 256, k("c"), k("s"), -1])
def test_get_names_for_kind_without_names(kinds_finder, code):
    assert kinds_finder.GetNamesForKind(code) is None


def test_get_names_for_kind_counts_negative_codes_from_the_end(kinds_finder):
    assert kinds_finder.GetNamesForKind(k("i") - 256) is kinds_finder.GetNamesForKind(k("i"))
    assert kinds_finder.GetNamesForKind(kind=k("f")) == {"f", "g"}


@pytest.mark.parametrize(
    "codes, stored",
    [
        ((k("c"),), None),
        ((k("c"), k("A"), 999), None),
        ((k("i"),), "i"),
        ((k("c"), k("i")), "i"),
        ((k("i"), k("c"), 999), "i"),
    ],
)
def test_get_names_for_kinds_hands_out_a_stored_set_when_one_kind_has_names(
    kinds_finder, codes, stored
):
    result = kinds_finder.GetNamesForKinds(*codes)
    assert result is (None if stored is None else kinds_finder.GetNamesForKind(k(stored)))


@pytest.mark.parametrize(
    "codes", [(k("i"), k("f")), (k("f"), k("c"), k("i")), (k("f"), k("i"), k("f"))]
)
def test_get_names_for_kinds_combines_into_a_new_set(kinds_finder, codes):
    before = {char: set(names) for char, names in kinds_of(kinds_finder).items()}
    result = kinds_finder.GetNamesForKinds(*codes)
    assert result == {"os", "f", "g"}
    assert all(result is not names for names in kinds_of(kinds_finder).values())
    assert kinds_of(kinds_finder) == before


def test_get_names_for_kinds_goes_through_the_instance(engine):
    class Fixed(CSingleScopeNameFinder):
        def GetNamesForKind(self, kind):
            return {kind}

    assert Fixed(engine).GetNamesForKinds(1, 2, 3) == {1, 2, 3}
    assert Fixed(engine).GetNamesForKinds(kind=4) == {4}


def test_method_docstrings():
    assert CSingleScopeNameFinder.GetNamesForKind.__doc__ == (
        " Returns set of names for kind or None if there aren't any names")
    assert CSingleScopeNameFinder._IsFromFutureImportName.__doc__ == (
        " Returns whether name is defined via from __future__ import name")

"""Filing admitted names into the builder's result dictionaries, and the domain
words that classify what a name refers to."""

import types

import pytest

from roraruva import symbolinfo as si
from roraruva.completionsbuilder import CCompletionsBuilder
from roraruva.inferenceengine import CInferenceEngine
from roraruva.inferencespecialcases import CSpecialCasedTypesSupport
from roraruva.symbolinfo import CFullyScopedName, CSingleResolvedInfo

BUILTINS = "<builtins>/builtins.py"
BUILTINS_PYI = "<builtins>/builtins.pyi"


@pytest.fixture
def eng():
    return CInferenceEngine()


@pytest.fixture
def dicts():
    return {"fully_scoped_dict": {}, "resolved_dict": {}, "incomplete_dict": {}}


@pytest.fixture
def builder(eng, dicts):
    return CCompletionsBuilder(eng, **dicts)


def fs(name, scope=""):
    return CFullyScopedName("/p/m.py", scope, name)


def record(eng, path, entry, scope=""):
    """A resolved record as the engine makes it from one info-bytes entry."""
    kind = entry[1] if entry.startswith(":") else "="
    return CSingleResolvedInfo(eng._fLocCache.GetLocation(path), ord(kind), entry.encode(), scope)


# ---------------------------------------------------------------------------
# _AddFullyScopedToDicts


class TestCompletionsDict:
    @pytest.mark.parametrize("calls, expected", [
        ([{"function"}], {"function"}),
        ([{"function"}, {"function", "imported"}], {"function", "imported"}),
        ([{"class", "attrib"}, {"attrib", "inherited"}, {"module"}],
         {"class", "attrib", "inherited", "module"}),
        # an empty first record is replaced, not merged
        ([set(), {"class"}], {"class"}),
        ([{"function"}, set()], {"function"}),
        ([set()], set()),
    ])
    def test_domains_are_the_union_without_repeats(self, builder, calls, expected):
        for domains in calls:
            builder._AddFullyScopedToDicts(fs("x"), domains, None, None)
        value = builder.GetCompletionsDict()["x"]
        assert type(value) is tuple
        assert sorted(value) == sorted(expected)

    def test_first_record_keeps_its_iteration_order(self, builder):
        builder._AddFullyScopedToDicts(fs("x"), ["b", "a", "b"], None, None)
        assert builder.GetCompletionsDict()["x"] == ("b", "a", "b")

    def test_name_is_taken_as_str(self, builder):
        builder._AddFullyScopedToDicts(types.SimpleNamespace(name=b"bytes_name"), ["f"], None, None)
        assert list(builder.GetCompletionsDict()) == ["bytes_name"]

    def test_a_value_that_is_not_a_tuple_fails_to_merge(self, builder):
        # the caller can reach the dictionary and put anything there
        builder.GetCompletionsDict()["x"] = ["class"]
        with pytest.raises(TypeError, match="can only concatenate list"):
            builder._AddFullyScopedToDicts(fs("x"), {"f"}, None, None)

    def test_without_a_completions_dict(self):
        bare = CCompletionsBuilder.__new__(CCompletionsBuilder)
        with pytest.raises(AttributeError) as err:
            bare._AddFullyScopedToDicts(fs("x"), {"f"}, None, None)
        assert str(err.value) == "'NoneType' object has no attribute 'get'"

    @pytest.mark.parametrize("fully_scoped, domains, exc, message", [
        (None, set(), AttributeError, "'NoneType' object has no attribute 'name'"),
        (fs("x"), None, TypeError, "'NoneType' object is not iterable"),
    ])
    def test_errors(self, builder, fully_scoped, domains, exc, message):
        with pytest.raises(exc) as err:
            builder._AddFullyScopedToDicts(fully_scoped, domains, None, None)
        assert str(err.value) == message


class TestCallerDicts:
    def test_fully_scoped_dict_keeps_the_first_record(self, builder, dicts):
        first, second = fs("x", "A"), fs("x", "B")
        builder._AddFullyScopedToDicts(first, {"f"}, None, None)
        builder._AddFullyScopedToDicts(second, {"g"}, None, None)
        assert dicts["fully_scoped_dict"]["x"] is first

    def test_resolved_sets_are_shared_and_merged(self, builder, dicts):
        first, second = {1, 2}, {2, 3}
        builder._AddFullyScopedToDicts(fs("x"), set(), first, None)
        builder._AddFullyScopedToDicts(fs("x"), set(), None, None)
        builder._AddFullyScopedToDicts(fs("x"), set(), second, None)
        stored = dicts["resolved_dict"]["x"]
        assert stored is first and first == {1, 2, 3}
        assert second == {2, 3}

    def test_no_resolved_set_writes_nothing(self, builder, dicts):
        builder._AddFullyScopedToDicts(fs("x"), set(), None, None)
        assert dicts["resolved_dict"] == {}

    def test_incomplete_reason_keeps_the_latest_given(self, builder, dicts):
        for reason in ("timeout", None, "depth", None):
            builder._AddFullyScopedToDicts(fs("x"), set(), None, reason)
        assert dicts["incomplete_dict"] == {"x": "depth"}
        builder._AddFullyScopedToDicts(fs("y"), set(), None, None)
        assert "y" not in dicts["incomplete_dict"]

    def test_without_caller_dicts_only_completions_are_filed(self, eng):
        b = CCompletionsBuilder(eng)
        b._AddFullyScopedToDicts(fs("x"), {"f"}, {1}, "timeout")
        assert b.GetCompletionsDict() == {"x": ("f",)}

    def test_entries_before_an_error_stay(self, builder, dicts):
        dicts["resolved_dict"]["x"] = ["not", "a", "set"]
        with pytest.raises(AttributeError, match="update"):
            builder._AddFullyScopedToDicts(fs("x"), {"f"}, {1}, "timeout")
        assert builder.GetCompletionsDict() == {"x": ("f",)}
        assert "x" in dicts["fully_scoped_dict"]
        assert dicts["incomplete_dict"] == {}


# ---------------------------------------------------------------------------
# _AddToDomainsFromSingleNameResolved


@pytest.mark.parametrize("path, entry, scope, expected", [
    ("/p/m.py", ":mrun(self)", "C", {"method"}),
    ("/p/m.py", ":urun(self)", "C", {"method"}),
    ("/p/m.py", ":frun()", "", {"function"}),
    ("/p/m.py", ":cStr(object)", "", {"class"}),
    ("/p/m.py", ":Ilist", "", {"instance"}),
    ("/usr/lib/os.py", ":M/usr/lib/os.py", "", {"module"}),
    ("/usr/lib/json/__init__.py", ":M/usr/lib/json/__init__.py", "", {"module", "package"}),
    ("/usr/lib/json/__init__.pyi", ":M/usr/lib/json/__init__.pyi", "", {"module", "package"}),
    ("/usr/lib/json/init.py", ":M/usr/lib/json/init.py", "", {"module"}),
    # classes and instances of the builtins get the type's word
    (BUILTINS, ":Ilist", "", {"instance", "list"}),
    (BUILTINS, ":Ilist[int]", "", {"instance", "list"}),
    (BUILTINS_PYI, ":Idict", "", {"instance", "dict"}),
    (BUILTINS, ":cstr(object)", "", {"class", "string"}),
    (BUILTINS, ":cunicode(object)", "", {"class", "string"}),
    (BUILTINS, ":IValueError", "", {"instance", "exception"}),
    (BUILTINS, ":cexception(object)", "", {"class", "exception"}),
    (BUILTINS, ":cframe(object)", "", {"class", "frame"}),
    (BUILTINS, ":Ibool", "", {"instance", "bool"}),
    (BUILTINS, ":Ibytes", "", {"instance"}),
    (BUILTINS, ":fabs(x)", "", {"function"}),
    # other kinds add nothing
    ("/p/m.py", ":s1", "", set()),
    ("/p/m.py", ":Llist [1]", "", set()),
    ("/p/m.py", "=x", "", set()),
])
def test_domain_words_of_a_record(eng, builder, path, entry, scope, expected):
    domains = set()
    builder._AddToDomainsFromSingleNameResolved(domains, {record(eng, path, entry, scope)})
    assert domains == expected


def test_words_of_several_records_accumulate(eng, builder):
    domains = {"imported"}
    resolved = [record(eng, "/p/m.py", ":frun()"), record(eng, BUILTINS, ":Iint")]
    builder._AddToDomainsFromSingleNameResolved(domains, resolved)
    assert domains == {"imported", "function", "instance", "int"}


def yields_a_function(cls):
    """A subclass of `cls` (set or frozenset) whose iteration yields a function
    record for each record it stores."""
    def __iter__(self):
        return iter([record(CInferenceEngine(), "/p/m.py", ":frun()")] * len(self))
    return type("Yields" + cls.__name__.capitalize(), (cls,), {"__iter__": __iter__})


# `resolved` is walked in its iteration order: only an exact set or frozenset
# is read straight from its table.
@pytest.mark.parametrize("kind, expected", [
    (set, {"class"}),
    (frozenset, {"class"}),
    (type("PlainSubclass", (set,), {}), {"class"}),
    (yields_a_function(set), {"function"}),
    (yields_a_function(frozenset), {"function"}),
], ids=["set", "frozenset", "set subclass", "set subclass with __iter__",
        "frozenset subclass with __iter__"])
def test_resolved_sets_are_walked_by_their_iteration(eng, builder, kind, expected):
    domains = set()
    builder._AddToDomainsFromSingleNameResolved(domains, kind([record(eng, "/p/m.py", ":cC()")]))
    assert domains == expected


class Rec:
    """A duck-typed resolved record whose location must not be read."""

    def __init__(self, kind, class_name=None):
        self.kind, self._class_name = kind, class_name

    @property
    def loc(self):
        raise AssertionError("location read")

    def GetClassNameOfInstance(self):
        return self._class_name

    GetDefinedScopeName = GetClassNameOfInstance


@pytest.mark.parametrize("rec, expected", [
    (Rec(si.kSetKind, "list"), set()),
    (Rec(si.kImportKind, "list"), set()),
    (Rec(2 ** 70, "list"), set()),
    (Rec(True, "list"), set()),
    # no class name: no builtin check
    (Rec(si.kInstanceKind), {"instance"}),
    (Rec(si.kClassKind), {"class"}),
])
def test_location_read_only_for_named_classes(builder, rec, expected):
    domains = set()
    builder._AddToDomainsFromSingleNameResolved(domains, [rec])
    assert domains == expected


def test_domains_may_be_any_object_with_add(eng, builder):
    class Words(list):
        add = list.append

    words = Words()
    builder._AddToDomainsFromSingleNameResolved(words, [record(eng, "/p/m.py", ":frun()")])
    assert words == ["function"]


@pytest.mark.parametrize("domains, resolved, exc, message", [
    (set(), None, TypeError, "'NoneType' object is not iterable"),
    (None, [Rec(si.kFunctionKind)], AttributeError, "'NoneType' object has no attribute 'add'"),
    (set(), [None], AttributeError, "'NoneType' object has no attribute 'kind'"),
    (set(), [Rec("f")], TypeError, "'str' object cannot be interpreted as an integer"),
])
def test_errors(builder, domains, resolved, exc, message):
    with pytest.raises(exc) as err:
        builder._AddToDomainsFromSingleNameResolved(domains, resolved)
    assert str(err.value) == message


def test_words_added_before_an_error_stay(eng, builder):
    domains = set()
    with pytest.raises(AttributeError):
        builder._AddToDomainsFromSingleNameResolved(
            domains, [record(eng, "/p/m.py", ":frun()"), None])
    assert domains == {"function"}


def test_builtin_check_needs_an_engine(eng):
    bare = CCompletionsBuilder.__new__(CCompletionsBuilder)
    domains = set()
    with pytest.raises(AttributeError) as err:
        bare._AddToDomainsFromSingleNameResolved(domains, [record(eng, BUILTINS, ":Ilist")])
    assert str(err.value) == "'NoneType' object has no attribute '_fLocCache'"
    assert domains == {"instance"}


# ---------------------------------------------------------------------------
# A sibling files names through the builder's table of direct operations


class TestSpecialCasedCompletions:
    @pytest.fixture
    def scene(self, eng, dicts):
        support = CSpecialCasedTypesSupport(eng)
        eng._fSpecialCasedTypesSupport = support
        special = record(eng, "/p/m.py", ":s{}")
        support.AddEntry(special, fs("keys", "dict()"), ("method", "special"))
        return types.SimpleNamespace(support=support, special=special,
                                     builder=CCompletionsBuilder(eng, **dicts))

    def test_through_build(self, scene, dicts):
        scene.builder.Build({scene.special}, None)
        assert sorted(scene.builder.GetCompletionsDict()["keys"]) == ["method", "special"]
        assert dicts["fully_scoped_dict"]["keys"] == fs("keys", "dict()")
        assert dicts["resolved_dict"] == {} and dicts["incomplete_dict"] == {}

    def test_direct_call(self, scene, eng):
        scene.support.AddCompletions({scene.special}, scene.builder, eng.NewContext())
        assert list(scene.builder.GetCompletionsDict()) == ["keys"]

    def test_records_without_entries_add_nothing(self, scene, eng):
        scene.builder.Build({record(eng, "/p/m.py", ":s2")}, None)
        assert scene.builder.GetCompletionsDict() == {}

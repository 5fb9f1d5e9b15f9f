"""Filing admitted names into the builder's result dictionaries, and the domain
words that classify what a name refers to."""

import types

import pytest

from roraruva import symbolinfo as si
from roraruva.completionsbuilder import CCompletionsBuilder
from roraruva.inferenceengine import CInferenceEngine
from roraruva.inferencespecialcases import CSpecialCasedTypesSupport
from roraruva.symbolinfo import CFullyScopedName
from scene import record_of

BUILTINS = "<builtins>/builtins.py"
BUILTINS_PYI = "<builtins>/builtins.pyi"


@pytest.fixture
def dicts():
    return {"fully_scoped_dict": {}, "resolved_dict": {}, "incomplete_dict": {}}


@pytest.fixture
def builder(engine, dicts):
    return CCompletionsBuilder(engine, **dicts)


def fs(name, scope=""):
    return CFullyScopedName("/p/m.py", scope, name)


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
    def test_domains_are_the_union_without_repeats(self, form, builder, calls, expected):
        for domains in calls:
            form.add_fully_scoped_to_dicts(builder, fs("x"), domains, None, None)
        value = builder.GetCompletionsDict()["x"]
        assert type(value) is tuple
        assert sorted(value) == sorted(expected)

    def test_first_record_keeps_its_iteration_order(self, form, builder):
        form.add_fully_scoped_to_dicts(builder, fs("x"), ["b", "a", "b"], None, None)
        assert builder.GetCompletionsDict()["x"] == ("b", "a", "b")

    def test_name_is_taken_as_str(self, form, builder):
        named = types.SimpleNamespace(name=b"bytes_name")
        form.add_fully_scoped_to_dicts(builder, named, ["f"], None, None)
        assert list(builder.GetCompletionsDict()) == ["bytes_name"]

    def test_a_value_that_is_not_a_tuple_fails_to_merge(self, form, builder):
        # the caller can reach the dictionary and put anything there
        builder.GetCompletionsDict()["x"] = ["class"]
        with pytest.raises(TypeError, match="can only concatenate list"):
            form.add_fully_scoped_to_dicts(builder, fs("x"), {"f"}, None, None)

    def test_without_a_completions_dict(self, form):
        bare = CCompletionsBuilder.__new__(CCompletionsBuilder)
        with pytest.raises(AttributeError) as err:
            form.add_fully_scoped_to_dicts(bare, fs("x"), {"f"}, None, None)
        assert str(err.value) == "'NoneType' object has no attribute 'get'"

    @pytest.mark.parametrize("fully_scoped, domains, exc, message", [
        (None, set(), AttributeError, "'NoneType' object has no attribute 'name'"),
        (fs("x"), None, TypeError, "'NoneType' object is not iterable"),
    ])
    def test_errors(self, form, builder, fully_scoped, domains, exc, message):
        with pytest.raises(exc) as err:
            form.add_fully_scoped_to_dicts(builder, fully_scoped, domains, None, None)
        assert str(err.value) == message


class TestCallerDicts:
    def test_fully_scoped_dict_keeps_the_first_record(self, form, builder, dicts):
        first, second = fs("x", "A"), fs("x", "B")
        form.add_fully_scoped_to_dicts(builder, first, {"f"}, None, None)
        form.add_fully_scoped_to_dicts(builder, second, {"g"}, None, None)
        assert dicts["fully_scoped_dict"]["x"] is first

    def test_resolved_sets_are_shared_and_merged(self, form, builder, dicts):
        first, second = {1, 2}, {2, 3}
        form.add_fully_scoped_to_dicts(builder, fs("x"), set(), first, None)
        form.add_fully_scoped_to_dicts(builder, fs("x"), set(), None, None)
        form.add_fully_scoped_to_dicts(builder, fs("x"), set(), second, None)
        stored = dicts["resolved_dict"]["x"]
        assert stored is first and first == {1, 2, 3}
        assert second == {2, 3}

    def test_no_resolved_set_writes_nothing(self, form, builder, dicts):
        form.add_fully_scoped_to_dicts(builder, fs("x"), set(), None, None)
        assert dicts["resolved_dict"] == {}

    def test_incomplete_reason_keeps_the_latest_given(self, form, builder, dicts):
        for reason in ("timeout", None, "depth", None):
            form.add_fully_scoped_to_dicts(builder, fs("x"), set(), None, reason)
        assert dicts["incomplete_dict"] == {"x": "depth"}
        form.add_fully_scoped_to_dicts(builder, fs("y"), set(), None, None)
        assert "y" not in dicts["incomplete_dict"]

    def test_without_caller_dicts_only_completions_are_filed(self, form, engine):
        b = CCompletionsBuilder(engine)
        form.add_fully_scoped_to_dicts(b, fs("x"), {"f"}, {1}, "timeout")
        assert b.GetCompletionsDict() == {"x": ("f",)}

    def test_entries_before_an_error_stay(self, form, builder, dicts):
        dicts["resolved_dict"]["x"] = ["not", "a", "set"]
        with pytest.raises(AttributeError, match="update"):
            form.add_fully_scoped_to_dicts(builder, fs("x"), {"f"}, {1}, "timeout")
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
def test_domain_words_of_a_record(form, engine, builder, path, entry, scope, expected):
    domains = set()
    form.add_to_domains(builder, domains, {record_of(engine, path, entry, scope)})
    assert domains == expected


def test_words_of_several_records_accumulate(form, engine, builder):
    domains = {"imported"}
    resolved = [record_of(engine, "/p/m.py", ":frun()"), record_of(engine, BUILTINS, ":Iint")]
    form.add_to_domains(builder, domains, resolved)
    assert domains == {"imported", "function", "instance", "int"}


def yields_a_function(cls):
    """A subclass of `cls` (set or frozenset) whose iteration yields a function
    record for each record it stores."""
    def __iter__(self):
        return iter([record_of(CInferenceEngine(), "/p/m.py", ":frun()")] * len(self))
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
def test_resolved_sets_are_walked_by_their_iteration(form, engine, builder, kind, expected):
    domains = set()
    form.add_to_domains(builder, domains, kind([record_of(engine, "/p/m.py", ":cC()")]))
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
def test_location_read_only_for_named_classes(form, builder, rec, expected):
    domains = set()
    form.add_to_domains(builder, domains, [rec])
    assert domains == expected


def test_domains_may_be_any_object_with_add(form, engine, builder):
    class Words(list):
        add = list.append

    words = Words()
    form.add_to_domains(builder, words, [record_of(engine, "/p/m.py", ":frun()")])
    assert words == ["function"]


@pytest.mark.parametrize("domains, resolved, exc, message", [
    (set(), None, TypeError, "'NoneType' object is not iterable"),
    (None, [Rec(si.kFunctionKind)], AttributeError, "'NoneType' object has no attribute 'add'"),
    (set(), [None], AttributeError, "'NoneType' object has no attribute 'kind'"),
    (set(), [Rec("f")], TypeError, "'str' object cannot be interpreted as an integer"),
])
def test_errors(form, builder, domains, resolved, exc, message):
    with pytest.raises(exc) as err:
        form.add_to_domains(builder, domains, resolved)
    assert str(err.value) == message


def test_words_added_before_an_error_stay(form, engine, builder):
    domains = set()
    with pytest.raises(AttributeError):
        form.add_to_domains(builder, 
            domains, [record_of(engine, "/p/m.py", ":frun()"), None])
    assert domains == {"function"}


def test_builtin_check_needs_an_engine(form, engine):
    bare = CCompletionsBuilder.__new__(CCompletionsBuilder)
    domains = set()
    with pytest.raises(AttributeError) as err:
        form.add_to_domains(bare, domains, [record_of(engine, BUILTINS, ":Ilist")])
    assert str(err.value) == "'NoneType' object has no attribute '_fLocCache'"
    assert domains == {"instance"}


# ---------------------------------------------------------------------------
# A sibling files names through the builder's table of direct operations


class TestSpecialCasedCompletions:
    @pytest.fixture
    def scene(self, engine, dicts):
        support = CSpecialCasedTypesSupport(engine)
        engine._fSpecialCasedTypesSupport = support
        special = record_of(engine, "/p/m.py", ":s{}")
        support.AddEntry(special, fs("keys", "dict()"), ("method", "special"))
        return types.SimpleNamespace(support=support, special=special,
                                     builder=CCompletionsBuilder(engine, **dicts))

    def test_through_build(self, scene, dicts):
        scene.builder.Build({scene.special}, None)
        assert sorted(scene.builder.GetCompletionsDict()["keys"]) == ["method", "special"]
        assert dicts["fully_scoped_dict"]["keys"] == fs("keys", "dict()")
        assert dicts["resolved_dict"] == {} and dicts["incomplete_dict"] == {}

    def test_direct_call(self, scene, engine):
        scene.support.AddCompletions({scene.special}, scene.builder, engine.NewContext())
        assert list(scene.builder.GetCompletionsDict()) == ["keys"]

    def test_records_without_entries_add_nothing(self, scene, engine):
        scene.builder.Build({record_of(engine, "/p/m.py", ":s2")}, None)
        assert scene.builder.GetCompletionsDict() == {}

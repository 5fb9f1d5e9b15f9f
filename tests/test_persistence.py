"""Saving and restoring the state of the module's three classes: __reduce__,
__setstate__, the module-level restore functions, pickle and copy."""

import copy
import gc
import pickle
import sys

import pytest

import roraruva.completionsbuilder as cb
from roraruva.inferenceengine import CInferenceEngine
from roraruva.symbolinfo import CFullyScopedName, CLocationCache

Support = cb._CIsDefinedSupport
Builder = cb.CCompletionsBuilder
Finder = cb.CSingleScopeNameFinder


class FinderSub(Finder):
    """An interpreter-level subclass: its instances carry a __dict__."""


# Field kinds: what a field accepts besides None.
BOOL, DICT, SET, LIST, ANY = "bool", "dict", "set", "list", "any"
ENGINE, LOC_CACHE, SCOPED_NAME, SUPPORT = "engine", "loc_cache", "scoped_name", "support"

DESTROYABLE_FIELDS = [
    ("_CDestroyable__fAlwaysDestroyOnMainThread", BOOL),
    ("_CDestroyable__fDestroyed", BOOL),
    ("_CDestroyable__fSignalCatchers", DICT),
]


class Layout:
    def __init__(self, cls, restore_name, checksums, fields, message):
        self.cls = cls
        self.restore_name = restore_name
        self.checksums = checksums
        self.fields = fields
        self.message = message

    @property
    def restore(self):
        return getattr(cb, self.restore_name)

    def __repr__(self):
        return self.cls.__name__


SUPPORT_LAYOUT = Layout(
    Support,
    "__pyx_unpickle__CIsDefinedSupport",
    (0x46C08C0, 0xA00F1F, 0xE0C114A),
    [("_fEngine", ENGINE), ("_fInfoFilterList", LIST), ("_fLocCache", LOC_CACHE)],
    "Incompatible checksums (0x%s vs (0x46c08c0, 0x0a00f1f, 0xe0c114a) = "
    "(_fEngine, _fInfoFilterList, _fLocCache))",
)

BUILDER_LAYOUT = Layout(
    Builder,
    "__pyx_unpickle_CCompletionsBuilder",
    (0x178F39C, 0xCE96E27, 0x4F088F5),
    DESTROYABLE_FIELDS
    + [
        ("_fCompletionsDict", DICT),
        ("_fEngine", ENGINE),
        ("_fForAttrib", BOOL),
        ("_fFullyScopedDict", DICT),
        ("_fIncludeBuiltins", BOOL),
        ("_fIncludePosOnlyArgs", BOOL),
        ("_fIncludeUsed", BOOL),
        ("_fIncompleteDict", DICT),
        ("_fInvocationKeywordArgsOnly", BOOL),
        ("_fIsDefinedSupport", ANY),
        ("_fLeafOnly", BOOL),
        ("_fOnlyTheseNames", SET),
        ("_fResolvedDict", DICT),
        ("_fRewriteScopesIfInstanceScope", BOOL),
        ("_fVisibleFrom", SCOPED_NAME),
    ],
    "Incompatible checksums (0x%s vs (0x178f39c, 0xce96e27, 0x4f088f5) = "
    "(_CDestroyable__fAlwaysDestroyOnMainThread, _CDestroyable__fDestroyed, "
    "_CDestroyable__fSignalCatchers, _fCompletionsDict, _fEngine, _fForAttrib, "
    "_fFullyScopedDict, _fIncludeBuiltins, _fIncludePosOnlyArgs, _fIncludeUsed, "
    "_fIncompleteDict, _fInvocationKeywordArgsOnly, _fIsDefinedSupport, _fLeafOnly, "
    "_fOnlyTheseNames, _fResolvedDict, _fRewriteScopesIfInstanceScope, _fVisibleFrom))",
)

FINDER_LAYOUT = Layout(
    Finder,
    "__pyx_unpickle_CSingleScopeNameFinder",
    (0x11206BF, 0x994DA59, 0x94EEBC3),
    DESTROYABLE_FIELDS
    + [
        ("_fEngine", ENGINE),
        ("_fIncludeDotted", BOOL),
        ("_fIncludePrivate", BOOL),
        ("_fIncludeSubscripted", BOOL),
        ("_fIsDefinedSupport", SUPPORT),
        ("_fNamesForKind", LIST),
        ("_fNamesToSkip", SET),
        ("fDefinedNames", SET),
        ("fFromFutureNames", SET),
        ("fNamesUsed", SET),
    ],
    "Incompatible checksums (0x%s vs (0x11206bf, 0x994da59, 0x94eebc3) = "
    "(_CDestroyable__fAlwaysDestroyOnMainThread, _CDestroyable__fDestroyed, "
    "_CDestroyable__fSignalCatchers, _fEngine, _fIncludeDotted, _fIncludePrivate, "
    "_fIncludeSubscripted, _fIsDefinedSupport, _fNamesForKind, _fNamesToSkip, "
    "fDefinedNames, fFromFutureNames, fNamesUsed))",
)

LAYOUTS = [SUPPORT_LAYOUT, BUILDER_LAYOUT, FINDER_LAYOUT]
LAYOUT_OF = {layout.cls: layout for layout in LAYOUTS}
LAYOUT_OF[FinderSub] = FINDER_LAYOUT


def tp_name(cls):
    """The type name as the interpreter prints it in "Cannot convert" errors:
    native classes carry their module in it, builtins and classes defined
    here do not."""
    if cls.__module__ in ("builtins", __name__):
        return cls.__name__
    return f"{cls.__module__}.{cls.__name__}"


def sample(kind, tag, picklable=False):
    """A valid value of an object field of `kind`, distinct per `tag`, so
    that two fields stored into each other's place show up."""
    if kind == DICT:
        return {"field": tag}
    if kind == SET:
        return {tag}
    if kind == LIST:
        return [tag]
    if kind == ANY:
        return ("any", tag)
    if kind == SUPPORT:
        return Support.__new__(Support)
    if picklable:  # the engine-side classes need not pickle
        return None
    if kind == ENGINE:
        return CInferenceEngine()
    if kind == LOC_CACHE:
        return CLocationCache()
    assert kind == SCOPED_NAME
    return CFullyScopedName("mod.py", "C", tag)


def full_state(layout, picklable=False, bit=0):
    """A state with every object field set.  The n-th boolean field (from 1)
    holds bit `bit` of n: over bits 0 to 2 every pair of booleans differs."""
    state, booleans = [], 0
    for name, kind in layout.fields:
        if kind == BOOL:
            booleans += 1
            state.append(bool(booleans >> bit & 1))
        else:
            state.append(sample(kind, name, picklable))
    return tuple(state)


def bare(cls):
    return cls.__new__(cls)


def reduced_state(obj):
    reduced = obj.__reduce__()
    return reduced[2] if len(reduced) == 3 else reduced[1][2]


def snapshot(obj):
    """Field values of one of the module's objects, recursively, as plain
    tuples that compare by value after a round trip."""
    if type(obj) in LAYOUT_OF:
        return (type(obj), tuple(snapshot(item) for item in reduced_state(obj)))
    return obj


def expected_type_error(kind, value):
    if kind in (DICT, SET, LIST):
        return f"Expected {kind}, got {tp_name(type(value))}"
    target = {ENGINE: CInferenceEngine, LOC_CACHE: CLocationCache,
              SCOPED_NAME: CFullyScopedName, SUPPORT: Support}[kind]
    return f"Cannot convert {tp_name(type(value))} to {tp_name(target)}"


class _DictSub(dict):
    pass


# A value of the wrong type for each kind of object field.
BAD_VALUE = {
    DICT: _DictSub(),  # a subclass of the container is refused too
    SET: frozenset(),
    LIST: (),
    ENGINE: 1,
    LOC_CACHE: "loc",
    SCOPED_NAME: ("mod.py", "", "n"),
    SUPPORT: bare(Builder),
}


@pytest.fixture(params=["support", "builder", "finder", "finder-subclass"])
def constructed(request, engine):
    """An object made by its constructor, as the engine makes them."""
    if request.param == "support":
        return Support(engine, engine._fLocCache)
    if request.param == "builder":
        return Builder(engine)
    if request.param == "finder":
        return Finder(engine)
    finder = FinderSub(engine)
    finder.extra = ["x"]
    return finder


# ---- reducing ---------------------------------------------------------------


@pytest.mark.parametrize("bit", [0, 1, 2])
@pytest.mark.parametrize("layout", LAYOUTS, ids=repr)
def test_state_tuple_holds_every_field_in_name_order(layout, bit):
    obj = bare(layout.cls)
    state = full_state(layout, bit=bit)
    obj.__setstate__(state)

    got = reduced_state(obj)
    assert len(got) == len(layout.fields)
    for (name, _), want, item in zip(layout.fields, state, got):
        assert item is want, name
        assert getattr(obj, name) is want, name


@pytest.mark.parametrize("layout", LAYOUTS, ids=repr)
def test_all_none_object_fields_reduce_to_inline_form(layout):
    # Booleans do not take part in the choice: all of them true still inlines.
    state = tuple(True if kind == BOOL else None for _, kind in layout.fields)
    obj = bare(layout.cls)
    obj.__setstate__(state)

    assert obj.__reduce__() == (layout.restore, (layout.cls, layout.checksums[0], state))


def test_bare_support_reduces_to_inline_form():
    assert bare(Support).__reduce__() == (
        cb.__pyx_unpickle__CIsDefinedSupport, (Support, 0x46C08C0, (None, None, None)))


@pytest.mark.parametrize(
    "layout,index",
    [(layout, i) for layout in LAYOUTS
     for i, (_, kind) in enumerate(layout.fields) if kind != BOOL],
    ids=str)
def test_any_object_field_set_gives_set_state_form(layout, index):
    state = [False if kind == BOOL else None for _, kind in layout.fields]
    name, kind = layout.fields[index]
    state[index] = sample(kind, name)
    obj = bare(layout.cls)
    obj.__setstate__(tuple(state))

    assert obj.__reduce__() == (
        layout.restore, (layout.cls, layout.checksums[0], None), tuple(state))


def test_constructed_builder_reduces_to_set_state_form(engine):
    builder = Builder(engine)
    restore, args, state = builder.__reduce__()
    assert restore is cb.__pyx_unpickle_CCompletionsBuilder
    assert args == (Builder, 0x178F39C, None)
    assert len(state) == 18
    assert state[3] is builder._fCompletionsDict
    assert state[4] is engine


@pytest.mark.parametrize("attributes", [{}, {"extra": [1, 2]}], ids=["empty", "extra"])
def test_subclass_instance_dict_is_the_last_state_item(attributes):
    # Even with every field None, the instance dict asks for __setstate__.
    finder = bare(FinderSub)
    finder.__setstate__(tuple(False if kind == BOOL else None for _, kind in FINDER_LAYOUT.fields))
    finder.__dict__.update(attributes)
    restore, args, state = finder.__reduce__()
    assert restore is cb.__pyx_unpickle_CSingleScopeNameFinder
    assert args == (FinderSub, 0x11206BF, None)
    assert len(state) == 14
    assert state[13] is finder.__dict__


def test_fields_are_read_before_the_instance_dict():
    before = full_state(FINDER_LAYOUT, bit=0)
    after = full_state(FINDER_LAYOUT, bit=1)

    class ChangingDict(Finder):
        @property
        def __dict__(self):
            Finder.__setstate__(self, after)
            return {"extra": 1}

    finder = bare(ChangingDict)
    Finder.__setstate__(finder, before)
    state = reduced_state(finder)
    assert [item is want for item, want in zip(state, before)] == [True] * 13
    assert state[13] == {"extra": 1}


def test_restore_function_is_looked_up_in_the_module_each_time(monkeypatch):
    def replacement(*args):
        raise AssertionError("not called")

    monkeypatch.setattr(cb, "__pyx_unpickle__CIsDefinedSupport", replacement)
    assert bare(Support).__reduce__()[0] is replacement
    monkeypatch.delattr(cb, "__pyx_unpickle__CIsDefinedSupport")
    with pytest.raises(NameError, match="name '__pyx_unpickle__CIsDefinedSupport' is not defined"):
        bare(Support).__reduce__()


@pytest.mark.parametrize("layout", LAYOUTS, ids=repr)
def test_restore_functions_belong_to_the_module(layout):
    assert layout.restore.__module__ == "roraruva.completionsbuilder"
    assert layout.restore.__name__ == layout.restore_name


# ---- round trips ------------------------------------------------------------


def test_copy_of_constructed_object_shares_every_field_value(constructed):
    duplicate = copy.copy(constructed)
    assert type(duplicate) is type(constructed)
    assert duplicate is not constructed
    count = len(LAYOUT_OF[type(constructed)].fields)
    for item, original in zip(reduced_state(duplicate)[:count], reduced_state(constructed)[:count],
                              strict=True):
        assert item is original
    if isinstance(constructed, FinderSub):
        assert duplicate.__dict__ == constructed.__dict__
        assert duplicate.extra is constructed.extra


def restored_objects(obj):
    yield copy.copy(obj)
    yield copy.deepcopy(obj)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        yield pickle.loads(pickle.dumps(obj, protocol))


@pytest.mark.parametrize("cls", [Support, Builder, Finder, FinderSub], ids=lambda c: c.__name__)
def test_round_trips_keep_field_values(cls):
    obj = bare(cls)
    obj.__setstate__(full_state(LAYOUT_OF[cls], picklable=True))
    for restored in restored_objects(obj):
        assert snapshot(restored) == snapshot(obj)


@pytest.mark.parametrize("cls", [Support, Builder, Finder], ids=lambda c: c.__name__)
def test_round_trips_of_bare_objects(cls):
    obj = bare(cls)
    for restored in restored_objects(obj):
        assert snapshot(restored) == snapshot(obj)


def test_subclass_keeps_instance_attributes_through_round_trips():
    finder = bare(FinderSub)
    finder.__setstate__(full_state(FINDER_LAYOUT, picklable=True))
    finder.extra = {"k": [1, 2]}
    finder.other = "x"
    for restored in restored_objects(finder):
        assert type(restored) is FinderSub
        assert restored.__dict__ == {"extra": {"k": [1, 2]}, "other": "x"}
        assert snapshot(restored) == snapshot(finder)


def test_deepcopy_copies_containers_and_keeps_shared_ones_shared():
    shared = {"n"}
    finder = bare(Finder)
    finder.__setstate__((False, False, None, None, False, False, False, None,
                         None, shared, shared, None, None))
    duplicate = copy.deepcopy(finder)
    assert duplicate.fDefinedNames == {"n"}
    assert duplicate.fDefinedNames is not shared
    assert duplicate._fNamesToSkip is duplicate.fDefinedNames


# ---- restoring --------------------------------------------------------------


@pytest.mark.parametrize(
    "layout,checksum",
    [(layout, c) for layout in LAYOUTS for c in layout.checksums], ids=str)
def test_every_accepted_checksum_restores(layout, checksum):
    state = full_state(layout)
    obj = layout.restore(layout.cls, checksum, state)
    assert type(obj) is layout.cls
    assert reduced_state(obj) == state


@pytest.mark.parametrize("layout", LAYOUTS, ids=repr)
def test_restore_by_keyword_with_no_state_gives_bare_object(layout):
    obj = layout.restore(__pyx_state=None, __pyx_checksum=layout.checksums[0],
                         __pyx_type=layout.cls)
    assert type(obj) is layout.cls
    assert snapshot(obj) == snapshot(bare(layout.cls))


def test_restore_into_subclass_merges_instance_dict():
    state = full_state(FINDER_LAYOUT) + ({"extra": 1},)
    obj = cb.__pyx_unpickle_CSingleScopeNameFinder(FinderSub, 0x11206BF, state)
    assert type(obj) is FinderSub
    assert obj.extra == 1
    assert reduced_state(obj)[:13] == state[:13]


@pytest.mark.parametrize(
    "layout,checksum,shown",
    [
        (SUPPORT_LAYOUT, 0, "0"),
        (SUPPORT_LAYOUT, 0x178F39C, "178f39c"),
        (BUILDER_LAYOUT, 0x46C08C0, "46c08c0"),  # another class's checksum
        (BUILDER_LAYOUT, 0x11206BF, "11206bf"),
        (FINDER_LAYOUT, 0x178F39C, "178f39c"),
        (FINDER_LAYOUT, -0xABC, "-abc"),
    ],
    ids=str,
)
def test_incompatible_checksum_raises_pickle_error(layout, checksum, shown):
    with pytest.raises(pickle.PickleError) as info:
        layout.restore(layout.cls, checksum, full_state(layout))
    assert str(info.value) == layout.message % shown


@pytest.mark.parametrize(
    "args,kwargs,error,message",
    [
        ((), {}, TypeError,
         "__pyx_unpickle_CCompletionsBuilder() takes exactly 3 positional arguments (0 given)"),
        ((Builder, 0x178F39C), {}, TypeError,
         "__pyx_unpickle_CCompletionsBuilder() takes exactly 3 positional arguments (2 given)"),
        ((Builder, 0x178F39C, None, None), {}, TypeError,
         "__pyx_unpickle_CCompletionsBuilder() takes exactly 3 positional arguments (4 given)"),
        ((Builder, 0x178F39C, None), {"state": None}, TypeError,
         "__pyx_unpickle_CCompletionsBuilder() got an unexpected keyword argument 'state'"),
        ((Builder, 0x178F39C), {"__pyx_checksum": 0}, TypeError,
         "__pyx_unpickle_CCompletionsBuilder() got multiple values for keyword argument "
         "'__pyx_checksum'"),
        ((Builder, "0x178f39c", None), {}, TypeError,
         "'str' object cannot be interpreted as an integer"),
        ((Builder, 2**70, None), {}, OverflowError,
         "Python int too large to convert to C long"),
    ],
    ids=["none", "two", "four", "unknown-keyword", "twice", "str-checksum", "huge-checksum"],
)
def test_restore_argument_errors(args, kwargs, error, message):
    with pytest.raises(error) as info:
        cb.__pyx_unpickle_CCompletionsBuilder(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "layout,requested,message",
    [
        (BUILDER_LAYOUT, Finder,
         "roraruva.completionsbuilder.CCompletionsBuilder.__new__(roraruva.completionsbuilder."
         "CSingleScopeNameFinder): roraruva.completionsbuilder.CSingleScopeNameFinder is not a "
         "subtype of roraruva.completionsbuilder.CCompletionsBuilder"),
        (SUPPORT_LAYOUT, dict,
         "roraruva.completionsbuilder._CIsDefinedSupport.__new__(dict): dict is not a subtype of "
         "roraruva.completionsbuilder._CIsDefinedSupport"),
        (FINDER_LAYOUT, "CSingleScopeNameFinder",
         "roraruva.completionsbuilder.CSingleScopeNameFinder.__new__(X): X is not a type object "
         "(str)"),
    ],
    ids=["other-class", "builtin-type", "not-a-type"],
)
def test_restore_refuses_a_type_of_another_layout(layout, requested, message):
    # Storing one class's fields into another class's object would corrupt it.
    with pytest.raises(TypeError) as info:
        layout.restore(requested, layout.checksums[0], full_state(layout))
    assert str(info.value) == message


# ---- assigning fields (shared by __setstate__ and the restore functions) ----


@pytest.mark.parametrize("layout", LAYOUTS, ids=repr)
@pytest.mark.parametrize("via", ["setstate", "restore"])
def test_state_that_is_not_a_tuple(layout, via):
    state = list(full_state(layout))
    with pytest.raises(TypeError, match="^Expected tuple, got list$"):
        if via == "setstate":
            bare(layout.cls).__setstate__(state)
        else:
            layout.restore(layout.cls, layout.checksums[0], state)


STATE_METHOD_ARGUMENT_ERRORS = [
    # method, args, kwargs, message
    ("__reduce__", (1,), {}, "__reduce__() takes exactly 0 positional arguments (1 given)"),
    ("__reduce__", (), {"x": 1}, "__reduce__() got an unexpected keyword argument 'x'"),
    ("__setstate__", (), {}, "__setstate__() takes exactly 1 positional argument (0 given)"),
    ("__setstate__", ((), ()), {},
     "__setstate__() takes exactly 1 positional argument (2 given)"),
    ("__setstate__", ((),), {"state": ()},
     "__setstate__() got multiple values for keyword argument 'state'"),
]


@pytest.mark.parametrize("layout", LAYOUTS, ids=repr)
@pytest.mark.parametrize("method, args, kwargs, message", STATE_METHOD_ARGUMENT_ERRORS)
def test_state_method_argument_errors(layout, method, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        getattr(bare(layout.cls), method)(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize("layout", LAYOUTS, ids=repr)
def test_setstate_takes_the_state_by_keyword(layout):
    obj = bare(layout.cls)
    state = full_state(layout)
    assert obj.__setstate__(state=state) is None
    assert reduced_state(obj) == state


@pytest.mark.parametrize("layout", LAYOUTS, ids=repr)
def test_none_state_to_setstate(layout):
    with pytest.raises(TypeError, match="^'NoneType' object is not subscriptable$"):
        bare(layout.cls).__setstate__(None)


@pytest.mark.parametrize(
    "layout,length",
    [(layout, n) for layout in LAYOUTS for n in (0, 1, len(layout.fields) - 1)], ids=str)
def test_short_state_raises_index_error_after_assigning_earlier_fields(layout, length):
    state = full_state(layout)
    obj = bare(layout.cls)
    untouched = reduced_state(obj)
    with pytest.raises(IndexError, match="^tuple index out of range$"):
        obj.__setstate__(state[:length])
    assert reduced_state(obj) == state[:length] + untouched[length:]
    with pytest.raises(IndexError, match="^tuple index out of range$"):
        layout.restore(layout.cls, layout.checksums[-1], state[:length])


@pytest.mark.parametrize(
    "layout,index",
    [(layout, i) for layout in LAYOUTS
     for i, (_, kind) in enumerate(layout.fields) if kind in BAD_VALUE], ids=str)
def test_wrong_item_type_keeps_earlier_fields_assigned(layout, index):
    name, kind = layout.fields[index]
    bad = BAD_VALUE[kind]
    state = full_state(layout)
    obj = bare(layout.cls)
    untouched = reduced_state(obj)
    with pytest.raises(TypeError) as info:
        obj.__setstate__(state[:index] + (bad,) + state[index + 1:])
    assert str(info.value) == expected_type_error(kind, bad), name
    assert reduced_state(obj) == state[:index] + untouched[index:]


def test_builder_is_defined_support_takes_any_object():
    state = list(full_state(BUILDER_LAYOUT))
    state[12] = 42
    builder = bare(Builder)
    builder.__setstate__(tuple(state))
    assert builder._fIsDefinedSupport == 42


class _Truth:
    def __init__(self, truth):
        self.truth = truth

    def __repr__(self):
        return f"_Truth({self.truth!r})"

    def __bool__(self):
        if isinstance(self.truth, Exception):
            raise self.truth
        return self.truth


@pytest.mark.parametrize(
    "item,truth",
    [(0, False), ("", False), (None, False), ([], False), (_Truth(False), False),
     (1, True), ("x", True), ([0], True), (_Truth(True), True)],
    ids=repr,
)
def test_boolean_fields_take_the_truth_value(item, truth):
    state = tuple(item if kind == BOOL else None for _, kind in BUILDER_LAYOUT.fields)
    builder = bare(Builder)
    builder.__setstate__(state)
    got = reduced_state(builder)
    for (name, kind), value in zip(BUILDER_LAYOUT.fields, got):
        if kind == BOOL:
            assert value is truth, name
    # Nothing but state restore ever sets this one.
    assert builder._fIncludePosOnlyArgs is truth


def test_error_from_truth_value_propagates():
    state = list(full_state(FINDER_LAYOUT))
    state[4] = _Truth(ZeroDivisionError("no truth"))
    finder = bare(Finder)
    with pytest.raises(ZeroDivisionError, match="no truth"):
        finder.__setstate__(tuple(state))
    assert reduced_state(finder)[3] is state[3]
    assert finder._fIncludeDotted is False


@pytest.mark.parametrize("extra, merged", [
    ({"k": 1}, {"k": 1}),
    ([("k", 1), ("j", 2)], {"k": 1, "j": 2}),  # dict.update takes key/value pairs too
    ({}, {}),
], ids=repr)
def test_dictionary_item_is_merged_by_the_dictionary_update(extra, merged):
    finder = bare(FinderSub)
    finder.before = 0
    finder.__setstate__(full_state(FINDER_LAYOUT) + (extra,))
    assert finder.__dict__ == {"before": 0, **merged}


@pytest.mark.parametrize("extra, error", [
    (None, (TypeError, "'NoneType' object is not iterable")),
    (5, (TypeError, "'int' object is not iterable")),
    (["ab", "cde"], (ValueError,
                     "dictionary update sequence element #1 has length 3; 2 is required")),
], ids=repr)
def test_dictionary_item_errors_come_from_the_update_after_the_fields(extra, error):
    state = full_state(FINDER_LAYOUT)
    finder = bare(FinderSub)
    with pytest.raises(error[0]) as info:
        finder.__setstate__(state + (extra,))
    assert str(info.value) == error[1]
    assert reduced_state(finder)[:13] == state


def test_items_after_the_fields_are_ignored_without_an_instance_dict():
    state = full_state(BUILDER_LAYOUT)
    builder = bare(Builder)
    builder.__setstate__(state + ({"extra": 1}, "more"))
    assert reduced_state(builder) == state
    assert not hasattr(builder, "extra")


def test_items_after_the_dictionary_item_are_ignored():
    finder = bare(FinderSub)
    finder.before = 0
    finder.__setstate__(full_state(FINDER_LAYOUT) + ({"extra": 1}, [("ignored", 2)]))
    assert finder.__dict__ == {"before": 0, "extra": 1}


def test_redefined_instance_dict_merges_through_its_own_update():
    merged = {}

    class Mapping:
        def update(self, other):
            merged.update(other)

    class WithMapping(Finder):
        __dict__ = Mapping()

    finder = bare(WithMapping)
    finder.__setstate__(full_state(FINDER_LAYOUT) + ({"extra": 1},))
    assert merged == {"extra": 1}


def test_setstate_replaces_every_field_of_a_constructed_object(constructed):
    layout = LAYOUT_OF[type(constructed)]
    state = full_state(layout)
    constructed.__setstate__(state)
    assert reduced_state(constructed)[:len(state)] == state


# ---- references -------------------------------------------------------------


@pytest.mark.parametrize(
    "how",
    ["reduce", "setstate", "restore", "short", "wrong-type", "bad-checksum", "bad-dict"])
def test_no_references_are_leaked(how):
    value = ("held", object())
    layout = BUILDER_LAYOUT
    state = list(full_state(layout))
    state[12] = value  # _fIsDefinedSupport takes any object

    def run():
        if how == "reduce":
            obj = bare(Builder)
            obj.__setstate__(tuple(state))
            obj.__reduce__()
        elif how == "setstate":
            bare(Builder).__setstate__(tuple(state))
        elif how == "restore":
            layout.restore(Builder, layout.checksums[1], tuple(state))
        elif how == "short":
            with pytest.raises(IndexError):
                layout.restore(Builder, layout.checksums[0], tuple(state[:13]))
        elif how == "wrong-type":
            with pytest.raises(TypeError):
                layout.restore(Builder, layout.checksums[0], tuple(state[:13]) + (1,) * 5)
        elif how == "bad-checksum":
            with pytest.raises(pickle.PickleError):
                layout.restore(Builder, 1, tuple(state))
        else:
            finder = bare(FinderSub)
            with pytest.raises(ValueError):  # ("held", ...) is no sequence of pairs
                finder.__setstate__(full_state(FINDER_LAYOUT) + (value,))

    run()
    gc.collect()
    before = sys.getrefcount(value)
    for _ in range(50):
        run()
    gc.collect()
    assert sys.getrefcount(value) == before

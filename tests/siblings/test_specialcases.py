"""The special-cased types support: entries filed through the builder's own
table of direct operations for the records of the reduced set."""

import pytest

from roraruva.completionsbuilder import CCompletionsBuilder
from roraruva.inferencespecialcases import CSpecialCasedTypesSupport
from scene import fail_next_call

M = "/p/m.py"


@pytest.fixture
def filed(scene):
    """A support with three entries for two records, and a builder."""
    support = scene.engine._fSpecialCasedTypesSupport
    keys = scene.instance_record(M, "dict")
    text = scene.instance_record(M, "str")
    scene.special(keys, scene.fs(M, "dict()", "keys"), ("method",))
    scene.special(text, scene.fs(M, "str()", "upper"), ["method", "special"])
    scene.special(keys, scene.fs(M, "dict()", "items"), {"method"})
    return support, keys, text, CCompletionsBuilder(scene.engine)


@pytest.mark.parametrize("reduced, expected", [
    ("keys", {"keys": ("method",), "items": ("method",)}),
    ("text", {"upper": ("method", "special")}),
    ("both", {"keys": ("method",), "upper": ("method", "special"), "items": ("method",)}),
    ("none", {}),
])
def test_add_completions(filed, scene, reduced, expected):
    support, keys, text, builder = filed
    records = {"keys": {keys}, "text": {text}, "both": {keys, text},
               "none": {scene.instance_record(M, "list")}}[reduced]
    assert support.AddCompletions(records, builder, scene.ctx()) is None
    got = builder.GetCompletionsDict()
    assert got == expected
    assert list(got) == [name for name in ("keys", "upper", "items") if name in expected]


def test_entries_are_kept_in_order(filed):
    support, keys, _, _ = filed
    assert [(r, fs.name) for r, fs, _ in support.fCompletions if r == keys] == [(keys, "keys"), (keys, "items")]


@pytest.mark.parametrize("reduced, builder, message", [
    (set(), "builder", "needs a CCompletionsBuilder, not str"),
    (set(), None, "needs a CCompletionsBuilder, not NoneType"),
    ([], "real", "needs a set of records, not list"),
    (None, "real", "needs a set of records, not NoneType"),
])
def test_argument_errors(filed, reduced, builder, message):
    support, _, _, real = filed
    with pytest.raises(TypeError, match=message):
        support.AddCompletions(reduced, real if builder == "real" else builder, None)


def test_builder_error_propagates_and_stops(filed, scene):
    support, keys, _, builder = filed
    support.AddEntry(keys, None, ())
    support.fCompletions.insert(0, support.fCompletions.pop())
    with pytest.raises(AttributeError, match="name"):
        support.AddCompletions({keys}, builder, None)
    assert builder.GetCompletionsDict() == {}


@pytest.mark.parametrize("hostile", [3, (1, 2)])
def test_hostile_entry_list(filed, hostile):
    support, keys, _, builder = filed
    support.fCompletions.append(hostile)
    with pytest.raises(TypeError, match="fCompletions entries must be"):
        support.AddCompletions({keys}, builder, None)


def test_unhashable_record_is_refused_when_added():
    with pytest.raises(TypeError):
        CSpecialCasedTypesSupport().AddEntry([], None, ())


def test_fault_point(filed):
    support, keys, _, builder = filed
    fail_next_call()
    with pytest.raises(RuntimeError, match=r"\(CSpecialCasedTypesSupport\.AddCompletions\)"):
        support.AddCompletions({keys}, builder, None)
    assert builder.GetCompletionsDict() == {}


def test_construction():
    support = CSpecialCasedTypesSupport()
    assert (support.fEngine, support.fCompletions) == (None, [])
    engine = object()
    assert CSpecialCasedTypesSupport(engine=engine).fEngine is engine

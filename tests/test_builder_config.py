"""CCompletionsBuilder's constructor: the options it derives, the type checks
of its arguments, and the result accessor."""

import collections

import pytest

from roraruva.completionsbuilder import CCompletionsBuilder, _CIsDefinedSupport
from roraruva.inferenceengine import CInferenceEngine
from roraruva.symbolinfo import CFullyScopedName
from scene import type_name


class Truthless:
    """An option whose truth value cannot be taken."""

    def __bool__(self):
        raise ZeroDivisionError("no truth")


FIELDS = ("_fForAttrib", "_fLeafOnly", "_fIncludeBuiltins", "_fInvocationKeywordArgsOnly",
          "_fIncludeUsed", "_fRewriteScopesIfInstanceScope")


@pytest.mark.parametrize("options, expected", [
    ({}, (True, False, False, False, False, True)),
    ({"invocation_keyword_args_only": True}, (False, True, True, True, False, True)),
    # an explicit for_attrib decides include_builtins when that is left out
    ({"for_attrib": False}, (False, False, True, False, False, True)),
    ({"for_attrib": True, "include_builtins": False}, (True, False, False, False, False, True)),
    ({"invocation_keyword_args_only": True, "for_attrib": True, "leaf_only": False},
     (True, False, False, True, False, True)),
    # any object is taken by its truth value
    ({"invocation_keyword_args_only": [1], "include_used": "yes",
      "rewrite_scope_if_instance_scope": 0}, (False, True, True, True, True, False)),
    ({"for_attrib": "", "leaf_only": (), "include_builtins": None},
     (False, False, True, False, False, True)),
])
def test_options_and_their_defaults(engine, options, expected):
    b = CCompletionsBuilder(engine, **options)
    assert tuple(getattr(b, f) for f in FIELDS) == expected


def test_fresh_builder_fields(engine):
    vis = CFullyScopedName(engine._fLocCache.GetLocation("/p/m.py"), "f", "x")
    fsd, rd, incd = {}, {}, {}
    b = CCompletionsBuilder(engine, vis, fully_scoped_dict=fsd, resolved_dict=rd,
                            incomplete_dict=incd)
    assert b._fEngine is engine
    assert b._fVisibleFrom is vis
    assert (b._fFullyScopedDict, b._fResolvedDict, b._fIncompleteDict) == (fsd, rd, incd)
    assert b._fFullyScopedDict is fsd and b._fResolvedDict is rd and b._fIncompleteDict is incd
    assert b._fIncludePosOnlyArgs is False
    assert b._fOnlyTheseNames is None
    assert b._fCompletionsDict == {}
    # the base class's initialiser ran
    assert b._CDestroyable__fSignalCatchers == {}
    support = b._fIsDefinedSupport
    assert type(support) is _CIsDefinedSupport
    assert support._fEngine is engine and support._fLocCache is engine._fLocCache


def test_caller_dicts_default_to_none(engine):
    b = CCompletionsBuilder(engine)
    assert (b._fVisibleFrom, b._fFullyScopedDict, b._fResolvedDict,
            b._fIncompleteDict) == (None, None, None, None)


def test_engine_subclass_is_accepted():
    class Engine(CInferenceEngine):
        pass

    engine = Engine()
    assert CCompletionsBuilder(engine)._fEngine is engine


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "__init__() takes at least 1 positional argument (0 given)"),
    ((None,) * 12, {}, "__init__() takes at most 11 positional arguments (12 given)"),
    ((None,), {"engine": None}, "__init__() got multiple values for keyword argument 'engine'"),
    ((None,), {"visible": None}, "__init__() got an unexpected keyword argument 'visible'"),
])
def test_argument_count_errors(args, kwargs, message):
    with pytest.raises(TypeError) as err:
        CCompletionsBuilder(*args, **kwargs)
    assert str(err.value) == message


def test_missing_engine_among_keywords():
    # the count of arguments given may include keywords; the bound must not be
    # the upper one
    with pytest.raises(TypeError,
                       match=r"^__init__\(\) takes at least 1 positional argument \(\d given\)$"):
        CCompletionsBuilder(for_attrib=True)


def test_every_parameter_by_keyword(engine):
    b = CCompletionsBuilder(engine=engine, visible_from=None, for_attrib=False, leaf_only=True,
                            invocation_keyword_args_only=False, include_builtins=False,
                            include_used=True, fully_scoped_dict={}, resolved_dict={},
                            incomplete_dict={}, rewrite_scope_if_instance_scope=False)
    assert (b._fForAttrib, b._fLeafOnly, b._fIncludeBuiltins, b._fIncludeUsed,
            b._fRewriteScopesIfInstanceScope) == (False, True, False, True, False)


@pytest.mark.parametrize("kwargs, got", [
    ({"fully_scoped_dict": collections.OrderedDict()}, "collections.OrderedDict"),
    ({"resolved_dict": []}, "list"),
    ({"incomplete_dict": collections.defaultdict(set)}, "collections.defaultdict"),
    ({"fully_scoped_dict": {}, "resolved_dict": {}, "incomplete_dict": set()}, "set"),
])
def test_caller_dicts_must_be_exactly_dicts(engine, kwargs, got):
    with pytest.raises(TypeError) as err:
        CCompletionsBuilder(engine, **kwargs)
    assert str(err.value) == f"Expected dict, got {got}"


@pytest.mark.parametrize("arg", ["engine", "visible_from"])
def test_class_typed_arguments(engine, arg):
    expected = {"engine": CInferenceEngine, "visible_from": CFullyScopedName}[arg]
    kwargs = {"engine": engine, arg: 42}
    with pytest.raises(TypeError) as err:
        CCompletionsBuilder(**kwargs)
    assert str(err.value) == f"Cannot convert int to {type_name(expected)}"


def test_engine_none_fails_reading_its_location_cache():
    with pytest.raises(AttributeError) as err:
        CCompletionsBuilder(None)
    assert str(err.value) == "'NoneType' object has no attribute '_fLocCache'"


@pytest.mark.parametrize("arg", ["invocation_keyword_args_only", "for_attrib", "leaf_only",
                                 "include_builtins", "include_used",
                                 "rewrite_scope_if_instance_scope"])
def test_truth_errors_propagate(engine, arg):
    with pytest.raises(ZeroDivisionError):
        CCompletionsBuilder(engine, **{arg: Truthless()})


def test_fields_set_before_a_failure_keep_their_values(engine):
    b = CCompletionsBuilder.__new__(CCompletionsBuilder)
    with pytest.raises(TypeError):
        b.__init__(engine, include_used=True, fully_scoped_dict={}, resolved_dict=[1])
    assert b._fEngine is engine and b._fIncludeUsed is True
    assert b._fFullyScopedDict == {} and b._fResolvedDict is None
    # the steps after the failing one did not run
    assert b._fIsDefinedSupport is None and b._fCompletionsDict is None


def test_error_reading_the_location_cache_propagates():
    class Engine(CInferenceEngine):
        @property
        def _fLocCache(self):
            raise LookupError("no cache")

    with pytest.raises(LookupError):
        CCompletionsBuilder(Engine())


class TestGetCompletionsDict:
    def test_same_object_every_time(self, engine):
        b = CCompletionsBuilder(engine)
        d = b.GetCompletionsDict()
        assert d is b.GetCompletionsDict() is b._fCompletionsDict
        b.Build(set(), None)
        b._AddFullyScopedToDicts(CFullyScopedName(None, "", "x"), {"function"}, None, None)
        assert b.GetCompletionsDict() is d and d == {"x": ("function",)}

    def test_bare_builder_answers_none(self):
        assert CCompletionsBuilder.__new__(CCompletionsBuilder).GetCompletionsDict() is None

    @pytest.mark.parametrize("args, kwargs, message", [
        ((1,), {}, "GetCompletionsDict() takes exactly 0 positional arguments (1 given)"),
        ((), {"x": 1}, "GetCompletionsDict() got an unexpected keyword argument 'x'"),
    ])
    def test_takes_no_arguments(self, engine, args, kwargs, message):
        with pytest.raises(TypeError) as err:
            CCompletionsBuilder(engine).GetCompletionsDict(*args, **kwargs)
        assert str(err.value) == message

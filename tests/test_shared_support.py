"""The keyword-only `is_defined_support` of CCompletionsBuilder and
CSingleScopeNameFinder: objects made for one engine share one
_CIsDefinedSupport (and its kind filters) instead of each making its own."""

import pytest

from roraruva.completionsbuilder import CCompletionsBuilder, CSingleScopeNameFinder, _CIsDefinedSupport
from scene import type_name

CLASSES = [CCompletionsBuilder, CSingleScopeNameFinder]


@pytest.fixture
def support(engine):
    return _CIsDefinedSupport(engine, engine._fLocCache)


@pytest.mark.parametrize("cls", CLASSES)
def test_a_given_support_is_kept_as_it_is(engine, support, cls):
    first = cls(engine, is_defined_support=support)
    second = cls(engine, is_defined_support=support)
    assert first._fIsDefinedSupport is support and second._fIsDefinedSupport is support


@pytest.mark.parametrize("cls", CLASSES)
def test_none_or_nothing_makes_a_support_of_its_own(engine, cls):
    for obj in (cls(engine), cls(engine, is_defined_support=None)):
        made = obj._fIsDefinedSupport
        assert type(made) is _CIsDefinedSupport
        assert made._fEngine is engine and made._fLocCache is engine._fLocCache


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("value, got", [(42, "int"), (object(), "object"), ({}, "dict")])
def test_anything_else_is_refused(engine, cls, value, got):
    with pytest.raises(TypeError) as err:
        cls(engine, is_defined_support=value)
    assert str(err.value) == f"Cannot convert {got} to {type_name(_CIsDefinedSupport)}"


@pytest.mark.parametrize("cls, positional", [(CCompletionsBuilder, 11), (CSingleScopeNameFinder, 1)])
def test_it_is_keyword_only(engine, support, cls, positional):
    args = (engine,) + (None,) * positional
    with pytest.raises(TypeError) as err:
        cls(*args)
    plural = "" if positional == 1 else "s"
    assert str(err.value) == (f"__init__() takes at most {positional} positional argument{plural} "
                              f"({positional + 1} given)")


@pytest.mark.parametrize("cls", CLASSES)
def test_a_given_support_needs_no_location_cache_of_the_engine(support, cls):
    # The engine's location cache is read only to make a support.
    obj = cls(None, is_defined_support=support)
    assert obj._fEngine is None and obj._fIsDefinedSupport is support

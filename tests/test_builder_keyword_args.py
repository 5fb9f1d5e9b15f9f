"""The parameter names that a call may pass by keyword
(CCompletionsBuilder._FindInvocationKeywordArgs), through the interpreter
method and the direct operation."""

import pytest

from roraruva.completionsbuilder import CCompletionsBuilder
from scene import FORMS, Scene, record_of

SRC = "/p/m.py"
STUB = "/p/m.pyi"


class CallScene(Scene):
    """A scene and a builder that completes the keyword arguments of a call."""

    def __init__(self):
        super().__init__()
        self.builder = CCompletionsBuilder(self.engine, invocation_keyword_args_only=True)
        self.ctx = self.engine.NewContext()

    def rec(self, path, entry, scope=""):
        return record_of(self.engine, path, entry, scope)

    def callee(self, entry, scope="", definitions=(), path=SRC):
        """A callee record and the definitions the engine finds for it."""
        single = self.rec(path, entry, scope)
        self.engine.AddDefinitions(single.loc, single.GetDefinedScopeName(),
                                   [self.rec(p, e, scope) for p, e in definitions])
        return single

    def find(self, *reduced, form=FORMS[0]):
        return form.find_invocation_keyword_args(self.builder, set(reduced), self.ctx)


@pytest.fixture
def scene():
    return CallScene()


@pytest.mark.parametrize("callee, scope, definitions, expected", [
    (":ff(a,b=,*args,c,**kw)", "", [(SRC, ":ff(a,b=,*args,c,**kw)")], {"a", "b", "c"}),
    (":ff(a,*,b,c=)", "", [(SRC, ":ff(a,*,b,c=)")], {"a", "b", "c"}),
    # a bound method's self cannot be passed; an unbound method's can
    (":mrun(self,x)", "C", [(SRC, ":mrun(self,x)")], {"x"}),
    (":urun(self,x)", "C", [(SRC, ":mrun(self,x)")], {"self", "x"}),
    # stub conventions: __x parameters are position-only in a stub only
    (":ff(__x,y)", "", [(STUB, ":ff(__x,y)")], {"y"}),
    (":ff(__x,y)", "", [(SRC, ":ff(__x,y)")], {"__x", "y"}),
    (":ff(a,b,/,c)", "", [(SRC, ":ff(a,b,/,c)")], {"c"}),
    (":mrun(self,a,/,b)", "C", [(SRC, ":mrun(self,a,/,b)")], {"b"}),
    # every definition contributes (overloads, stub and source)
    (":ff(a)", "", [(STUB, ":ff(a,*,key=)"), (SRC, ":ff(a,b)")], {"a", "b", "key"}),
    (":ff()", "", [(SRC, ":ff(*args,**kw)")], set()),
    (":ff()", "", [], set()),
])
def test_keyword_capable_parameters(form, scene, callee, scope, definitions, expected):
    assert scene.find(scene.callee(callee, scope, definitions), form=form) == expected


def test_names_of_several_callees_merge(form, scene):
    f = scene.callee(":ff(a)", "", [(SRC, ":ff(a)")])
    g = scene.callee(":fg(b)", "", [(SRC, ":fg(b)")])
    assert scene.find(f, g, form=form) == {"a", "b"}


@pytest.mark.parametrize("entry", [":cC(object)", ":s1", ":Ilist", "=f"])
def test_records_that_are_not_definitions_add_nothing(form, scene, entry):
    single = scene.rec(SRC, entry)
    scene.engine.AddDefinitions(single.loc, "C", [scene.rec(SRC, ":ff(a)")])
    assert scene.find(single, form=form) == set()


def test_empty_set_gives_a_new_empty_set(form, scene):
    reduced = set()
    result = form.find_invocation_keyword_args(scene.builder, reduced, scene.ctx)
    assert result == set() and result is not reduced


class TypingSupport:
    """Answers _FindAllClsOrDefSingles with a fixed value and records the
    calls."""

    def __init__(self, answer, on_call=None):
        self.answer, self.on_call, self.calls = answer, on_call, []

    def _FindAllClsOrDefSingles(self, *args):
        self.calls.append(args)
        if self.on_call:
            self.on_call()
        return self.answer


def test_typing_support_gets_location_scope_kind_and_context(form, scene):
    callee = scene.rec(SRC, ":mrun(self,x)", "C")
    support = scene.engine._fTypingSupportImpl = TypingSupport([scene.rec(SRC, ":mrun(self,x)")])
    assert scene.find(callee, form=form) == {"x"}
    assert support.calls == [(callee.loc, "C.run", ord("m"), scene.ctx)]


@pytest.mark.parametrize("answer, exc, message", [
    (None, TypeError, "'NoneType' object is not iterable"),
    ((), TypeError, "Expected list, got tuple"),
    ([None], AttributeError, "'NoneType' object has no attribute 'loc'"),
    (["f(a)"], TypeError,
     "Cannot convert str to roraruva.symbolinfo.CSingleResolvedInfo"),
])
def test_bad_definitions(form, scene, answer, exc, message):
    scene.engine._fTypingSupportImpl = TypingSupport(answer)
    with pytest.raises(exc) as err:
        scene.find(scene.rec(SRC, ":ff(a)"), form=form)
    assert str(err.value) == message


def test_set_changing_size_during_the_walk(form, scene):
    reduced = {scene.rec(SRC, ":ff(a)"), scene.rec(SRC, ":fg(b)")}
    scene.engine._fTypingSupportImpl = TypingSupport([], lambda: reduced.add(1))
    with pytest.raises(RuntimeError) as err:
        form.find_invocation_keyword_args(scene.builder, reduced, scene.ctx)
    assert str(err.value) == "set changed size during iteration"


def test_engine_errors_propagate(form, scene):
    class Broken:
        def IsDef(self):
            raise KeyError("broken")

    with pytest.raises(KeyError):
        scene.find(Broken(), form=form)


def test_needs_an_engine(form, scene):
    bare = CCompletionsBuilder.__new__(CCompletionsBuilder)
    with pytest.raises(AttributeError) as err:
        form.find_invocation_keyword_args(bare, {scene.rec(SRC, ":ff(a)")}, None)
    assert str(err.value) == "'NoneType' object has no attribute '_fTypingSupportImpl'"


@pytest.mark.parametrize("args, kwargs, exc, message", [
    ((set(),), {}, TypeError,
     "_FindInvocationKeywordArgs() takes exactly 2 positional arguments (1 given)"),
    ((set(), None, None), {}, TypeError,
     "_FindInvocationKeywordArgs() takes exactly 2 positional arguments (3 given)"),
    ((set(),), {"context": None}, TypeError,
     "_FindInvocationKeywordArgs() got an unexpected keyword argument 'context'"),
    (([], None), {}, TypeError,
     "Argument 'reduced' has incorrect type (expected set, got list)"),
    ((frozenset(), None), {}, TypeError,
     "Argument 'reduced' has incorrect type (expected set, got frozenset)"),
])
def test_argument_errors(scene, args, kwargs, exc, message):
    with pytest.raises(exc) as err:
        scene.builder._FindInvocationKeywordArgs(*args, **kwargs)
    assert str(err.value) == message


def test_by_keyword_and_none_reduced(scene):
    assert scene.builder._FindInvocationKeywordArgs(ctx=None, reduced=set()) == set()
    with pytest.raises(TypeError) as err:
        scene.builder._FindInvocationKeywordArgs(None, None)
    assert str(err.value) == "'NoneType' object is not iterable"

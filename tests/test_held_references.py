"""Values read from a record, an iterator, a builder or one of their tables
stay alive while interpreter code that a comparison or a hash runs
re-initialises the very object they were read from.

Each case builds its objects so that the value read is referenced by its
owner alone, and the hook (an __eq__, __ne__ or __hash__) re-runs the
owner's __init__ or __setstate__ and so releases it.  A held value survives;
a borrowed one is freed and then read.  The cases run in a child interpreter
with the debug allocator, which fills freed blocks with a dead byte, so that
such a read crashes instead of passing by luck."""

import pytest
from fresh_interpreter import run_python

from kernlib.destroyable import CDestroyable
from roraruva.completionsbuilder import CCompletionsBuilder, CSingleScopeNameFinder
from roraruva.inferencectx import CInferContext
from roraruva.inferenceengine import CInferenceEngine
from roraruva.inferenceiterators import CScopeInfoIter
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey
from roraruva.symbolinfo import FullyScopedName

SRC = "/p/m.py"
KEY = CScopeInfoKey(SRC, "C")


class ReinitsOnCompare(str):
    """A str whose comparisons first run `hook`, then answer NotImplemented,
    so that the interpreter goes on with the reflected comparison."""

    hook = None

    def __eq__(self, other):
        type(self).hook()
        return NotImplemented

    __ne__ = __eq__
    __hash__ = str.__hash__


class Colliding(str):
    """A str kept in a table that hashes like "b" (whatever its own text), so
    that a lookup of "b" compares it, and the comparison runs `hook`."""

    hook = None

    def __hash__(self):
        return hash("b")

    def __eq__(self, other):
        type(self).hook()
        return str.__eq__(self, other)


def hooked(cls, hook):
    """A fresh subclass of `cls` whose hook is `hook`."""
    return type(cls.__name__, (cls,), {"hook": staticmethod(hook)})


# ---- the module: name admission and scope iteration --------------------------


def base_class_test_record_scope():
    # The record's scope compares unequal to the leaf's: __ne__ re-runs the
    # record's __init__, which drops that scope.
    eng = CInferenceEngine()
    scope = hooked(ReinitsOnCompare, lambda: CScopeInfo.__init__(info, KEY, type_equivs={}))
    info = CScopeInfo(KEY, for_scope=scope("B"), type_equivs={})
    leaf = CScopeInfoIter([], leaf_is_class=True, leaf_scope="C")
    return CCompletionsBuilder(eng)._AddNamesFromInfoBytesDict(leaf, info, False, True, False, None)


def base_class_test_leaf_scope():
    # The same through the iterator: the leaf scope's __ne__ runs first (it
    # is the subclass) and re-runs the iterator's __init__.
    eng = CInferenceEngine()
    scope = hooked(ReinitsOnCompare,
                   lambda: CScopeInfoIter.__init__(leaf, [], leaf_is_class=True, leaf_scope="C"))
    leaf = CScopeInfoIter([], leaf_is_class=True, leaf_scope=scope("C"))
    info = CScopeInfo(KEY, for_scope="B", type_equivs={})
    return CCompletionsBuilder(eng)._AddNamesFromInfoBytesDict(leaf, info, False, True, False, None)


def private_names_visibility(field):
    # Private names are visible when the record's location and scope equal
    # those of the visible-from name; the compared field re-runs __init__.
    def visibility():
        eng = CInferenceEngine()
        builder = CCompletionsBuilder(eng, visible_from=FullyScopedName(SRC, "", "f"))
        value = hooked(ReinitsOnCompare, lambda: CScopeInfo.__init__(info, KEY, type_equivs={}))
        plain = {"loc": SRC, "for_scope": "f"}
        info = CScopeInfo(CScopeInfoKey(SRC, ""), type_equivs={},
                          **dict(plain, **{field: value(plain[field])}))
        return builder._AddToCompletionNames(CScopeInfoIter([info]), CInferContext(eng))
    visibility.__name__ = f"private_names_visibility_{field}"
    return visibility


# ---- the sibling layer: the record's own tables --------------------------------
# Reached through name admission, single-name admission and the published
# CScopeInfo.GetInfoBytes.


def name_admission_filtered_out():
    # The name admission pass asks the record whether a name is filtered out.
    eng = CInferenceEngine()
    name = hooked(Colliding, lambda: CScopeInfo.__init__(info, KEY))
    info = CScopeInfo(KEY, filtered_out=[name("a")], type_equivs={"b": b":s"})
    return CCompletionsBuilder(eng)._AddNamesFromInfoBytesDict(
        CScopeInfoIter([]), info, False, True, False, CInferContext(eng))


def single_name_domains():
    # Single-name admission asks the record for the name's domains.
    eng = CInferenceEngine()
    name = hooked(Colliding, lambda: CScopeInfo.__init__(info, KEY))
    info = CScopeInfo(KEY, domains={name("a"): ("function",)})
    builder = CCompletionsBuilder(eng)
    builder._MaybeAddSingleName(CScopeInfoIter([]), info, "b", b":s", False, "C", False, False,
                                CInferContext(eng))
    return builder.GetCompletionsDict()


def published_get_info_bytes():
    name = hooked(Colliding, lambda: CScopeInfo.__init__(info, KEY))
    info = CScopeInfo(KEY, type_equivs={name("a"): b":s"})
    return info.GetInfoBytes("b", b"default")


# ---- the sibling layer: the signal catchers of CDestroyable ---------------------


def signal_catchers(owner_class, reinit):
    # The first signal is stored; the second one collides with it, and the
    # comparison re-initialises the owner, which replaces its catchers dict.
    def catchers():
        owner = owner_class(CInferenceEngine())
        signal = hooked(Colliding, lambda: reinit(owner))
        owner._AddSignalCatcher(signal("first"), print)
        owner._AddSignalCatcher(signal("second"), print)
        return sorted(owner._CDestroyable__fSignalCatchers)
    catchers.__name__ = f"signal_catchers_{owner_class.__name__}_{reinit.__name__}"
    return catchers


def destroyable_init(owner):
    CDestroyable.__init__(owner)


def set_state(owner):
    owner.__setstate__(type(owner)(CInferenceEngine()).__reduce__()[2])


CASES = [
    (base_class_test_record_scope, "None"),
    (base_class_test_leaf_scope, "None"),
    (private_names_visibility("loc"), "None"),
    (private_names_visibility("for_scope"), "None"),
    (name_admission_filtered_out, "None"),
    (single_name_domains, "{'b': ()}"),
    (published_get_info_bytes, "b'default'"),
    (signal_catchers(CCompletionsBuilder, destroyable_init), "[]"),
    (signal_catchers(CCompletionsBuilder, set_state), "[]"),
    (signal_catchers(CSingleScopeNameFinder, destroyable_init), "[]"),
]


def case_named(name):
    return next(case for case, _ in CASES if case.__name__ == name)


@pytest.mark.parametrize("case, expected", CASES, ids=[case.__name__ for case, _ in CASES])
def test_reinitialising_the_owner_during_a_lookup(case, expected):
    proc = run_python(f"import {__name__} as t; print(repr(t.case_named({case.__name__!r})()))",
                      freed_memory_crashes=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.strip() == expected

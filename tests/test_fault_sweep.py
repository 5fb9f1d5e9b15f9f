"""Fault sweeps: a sibling call made to raise at every point of a realistic
CSingleScopeNameFinder.Find, of the definition scan's final verdict and of
the three constructors.  Each time the injected exception must leave
unchanged, every info-bytes iterator opened must be finished, what was
recorded before the fault must stay recorded (and be part of the full
answer), and no reference to the caller's objects may be left behind.

The sweep over CCompletionsBuilder.Build lives with the Build scenes
(test_build_scenes.py)."""

import sys

import pytest
from scene import (InjectedFault, Scene, at, calls_made, check_iterators_finished, ib,
                   run_with_fault)

import _isdefinedprobe as probe
from roraruva.completionsbuilder import (CCompletionsBuilder, CSingleScopeNameFinder,
                                         _CIsDefinedSupport)
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey
from roraruva.symbolinfo import CFullyScopedName

APP = "/proj/app/main.py"
APP_PYI = "/proj/app/main.pyi"
BUILTINS = "<builtins>/builtins.py"
BUILTINS_PYI = "<builtins>/builtins.pyi"

# ---------------------------------------------------------------------------
# The scene Find walks: the module scope of an application, a class seen from
# one of its instances, and a function body.

MODULE_NAMES = {
    "os": ib(":s", ":ios"),
    "p": ib(":s", ":Fos path", ":aos.path"),
    "annotations": ib(":s", ":F__future__ annotations"),
    "division": ib(":F__future__ division"),
    "not_future": ib(":s", ":F__future__x not_future"),
    "config": ib(":s{}", ":g", ":g"),
    "main": ib(":s", ":fmain(argv=)"),
    "App": ib(":s", ":cApp(Base)"),
    "print": ib(":g"),
    "counter": ib(":G", ":s0"),
    "VERSION": at(APP_PYI, ":hstr"),
    "Decimal": at(APP_PYI, ":s", ":Fdecimal Decimal"),
    "_cache": at(APP_PYI, ":s{}"),
    "T": ib(":p"),
    "__mangled": ib(":s1", ":g"),
    "attr.sub": ib(":s"),
    "items[0]": ib(":s", ":g"),
    "odd": ib(":Z", b":\xff"),
    "return": ib(":s", ":g"),
    "missing": None,
    "hidden": ib(":s", ":g"),
}

CLASS_NAMES = {
    "run": ib(":s", ":mrun(self)"),
    "name": ib(":hstr"),
    "Nested": ib(":s", ":cNested()"),
}

INSTANCE_NAMES = {
    "state": ib(":s", ":g"),
    "cache": ib(at(APP_PYI, ":s{}")),
}

FUNCTION_NAMES = {
    "argv": ib(":s", ":A"),
    "result": ib(":s", ":g"),
    "counter": ib(":G", ":g"),
    "helper": ib(":s", ":fhelper()"),
    "os": ib(":g"),
}

# (scope, class or module names, instance names, inst_names), in the order the
# scanner hands the records to one finder
FIND_CALLS = [
    ("", MODULE_NAMES, None, False),
    ("App()", CLASS_NAMES, INSTANCE_NAMES, False),
    ("App()", CLASS_NAMES, INSTANCE_NAMES, True),
    ("main", FUNCTION_NAMES, None, False),
]

# What the four Find calls record together.
FULL_DEFINED = {"os", "p", "annotations", "not_future", "config", "main", "App", "counter",
                "VERSION", "T", "__mangled", "attr.sub", "items[0]", "run", "name", "Nested",
                "state", "cache", "argv", "result", "helper"}
FULL_USED = {"annotations", "division", "config", "print", "__mangled", "items[0]", "state",
             "result", "counter", "os"}
FULL_FUTURE = {"annotations", "division"}
FULL_KINDS = {
    "i": {"os"},
    "F": {"p", "annotations", "division", "not_future", "Decimal"},
    "a": {"p"},
    "f": {"main", "helper"},
    "c": {"App", "Nested"},
    "m": {"run"},
    "G": {"counter"},
    "p": {"T"},
    "A": {"argv"},
    "Z": {"odd"},
    "\xff": {"odd"},
}


class FindScene:
    """The records and context of one run; every run gets new ones, so a
    reference left behind shows in their counts."""

    def __init__(self, scene):
        self.engine = scene.engine
        loc = scene.loc(APP)
        self.records = [
            (CScopeInfo(CScopeInfoKey(loc, scope), type_equivs=dict(names),
                        inst_type_equivs=None if inst is None else dict(inst),
                        filtered_out=("hidden",)), inst_names)
            for scope, names, inst, inst_names in FIND_CALLS
        ]
        self.ctx = scene.ctx()

    def held(self):
        """The caller's objects whose reference counts must not move."""
        objs = [self.engine, self.ctx]
        for info, _ in self.records:
            objs += [info, info.key, info.type_equivs]
            objs += [v for v in info.type_equivs.values() if v is not None]
            if info.inst_type_equivs is not None:
                objs += [info.inst_type_equivs, *info.inst_type_equivs.values()]
        return objs

    def find(self, finder):
        for info, inst_names in self.records:
            finder.Find(info, inst_names, self.ctx)


def snapshot(finder):
    kinds = {chr(code): set(names) for code, names in enumerate(finder._fNamesForKind)
             if names is not None}
    return (set(finder.fDefinedNames), set(finder.fNamesUsed), set(finder.fFromFutureNames), kinds)


def contained(small, big):
    """Every name of every set of `small` is in the same set of `big`."""
    defined, used, future, kinds = small
    big_defined, big_used, big_future, big_kinds = big
    return (defined <= big_defined and used <= big_used and future <= big_future
            and all(names <= big_kinds.get(k, set()) for k, names in kinds.items()))


def check_unchanged(fault, n):
    """The fault is the sibling's own exception, not one made from it."""
    assert type(fault) is InjectedFault, n
    message = str(fault)
    assert message.startswith(f"injected sibling fault at call {n} ("), message
    assert fault.__context__ is None and fault.__cause__ is None, n
    return message[message.index("(") + 1:-1]


@pytest.fixture
def scene():
    return Scene()


def test_find_scene_full_result(scene):
    finder = CSingleScopeNameFinder(scene.engine)
    assert run_with_fault(lambda: FindScene(scene).find(finder), 0) is None
    assert snapshot(finder) == (FULL_DEFINED, FULL_USED, FULL_FUTURE, FULL_KINDS)
    check_iterators_finished()


def test_fault_at_every_sibling_call_of_find(scene):
    full_finder, full_run = CSingleScopeNameFinder(scene.engine), FindScene(scene)
    calls = calls_made(lambda: full_run.find(full_finder))
    full = snapshot(full_finder)

    operations, previous = set(), None
    for n in range(1, calls + 1):
        run = FindScene(scene)
        held = run.held()
        before = [sys.getrefcount(o) for o in held]
        finder = CSingleScopeNameFinder(scene.engine)

        fault = run_with_fault(lambda: run.find(finder), n)

        operations.add(check_unchanged(fault, n))
        check_iterators_finished()
        got = snapshot(finder)
        assert contained(got, full), n
        # what an earlier fault let through is recorded by every later one too
        if previous is not None:
            assert contained(previous, got), n
        previous = got
        del finder, fault
        assert [sys.getrefcount(o) for o in held] == before, n

    # one call more than the scene makes: nothing raises, the full answer
    finder, run = CSingleScopeNameFinder(scene.engine), FindScene(scene)
    assert run_with_fault(lambda: run.find(finder), calls + 1) is None
    assert snapshot(finder) == full
    kinds = {op.split(".")[0] for op in operations}
    assert {"CInfoBytesIter", "CScopeInfo", "CLocationCache", "symbolinfo", "strutils"} <= kinds, \
        operations


# ---------------------------------------------------------------------------
# The verdict after a complete scan: the paths that ask the symbol helpers and
# the location cache (semi-private module names, the builtins' own stub-only
# names).  The scan loop itself is swept with the other is-defined tests.

VERDICT_SCANS = [
    # (path, scope, name, entries, verdict path or None)
    (APP, "", "_cache", [at(APP_PYI, ":s{}")], APP_PYI),
    (APP, "", "public", [at(APP_PYI, ":s{}")], APP),
    (BUILTINS, "", "function", [at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":cfunction()")],
     BUILTINS_PYI),
    (BUILTINS, "", "ellipsis", [at(BUILTINS_PYI, ":s")], BUILTINS_PYI),
    (BUILTINS, "", "len", [at(BUILTINS_PYI, ":s")], BUILTINS),
    (BUILTINS, "list", "function", [at(BUILTINS_PYI, ":s")], BUILTINS),
]


@pytest.mark.parametrize("path, scope, name, entries, verdict", VERDICT_SCANS)
def test_fault_at_every_sibling_call_of_the_verdict(scene, path, scope, name, entries, verdict):
    support = _CIsDefinedSupport(scene.engine, scene.cache)
    for_loc = scene.loc(path)
    answers = []

    def scan():
        info = CScopeInfo(CScopeInfoKey(for_loc, scope))
        fs = CFullyScopedName(for_loc, scope, name)
        answers.append(probe.is_defined_in_bytes(support, fs, ib(*entries), info,
                                                 {"include_names": 1, "include_used": 1},
                                                 scene.ctx()))

    calls = calls_made(scan)
    assert answers.pop() is scene.loc(verdict)
    for n in range(1, calls + 1):
        check_unchanged(run_with_fault(scan, n), n)
        check_iterators_finished()
        assert answers == []
    assert run_with_fault(scan, calls + 1) is None
    assert answers.pop() is scene.loc(verdict)


# ---------------------------------------------------------------------------
# Constructors: a fault while the 32 info filters or the base class are made

CONSTRUCTORS = {
    "builder": lambda s: CCompletionsBuilder(
        s.engine, visible_from=s.fs(APP, "", "main"), fully_scoped_dict={}, resolved_dict={},
        incomplete_dict={}, invocation_keyword_args_only=True),
    "finder": lambda s: CSingleScopeNameFinder(s.engine),
    "is-defined support": lambda s: _CIsDefinedSupport(s.engine, s.cache),
}


@pytest.mark.parametrize("make", CONSTRUCTORS.values(), ids=CONSTRUCTORS.keys())
def test_fault_at_every_sibling_call_of_a_constructor(scene, make):
    made = []
    calls = calls_made(lambda: made.append(make(scene)))
    assert calls >= 32
    made.clear()
    held = [scene.engine, scene.cache]
    before = [sys.getrefcount(o) for o in held]

    operations = set()
    for n in range(1, calls + 1):
        operations.add(check_unchanged(run_with_fault(lambda: made.append(make(scene)), n), n))
        assert made == []
    assert [sys.getrefcount(o) for o in held] == before
    assert "CKindFilter.__new__" in operations

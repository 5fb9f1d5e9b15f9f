"""Hostile input through Build and Find: malformed, odd or huge info bytes,
names of the wrong type, and name tables changed by code that runs in the
middle of the walk.  Each input gets a clean exception (the one the module or
the sibling names) or a sound result, never a crash; every info-bytes
iterator opened is finished and every resolution context made is done."""

import pytest
from scene import Scene, check_protocol_finished, ib

from roraruva.completionsbuilder import CCompletionsBuilder, CSingleScopeNameFinder
from roraruva.inferenceengine import CInferenceEngine
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey

SRC = "/proj/hostile/mod.py"

MB = 1 << 20


class MyStr(str):
    pass


class MyDict(dict):
    pass


def build_module(table):
    """Build over a module whose name table is `table`; returns the builder."""
    scene = Scene()
    scene.engine.AddScope(scene.loc(SRC), "", type_equivs=table)
    builder = CCompletionsBuilder(scene.engine)
    builder.Build({scene.module_record(SRC)}, None)
    return builder


def find_module(table):
    """Find over a module record whose name table is `table`; returns the finder."""
    scene = Scene()
    info = CScopeInfo(CScopeInfoKey(scene.loc(SRC), ""), type_equivs=table)
    finder = CSingleScopeNameFinder(scene.engine)
    finder.Find(info, False, scene.ctx())
    return finder


def kinds_of(finder):
    return {code: names for code, names in enumerate(finder._fNamesForKind) if names is not None}


def expect(call, error, message):
    """Runs `call`; None when `error` is None, else the exception it raised,
    whose message must be `message` exactly."""
    if error is None:
        return call()
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message
    return raised.value


# ---------------------------------------------------------------------------
# Info bytes of one name

NO_TAB = "location marker without a tab in info bytes entry "

INFO_BYTES = [
    # (id, info bytes of "n", error, message, completions of Build, kinds Find files "n" under)
    ("empty", b"", None, None, {}, {}),
    ("only-newlines", b"\n\n\n", None, None, {}, {}),
    ("lone-colon", b":", None, None, {}, {ord("="): {"n"}}),
    ("unknown-kinds", b":Z\n:\x01\n:\xff", None, None, {}, {0x5A: {"n"}, 1: {"n"}, 0xFF: {"n"}}),
    ("nul-kind", b":\x00", None, None, {}, {ord("="): {"n"}}),
    ("embedded-nul", b":s\x00tail\n:\x00\x00", None, None, {"n": ()}, {ord("="): {"n"}}),
    ("marker-alone", b"@", ValueError, NO_TAB + "b'@'", {}, {}),
    ("marker-without-tab", b"@/proj/hostile/mod.pyi:s", ValueError,
     NO_TAB + "b'@/proj/hostile/mod.pyi:s'", {}, {}),
    ("marker-naming-nothing", b"@\t:s", ValueError,
     "location marker naming no location in info bytes entry b'@\\t:s'", {}, {}),
    ("truncated-after-an-entry", b":s\n:ff()\n@", ValueError, NO_TAB + "b'@'", {}, {}),
    ("marker-not-utf8", b"@/proj/\xff.pyi\t:s", UnicodeDecodeError,
     "'utf-8' codec can't decode byte 0xff in position 6: invalid start byte", {}, {}),
    ("marker-at-unknown-file", b"@/nowhere/else.py\t:s", None, None, {"n": ()}, {}),
    ("one-megabyte-entry", b":s" + b"x" * MB, None, None, {"n": ()}, {}),
    ("hundred-thousand-entries", b"\n".join([b":g"] * 100_000 + [b":s", b":ff()"]), None, None,
     {"n": ("function",)}, {ord("f"): {"n"}}),
]


@pytest.mark.parametrize("ibytes, error, message, completions, kinds",
                         [case[1:] for case in INFO_BYTES], ids=[case[0] for case in INFO_BYTES])
def test_info_bytes_through_build(ibytes, error, message, completions, kinds):
    builder = None

    def run():
        nonlocal builder
        builder = build_module({"n": ibytes})

    expect(run, error, message)
    if error is None:
        assert builder.GetCompletionsDict() == completions
    check_protocol_finished()


@pytest.mark.parametrize("ibytes, error, message, completions, kinds",
                         [case[1:] for case in INFO_BYTES], ids=[case[0] for case in INFO_BYTES])
def test_info_bytes_through_find(ibytes, error, message, completions, kinds):
    finder = None

    def run():
        nonlocal finder
        finder = find_module({"n": ibytes})

    expect(run, error, message)
    if error is None:
        assert kinds_of(finder) == kinds
        assert finder.fDefinedNames == set(completions)
    check_protocol_finished()


def test_many_names_with_long_info_bytes():
    # 20,000 names, every tenth one bound, each with a 1 kB payload
    table = {f"name{i}": (b":s" if i % 10 == 0 else b":g") + b"v" * 1024 for i in range(20_000)}
    bound = {name for name, ibytes in table.items() if ibytes.startswith(b":s")}

    assert set(build_module(table).GetCompletionsDict()) == bound
    check_protocol_finished()
    finder = find_module(table)
    assert finder.fDefinedNames == bound
    assert finder.fNamesUsed == set(table) - bound
    check_protocol_finished()


# ---------------------------------------------------------------------------
# Name tables of the wrong shape: names that are not strings, values that are
# not bytes, a table that is not exactly a dictionary

TABLES = [
    # (id, table, error, message, names Find defined before the error)
    ("int-name", {"a": b":s", 5: b":s", "b": b":s"}, TypeError, "Expected unicode, got int", {"a"}),
    ("bytes-name", {b"x": b":s"}, TypeError, "Expected unicode, got bytes", set()),
    ("tuple-name", {(1, 2): b":s"}, TypeError, "Expected unicode, got tuple", set()),
    ("str-subclass-name", {MyStr("x"): b":s"}, TypeError, "Expected unicode, got MyStr", set()),
    ("str-value", {"n": ":s"}, TypeError, "InfoBytesIter() argument 'ibytes' must be bytes, not str",
     set()),
    ("int-value", {"n": 5}, TypeError, "InfoBytesIter() argument 'ibytes' must be bytes, not int",
     set()),
    ("bytearray-value", {"n": bytearray(b":s")}, TypeError,
     "InfoBytesIter() argument 'ibytes' must be bytes, not bytearray", set()),
    ("dict-subclass", MyDict(n=b":s"), TypeError, "Expected dict, got MyDict", set()),
]


@pytest.mark.parametrize("table, error, message, defined",
                         [case[1:] for case in TABLES], ids=[case[0] for case in TABLES])
def test_table_shapes_through_build(table, error, message, defined):
    expect(lambda: build_module(table), error, message)
    check_protocol_finished()


@pytest.mark.parametrize("table, error, message, defined",
                         [case[1:] for case in TABLES], ids=[case[0] for case in TABLES])
def test_table_shapes_through_find(table, error, message, defined):
    scene = Scene()
    info = CScopeInfo(CScopeInfoKey(scene.loc(SRC), ""), type_equivs=table)
    finder = CSingleScopeNameFinder(scene.engine)
    expect(lambda: finder.Find(info, False, scene.ctx()), error, message)
    assert finder.fDefinedNames == defined
    check_protocol_finished()


def test_none_name():
    table = {"a": b":s", None: b":s"}
    expect(lambda: build_module(table), TypeError, "'NoneType' object is not iterable")
    check_protocol_finished()
    # the finder takes None as a name (its verdict accepts one) and files it
    # by its string form; whatever it files is a string
    finder = find_module(table)
    assert all(type(name) is str for name in finder.fDefinedNames | finder.fNamesUsed)
    check_protocol_finished()


# ---------------------------------------------------------------------------
# Name tables changed while they are walked


class Hook:
    """A filtered-out entry that stands for `name` (same hash) and runs
    `action` the first time the record compares a name with it."""

    def __init__(self, name, action):
        self.name, self.action = name, action

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        if other == self.name and self.action is not None:
            action, self.action = self.action, None
            action()
        return False


class HookedEngine(CInferenceEngine):
    """Runs `action` on the first property test of the walk."""

    action = None

    def _AddResolvedsForProperty(self, resolved, single_r, ctx):
        if self.action is not None:
            action, self.action = self.action, None
            action()
        return super()._AddResolvedsForProperty(resolved, single_r, ctx)


def fresh(text):
    """A string no one else refers to, so that dropping it from a table
    frees it (`text` of two characters or more: single characters are
    shared by the interpreter)."""
    assert len(text) > 1
    return "".join(list(text))


def grow(table):
    table[fresh("added")] = b":s"


def shrink(table):
    table.pop("beta")


def swap_current(table, current):
    """Same size afterwards: the name being decided is replaced."""
    def run():
        for key in list(table):
            if key == current:
                del table[key]
        table[fresh("newcomer")] = bytes(b":s")
    return run


CHANGED = "dictionary changed size during iteration"


def refuse():
    raise LookupError("filtered-out test refused")


MUTATIONS = [
    # (id, mutation of the table given the name being walked, error, message)
    ("grows", lambda table, current: lambda: grow(table), RuntimeError, CHANGED),
    ("shrinks", lambda table, current: lambda: shrink(table), RuntimeError, CHANGED),
    ("cleared", lambda table, current: table.clear, RuntimeError, CHANGED),
    ("current-name-replaced", swap_current, None, None),
    ("test-raises", lambda table, current: refuse, LookupError, "filtered-out test refused"),
]


def hostile_table():
    """Names and info bytes that only the table refers to."""
    return {fresh("alpha"): ib(":s", ":mmeth(self)"), fresh("beta"): ib(":s"),
            fresh("gamma"): ib(":s")}


@pytest.mark.parametrize("mutate, error, message",
                         [case[1:] for case in MUTATIONS], ids=[case[0] for case in MUTATIONS])
def test_table_changed_by_the_filtered_out_test_during_build(mutate, error, message):
    scene = Scene()
    table = hostile_table()
    hook = Hook("alpha", None)
    scene.engine.AddScope(scene.loc(SRC), "", type_equivs=table, filtered_out=(hook,))
    hook.action = mutate(table, "alpha")
    del table
    builder = CCompletionsBuilder(scene.engine)

    expect(lambda: builder.Build({scene.module_record(SRC)}, None), error, message)
    assert hook.action is None
    if error is None:
        # the name being decided when it left the table is still admitted
        assert "alpha" in builder.GetCompletionsDict()
    check_protocol_finished()


@pytest.mark.parametrize("mutate, error, message",
                         [case[1:] for case in MUTATIONS], ids=[case[0] for case in MUTATIONS])
def test_table_changed_by_the_property_test_during_build(mutate, error, message):
    scene = Scene(HookedEngine())
    class_loc = scene.cls(SRC, "C", hostile_table())
    # the class table as the scope iterator hands it out
    (record,) = scene.engine.ScopeInfoIter(class_loc, "C()", True)
    scene.engine.action = mutate(record.type_equivs, "alpha")
    del record
    builder = CCompletionsBuilder(scene.engine)

    expect(lambda: builder.Build({scene.instance_record(SRC, "C")}, None), error, message)
    assert scene.engine.action is None
    if error is None:
        # the name being decided when it left the table is still admitted
        assert "alpha" in builder.GetCompletionsDict()
    check_protocol_finished()


@pytest.mark.parametrize("mutate, error, message",
                         [case[1:] for case in MUTATIONS], ids=[case[0] for case in MUTATIONS])
def test_table_changed_by_the_filtered_out_test_during_find(mutate, error, message):
    scene = Scene()
    table = hostile_table()
    hook = Hook("alpha", None)
    info = CScopeInfo(CScopeInfoKey(scene.loc(SRC), ""), type_equivs=table, filtered_out=(hook,))
    hook.action = mutate(table, "alpha")
    del table
    finder = CSingleScopeNameFinder(scene.engine)

    expect(lambda: finder.Find(info, False, scene.ctx()), error, message)
    assert hook.action is None
    if error is None:
        assert "alpha" in finder.fDefinedNames
    check_protocol_finished()


def instance_table_scene():
    """A class whose instance table grows when its name "alpha" is compared
    with the record's filtered-out entry."""
    scene = Scene()
    hook = Hook("alpha", None)
    class_loc = scene.cls(SRC, "C", {"m": ib(":s", ":mm(self)")},
                          inst_names={fresh("alpha"): ib(":s"), fresh("beta"): ib(":s")},
                          filtered_out=(hook,))
    (record,) = scene.engine.ScopeInfoIter(class_loc, "C()", True)
    hook.action = lambda table=record.inst_type_equivs: grow(table)
    return scene, record, hook


def test_instance_table_changed_during_build():
    scene, record, hook = instance_table_scene()
    builder = CCompletionsBuilder(scene.engine)
    expect(lambda: builder.Build({scene.instance_record(SRC, "C")}, None), RuntimeError, CHANGED)
    assert hook.action is None
    # the class pass came first; the name being decided when the table grew
    # is still filed, the walk stops before the next one
    assert set(builder.GetCompletionsDict()) == {"m", "alpha"}
    check_protocol_finished()


def test_instance_table_changed_during_find():
    scene, record, hook = instance_table_scene()
    finder = CSingleScopeNameFinder(scene.engine)
    finder.Find(record, False, scene.ctx())
    expect(lambda: finder.Find(record, True, scene.ctx()), RuntimeError, CHANGED)
    assert hook.action is None
    assert finder.fDefinedNames == {"m", "alpha"}
    check_protocol_finished()


def test_results_cleared_while_a_build_runs():
    # the caller empties every result dictionary in the middle of the walk:
    # the build goes on and files the names it still meets
    scene = Scene()
    caller = {"fully_scoped_dict": {}, "resolved_dict": {}, "incomplete_dict": {}}
    builder = CCompletionsBuilder(scene.engine, **caller)

    def clear_everything():
        builder.GetCompletionsDict().clear()
        for d in caller.values():
            d.clear()

    hook = Hook("c", clear_everything)
    scene.engine.AddScope(scene.loc(SRC), "", filtered_out=(hook,), type_equivs={
        "a": ib(":s", ":fa()"), "b": ib(":s"), "c": ib(":s"), "d": ib(":s", ":cD()")})
    builder.Build({scene.module_record(SRC)}, None)

    assert hook.action is None
    assert builder.GetCompletionsDict() == {"c": (), "d": ("class",)}
    check_protocol_finished()


def test_results_cleared_while_find_runs():
    scene = Scene()
    finder = CSingleScopeNameFinder(scene.engine)

    def clear_everything():
        finder.fNamesUsed.clear()
        finder.fDefinedNames.clear()

    hook = Hook("c", clear_everything)
    info = CScopeInfo(CScopeInfoKey(scene.loc(SRC), ""), filtered_out=(hook,), type_equivs={
        "a": ib(":s", ":g"), "b": ib(":s"), "c": ib(":s", ":g"), "d": ib(":g")})
    finder.Find(info, False, scene.ctx())

    assert finder.fDefinedNames == {"c"}
    assert finder.fNamesUsed == {"c", "d"}
    check_protocol_finished()


SPOILS = [
    # (id, change to the finder's per-kind list, error, message)
    # emptied: the list grows back to the kinds met afterwards
    ("emptied", lambda kinds: kinds.clear(), None, None),
    ("entry-not-a-set", lambda kinds: kinds.__setitem__(ord("F"), 5), AttributeError,
     "'int' object has no attribute 'add'"),
    ("entry-frozen", lambda kinds: kinds.__setitem__(ord("F"), frozenset()), AttributeError,
     "'frozenset' object has no attribute 'add'"),
]


@pytest.mark.parametrize("spoil, error, message",
                         [case[1:] for case in SPOILS], ids=[case[0] for case in SPOILS])
def test_per_kind_list_spoiled_while_find_runs(spoil, error, message):
    scene = Scene()
    finder = CSingleScopeNameFinder(scene.engine)
    hook = Hook("beta", lambda: spoil(finder._fNamesForKind))
    info = CScopeInfo(CScopeInfoKey(scene.loc(SRC), ""), filtered_out=(hook,), type_equivs={
        "alpha": ib(":s", ":Fm alpha"), "beta": ib(":s", ":Fm beta", ":ff()")})

    expect(lambda: finder.Find(info, False, scene.ctx()), error, message)
    assert hook.action is None
    if error is None:
        assert kinds_of(finder) == {ord("F"): {"beta"}, ord("f"): {"beta"}}
        assert len(finder._fNamesForKind) == ord("f") + 1
    check_protocol_finished()

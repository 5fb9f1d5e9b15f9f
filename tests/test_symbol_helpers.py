"""The symbol-info and scope helpers as the interpreter sees them: the seven
module functions of roraruva.completionsbuilder and the four methods it
publishes on sibling classes, with their argument errors."""

import ctypes

import pytest

import roraruva.completionsbuilder as cb
from roraruva import pgeninspect
from roraruva import symbolinfo as si
from roraruva.inferencectx import CInferContext
from roraruva.pgeninspect import CNode
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey
from roraruva.symbolinfo import CKindFilter, CLocationCache

DOT_LINE = si._kDotLineScopeName


def call_error(fn, *args, **kwargs):
    """The (type, message) of the exception that the call raises."""
    with pytest.raises(Exception) as info:
        fn(*args, **kwargs)
    return type(info.value), str(info.value)


class BadBool:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


class StrSub(str):
    pass


# ---- argument handling shared by every helper -------------------------------------

ARITY_ERRORS = [
    # function, args, kwargs, message
    (cb.IsDefKind, (), {}, "IsDefKind() takes exactly 1 positional argument (0 given)"),
    (cb.IsDefKind, (1, 2), {}, "IsDefKind() takes exactly 1 positional argument (2 given)"),
    (cb.GetInfoBytesKind, (), {},
     "GetInfoBytesKind() takes exactly 1 positional argument (0 given)"),
    (cb.IsTopLevelModuleScope, ("", ""), {},
     "IsTopLevelModuleScope() takes exactly 1 positional argument (2 given)"),
    (cb.IsDefLineScope, (), {}, "IsDefLineScope() takes exactly 1 positional argument (0 given)"),
    (cb.IsParentOfDefLineScope, ("",), {},
     "IsParentOfDefLineScope() takes exactly 2 positional arguments (1 given)"),
    (cb.NextNonNestedUtf8PtrIndex, (b"", 0), {},
     "NextNonNestedUtf8PtrIndex() takes exactly 3 positional arguments (2 given)"),
    (cb.NextNonNestedUtf8PtrIndex, (b"", 0, 0, 0), {},
     "NextNonNestedUtf8PtrIndex() takes exactly 3 positional arguments (4 given)"),
    (cb.FinishedWithNode, (), {},
     "FinishedWithNode() takes exactly 1 positional argument (0 given)"),
    (cb.IsDefKind, (), {"kind": 1, "other": 2},
     "IsDefKind() got an unexpected keyword argument 'other'"),
    (cb.IsDefLineScope, ("",), {"scope": ""},
     "IsDefLineScope() got multiple values for keyword argument 'scope'"),
    (cb.IsParentOfDefLineScope, ("",), {"maybe_parent": ""},
     "IsParentOfDefLineScope() got multiple values for keyword argument 'maybe_parent'"),
]


@pytest.mark.parametrize("fn, args, kwargs, message", ARITY_ERRORS)
def test_argument_count_and_keyword_errors(fn, args, kwargs, message):
    assert call_error(fn, *args, **kwargs) == (TypeError, message)


@pytest.mark.parametrize("fn, kwargs, expected", [
    (cb.IsDefKind, {"kind": si.kFunctionKind}, True),
    (cb.GetInfoBytesKind, {"ibytes_ptr": b":s"}, si.kSetKind),
    (cb.IsTopLevelModuleScope, {"scope": ""}, True),
    (cb.IsDefLineScope, {"scope": "f" + DOT_LINE}, True),
    (cb.IsParentOfDefLineScope, {"maybe_parent": "f", "def_line_scope": "f" + DOT_LINE}, True),
    (cb.NextNonNestedUtf8PtrIndex, {"utf8_ptr": b"ab", "pos": 0, "end_pos": 2}, 1),
])
def test_arguments_by_keyword(fn, kwargs, expected):
    assert fn(**kwargs) == expected


# ---- kind characters -------------------------------------------------------------

KIND_NAMES = ["kGetKind", "kSetKind", "kSetTypeHintKind", "kTypeParameterKind", "kGlobalKind",
              "kNonlocalKind", "kImportKind", "kFromImportKind", "kImportAsNameKind", "kArgKind",
              "kFunctionKind", "kMethodKind", "kUnboundMethodKind", "kClassKind", "kInstanceKind",
              "kModuleKind", "kTypedLiteralKind", "kDefLineScopeKind", "kPlainEquivKind"]
DEF_KINDS = {"kFunctionKind", "kMethodKind", "kUnboundMethodKind"}


@pytest.mark.parametrize("name", KIND_NAMES)
def test_is_def_kind_of_each_kind(name):
    assert cb.IsDefKind(getattr(si, name)) is (name in DEF_KINDS)


@pytest.mark.parametrize("kind", [0, 1, 127, -1, -128])
def test_is_def_kind_of_other_codes(kind):
    assert cb.IsDefKind(kind) is False


CHAR_ERRORS = [
    (128, OverflowError, "value too large to convert to char"),
    (-129, OverflowError, "value too large to convert to char"),
    (2 ** 70, OverflowError, None),
    ("f", TypeError, None),
    (1.0, TypeError, None),
    (None, TypeError, None),
]


@pytest.mark.parametrize("value, exc, message", CHAR_ERRORS)
def test_is_def_kind_argument_errors(value, exc, message):
    got_type, got_message = call_error(cb.IsDefKind, value)
    assert got_type is exc
    if message is not None:
        assert got_message == message


# ---- GetInfoBytesKind ------------------------------------------------------------

PLAIN = si.kPlainEquivKind


@pytest.mark.parametrize("ibytes, expected", [
    (b"", PLAIN),
    (b":", PLAIN),
    (b"=x.y", PLAIN),
    (b"x:s", PLAIN),
    (b":\x00s", PLAIN),  # a NUL second byte ends the entry
    (b":s", ord("s")),
    (b":ff(a,b=)", ord("f")),
    (b":\x7f", 127),
    (b":\xff", -1),  # a C char: bytes of 128 and more are negative
    (b":\x80", -128),
    (bytearray(b":c"), ord("c")),
    (bytearray(b""), PLAIN),
])
def test_get_info_bytes_kind(ibytes, expected):
    assert cb.GetInfoBytesKind(ibytes) == expected


@pytest.mark.parametrize("value", [":s", None, 5, memoryview(b":s")])
def test_get_info_bytes_kind_wants_bytes(value):
    assert call_error(cb.GetInfoBytesKind, value)[0] is TypeError


# ---- scope names -------------------------------------------------------------------


@pytest.mark.parametrize("scope, expected", [
    ("", True),
    ("C", False),
    ("C.method", False),
    (b"", True),
    ([], True),
    ((None,), False),
])
def test_is_top_level_module_scope(scope, expected):
    assert cb.IsTopLevelModuleScope(scope) is expected


@pytest.mark.parametrize("scope, message", [
    (None, "object of type 'NoneType' has no len()"),
    (5, "object of type 'int' has no len()"),
])
def test_is_top_level_module_scope_needs_a_length(scope, message):
    assert call_error(cb.IsTopLevelModuleScope, scope) == (TypeError, message)


@pytest.mark.parametrize("scope, expected", [
    ("f" + DOT_LINE, True),
    ("C.f" + DOT_LINE, True),
    (DOT_LINE, True),
    ("f", False),
    ("", False),
    ("f" + DOT_LINE + ".inner", False),
    (DOT_LINE[1:], False),
])
def test_is_def_line_scope(scope, expected):
    assert cb.IsDefLineScope(scope) is expected


@pytest.mark.parametrize("scope, error", [
    (None, (AttributeError, "'NoneType' object has no attribute 'endswith'")),
    (b"f", (TypeError, "Argument 'scope' has incorrect type (expected str, got bytes)")),
    (StrSub("f"), (TypeError, "Argument 'scope' has incorrect type (expected str, got StrSub)")),
])
def test_is_def_line_scope_errors(scope, error):
    assert call_error(cb.IsDefLineScope, scope) == error


@pytest.fixture
def dot_line_ending():
    """Points the variable that the symbol-information module exports for
    the def-line ending (which the helpers read at call time) at another
    object for one test, and back afterwards."""
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype = ctypes.c_char_p
    get_name.argtypes = [ctypes.py_object]
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    capsule = si.__pyx_capi__["_kDotLineScopeName"]
    slot = ctypes.c_void_p.from_address(get_pointer(capsule, get_name(capsule)))
    original, held = slot.value, []

    def point_at(value):
        held.append(value)  # the variable does not own it: keep it alive here
        slot.value = id(value)

    yield point_at
    slot.value = original


def endswith_outcome(scope, ending):
    """What str.endswith answers or raises, as (result, None) or (type, message)."""
    try:
        return scope.endswith(ending), None
    except TypeError as e:
        return TypeError, str(e)


@pytest.mark.parametrize("ending, scope", [
    (("@x", "@y"), "f@y"),
    (("@x", "@y"), "f@x"),
    (("@x", "@y"), "f@z"),
    ((), "f"),
    (("@x", 1), "f@x"),  # a match before the bad member answers
    (("@x", 1), "f"),
    (1, "f"),
    (None, "f"),
], ids=repr)
def test_is_def_line_scope_follows_str_endswith_for_any_ending(dot_line_ending, ending, scope):
    dot_line_ending(ending)
    try:
        got = cb.IsDefLineScope(scope), None
    except TypeError as e:
        got = TypeError, str(e)
    assert got == endswith_outcome(scope, ending)


def test_is_parent_of_def_line_scope_needs_the_ending_length(dot_line_ending):
    dot_line_ending(None)
    assert call_error(cb.IsParentOfDefLineScope, "f", "f@") == (
        TypeError, "object of type 'NoneType' has no len()")


@pytest.mark.parametrize("parent, scope, expected", [
    ("f", "f" + DOT_LINE, True),
    ("", DOT_LINE, True),
    ("C.f", "C.f" + DOT_LINE, True),
    ("ab", "xy" + "z" * len(DOT_LINE), True),  # only the lengths count
    ("\u00e9", "\u00e9" + DOT_LINE, True),  # lengths in characters, not bytes
    ("f", "f", False),
    ("f", "g" + DOT_LINE, True),
    ("fg", "f" + DOT_LINE, False),
])
def test_is_parent_of_def_line_scope(parent, scope, expected):
    assert cb.IsParentOfDefLineScope(parent, scope) is expected


@pytest.mark.parametrize("parent, scope, error", [
    (None, "f", (TypeError, "object of type 'NoneType' has no len()")),
    ("f", None, (TypeError, "object of type 'NoneType' has no len()")),
    (1, "f", (TypeError,
              "Argument 'maybe_parent' has incorrect type (expected str, got int)")),
    ("f", b"f", (TypeError,
                 "Argument 'def_line_scope' has incorrect type (expected str, got bytes)")),
])
def test_is_parent_of_def_line_scope_errors(parent, scope, error):
    assert call_error(cb.IsParentOfDefLineScope, parent, scope) == error


# ---- NextNonNestedUtf8PtrIndex ---------------------------------------------------------


@pytest.mark.parametrize("text, pos, end_pos, expected", [
    (b"abc", 0, 3, 1),
    (b"abc", 2, 3, 3),
    (b"abc", 3, 3, -1),
    (b"abc", 2, 1, -1),
    (b"abc", -1, 3, -1),
    (b"", 0, 0, -1),
    (b"(a)b", 0, 4, 3),
    (b"[a[b]]c", 0, 7, 6),
    (b"{x: 1}.y", 0, 8, 6),
    (b"f(a)", 1, 4, 4),
    (b"'a'b", 0, 4, 3),
    (b'"a(b"c', 0, 6, 5),
    (b"(')')x", 0, 6, 5),
    (b"\xc3\xa9x", 0, 3, 1),  # any byte that opens nothing is one item
    (bytearray(b"[1]"), 0, 3, 3),
    # an end past the buffer is the buffer's end
    (b"abc", 4, 4, -1),
    (b"abc", 10, 10, -1),
    (b"abc", 9, 5, -1),
    (b"", 1, 1, -1),
    (b"abc", 0, 4, 1),
    (b"(abc", 0, 10, 4),   # an unclosed group runs to the buffer's end
    (b"x'ab", 1, 2**62, 4),
])
def test_next_non_nested_index(text, pos, end_pos, expected):
    assert cb.NextNonNestedUtf8PtrIndex(text, pos, end_pos) == expected


def test_next_non_nested_index_steps_over_string_prefixes_one_byte_at_a_time():
    text = b"fr'x(y'+1"
    positions, pos = [], 0
    while pos != -1:
        positions.append(pos)
        pos = cb.NextNonNestedUtf8PtrIndex(text, pos, len(text))
    assert positions == [0, 1, 2, 7, 8, 9]


@pytest.mark.parametrize("text, delegated", [
    (b"(a)", True), (b"[a]", True), (b"{a}", True), (b"'a'", True), (b'"a"', True),
    (b"a()", False), (b")a", False), (b"]", False), (b"}", False), (b"`a`", False),
])
def test_next_non_nested_index_hands_only_openers_to_the_sibling(fault, text, delegated):
    fault(1, KeyError)
    if delegated:
        assert call_error(cb.NextNonNestedUtf8PtrIndex, text, 0, len(text))[0] is KeyError
    else:
        assert cb.NextNonNestedUtf8PtrIndex(text, 0, len(text)) == 1


def test_next_non_nested_index_reads_the_buffer_after_the_positions():
    buffer = bytearray(b"(" * 64)

    class ShrinkingIndex:
        def __index__(self):
            buffer.clear()
            return 64

    # The end is bounded by the buffer as it is when it is read: empty.
    assert cb.NextNonNestedUtf8PtrIndex(buffer, 0, ShrinkingIndex()) == -1


@pytest.mark.parametrize("args, exc, message", [
    (("ab", 0, 2), TypeError, "expected bytes, str found"),
    ((None, 0, 2), TypeError, "expected bytes, NoneType found"),
    # arguments are converted in order: the buffer's error comes first
    (("ab", "0", 2), TypeError, "expected bytes, str found"),
    ((b"ab", "0", 2.0), TypeError, "'str' object cannot be interpreted as an integer"),
    ((b"ab", 0, 2.0), TypeError, "'float' object cannot be interpreted as an integer"),
    ((b"ab", 2 ** 70, 2), OverflowError, None),
])
def test_next_non_nested_index_argument_errors(args, exc, message):
    got_type, got_message = call_error(cb.NextNonNestedUtf8PtrIndex, *args)
    assert got_type is exc
    if message is not None:
        assert got_message == message


# ---- FinishedWithNode -----------------------------------------------------------------


class NodeSub(CNode):
    pass


@pytest.fixture
def finished_calls():
    pgeninspect.ResetFinishedCalls()
    yield pgeninspect.FinishedCalls
    pgeninspect.ResetFinishedCalls()


@pytest.mark.parametrize("make_node", [lambda: CNode("atom"), lambda: NodeSub("atom"),
                                       lambda: None], ids=["node", "subclass", "None"])
def test_finished_with_node_hands_the_node_over_with_flag_zero(finished_calls, make_node):
    node = make_node()
    assert cb.FinishedWithNode(node) is None
    assert cb.FinishedWithNode(node=node) is None
    calls = finished_calls()
    assert len(calls) == 2 and all(n is node and flag == 0 for n, flag in calls)


def test_finished_with_node_errors_propagate(finished_calls, fault):
    fault(1, KeyError)
    assert call_error(cb.FinishedWithNode, None)[0] is KeyError
    assert finished_calls() == []


def test_finished_with_node_wants_a_node():
    assert call_error(cb.FinishedWithNode, 5) == (
        TypeError,
        "Argument 'node' has incorrect type (expected roraruva.pgeninspect.CNode, got int)")


# ---- methods published on sibling classes ------------------------------------------------


@pytest.mark.parametrize("cls, name", [(CLocationCache, "GetBuiltinLoc"),
                                       (CKindFilter, "KindMatches"),
                                       (CScopeInfo, "GetInfoBytes"),
                                       (CInferContext, "_CInferContext__Isolated")])
def test_methods_are_published_in_the_class_dict(cls, name):
    method = cls.__dict__[name]
    assert type(method).__name__ == "method_descriptor"
    assert method.__objclass__ is cls
    with pytest.raises(TypeError):
        method(object())  # the descriptor checks its instance


class TestGetBuiltinLoc:
    def test_computes_once_and_hands_out_the_same_object(self):
        cache = CLocationCache()
        assert cache.fBuiltinLoc is None
        loc = cache.GetBuiltinLoc()
        assert loc == "<builtins>/builtins.py"
        assert cache.fBuiltinLoc is loc
        assert cache.GetBuiltinLoc() is loc

    @pytest.mark.parametrize("computed, expected_calls", [("/lib/builtins.py", 1), (None, 3)])
    def test_computation_runs_until_it_sets_the_location(self, computed, expected_calls):
        calls = []

        def compute(cache):
            calls.append(cache)
            return computed

        cache = CLocationCache(compute_hook=compute)
        assert [cache.GetBuiltinLoc() for _ in range(3)] == [computed] * 3
        assert calls == [cache] * expected_calls

    def test_computation_errors_propagate(self):
        def fail(cache):
            raise KeyError("no builtins")
        cache = CLocationCache(compute_hook=fail)
        assert call_error(cache.GetBuiltinLoc) == (KeyError, "'no builtins'")
        assert cache.fBuiltinLoc is None

    @pytest.mark.parametrize("args, kwargs, message", [
        ((1,), {}, "GetBuiltinLoc() takes exactly 0 positional arguments (1 given)"),
        ((), {"x": 1}, "GetBuiltinLoc() got an unexpected keyword argument 'x'"),
    ])
    def test_takes_no_arguments(self, args, kwargs, message):
        assert call_error(CLocationCache().GetBuiltinLoc, *args, **kwargs) == (TypeError, message)


class TestKindMatches:
    @pytest.mark.parametrize("prefixes, kind, expected", [
        (("kSetPrefix", "kFunctionPrefix"), "kSetKind", True),
        (("kSetPrefix", "kFunctionPrefix"), "kFunctionKind", True),
        (("kSetPrefix", "kFunctionPrefix"), "kGetKind", False),
        (("kPlainEquivSpec",), "kPlainEquivKind", True),
        (("kPlainEquivSpec",), "kSetKind", False),
        ((), "kSetKind", False),
    ])
    def test_kinds_of_the_filter(self, prefixes, kind, expected):
        kind_filter = CKindFilter(*(getattr(si, p) for p in prefixes))
        assert kind_filter.KindMatches(getattr(si, kind)) is expected
        assert kind_filter.KindMatches(kind=getattr(si, kind)) is expected

    @pytest.mark.parametrize("kind", [0, 127, -1, -128])
    def test_codes_outside_the_vocabulary_do_not_match(self, kind):
        assert CKindFilter(si.kSetPrefix).KindMatches(kind) is False

    @pytest.mark.parametrize("value, exc", [(128, OverflowError), (-129, OverflowError),
                                            ("s", TypeError)])
    def test_argument_errors(self, value, exc):
        assert call_error(CKindFilter().KindMatches, value)[0] is exc

    def test_argument_count(self):
        assert call_error(CKindFilter().KindMatches) == (
            TypeError, "KindMatches() takes exactly 1 positional argument (0 given)")


@pytest.fixture
def scope_info():
    key = CScopeInfoKey("/src/m.py", "C")
    return CScopeInfo(key, type_equivs={"a": b":s"}, inst_type_equivs={"b": b":g"})


class TestGetInfoBytes:
    @pytest.mark.parametrize("args, kwargs, expected", [
        (("a",), {}, b":s"),
        (("zz",), {}, None),
        (("zz", b"dflt"), {}, b"dflt"),
        (("b",), {}, None),
        (("b", None, True), {}, b":g"),
        (("a", None, 1), {}, None),
        (("b", None, "yes"), {}, b":g"),
        ((), {"name": "b", "inst": True}, b":g"),
        ((), {"name": "zz", "default": 7}, 7),
    ])
    def test_lookup(self, scope_info, args, kwargs, expected):
        assert scope_info.GetInfoBytes(*args, **kwargs) == expected

    def test_default_is_handed_back_itself(self, scope_info):
        default = object()
        assert scope_info.GetInfoBytes("zz", default) is default

    @pytest.mark.parametrize("args, kwargs, error", [
        ((), {}, (TypeError, "GetInfoBytes() takes at least 1 positional argument (0 given)")),
        (("a", None, False, 1), {},
         (TypeError, "GetInfoBytes() takes at most 3 positional arguments (4 given)")),
        (("a",), {"name": "a"},
         (TypeError, "GetInfoBytes() got multiple values for keyword argument 'name'")),
        (("a", None, BadBool()), {}, (ZeroDivisionError, "no truth")),
    ])
    def test_errors(self, scope_info, args, kwargs, error):
        assert call_error(scope_info.GetInfoBytes, *args, **kwargs) == error

    def test_lookup_errors_propagate(self, scope_info, fault):
        fault(1, KeyError)
        assert call_error(scope_info.GetInfoBytes, "a")[0] is KeyError

    def test_a_subclass_calling_up_is_not_dispatched_back_to_itself(self):
        calls = []

        class Info(CScopeInfo):
            def GetInfoBytes(self, name, default=None, inst=False):
                calls.append(name)
                return super().GetInfoBytes(name, default, inst)

        info = Info(CScopeInfoKey("/src/m.py", ""), type_equivs={"a": b":s"})
        assert info.GetInfoBytes("a") == b":s"
        assert calls == ["a"]


class TestIsolated:
    @pytest.mark.parametrize("isolated, reasons, reason, expected", [
        (0, None, None, False),
        (0, {"a": 1}, "a", False),
        (1, None, None, True),
        (1, None, "anything", True),
        (1, {"a": 1}, None, True),
        (1, {"a": 1}, "a", True),
        (1, {"a": 1}, "b", False),
        (1, {}, "a", False),
        (-5, {"a": 1}, "a", True),  # any non-zero marker isolates
    ])
    def test_isolation(self, isolated, reasons, reason, expected):
        ctx = CInferContext(isolated=isolated, isolation_reasons=reasons)
        assert ctx._CInferContext__Isolated(reason) is expected

    def test_reasons_replaced_during_the_search_stay_alive_until_it_ends(self):
        ctx = CInferContext(isolated=1, isolation_reasons={"a": 1})
        made_after = []

        class Reason:
            def __hash__(self):
                ctx._CInferContext__fIsolationReasons = None  # drops the only reference
                made_after.append({"b": 2})  # would take over a freed dictionary's memory
                return hash("a")

            def __eq__(self, other):
                return other == "a"

        assert ctx._CInferContext__Isolated(Reason()) is True
        assert ctx._CInferContext__fIsolationReasons is None

    def test_unhashable_reason_propagates(self):
        ctx = CInferContext(isolated=1, isolation_reasons={"a": 1})
        assert call_error(ctx._CInferContext__Isolated, []) == (TypeError,
                                                                "unhashable type: 'list'")

    def test_argument_count(self):
        assert call_error(CInferContext()._CInferContext__Isolated) == (
            TypeError, "_CInferContext__Isolated() takes exactly 1 positional argument (0 given)")

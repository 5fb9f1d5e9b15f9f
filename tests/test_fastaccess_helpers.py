"""The fast-access helpers: the module functions published in
roraruva.completionsbuilder and the methods it stores on the fast-access
module's CLogger and CNonNestedSearch."""

import gc
import math
import struct
import subprocess
import sys
import time

import pytest
from hypothesis import given, settings, strategies as st

import roraruva.completionsbuilder as cb
from roraruva import _fastaccess
from roraruva._fastaccess import CLogger, CNonNestedSearch


class MyBytes(bytes):
    pass


class MyStr(str):
    pass


@pytest.fixture
def clock():
    """Replaces the fast-access clock; the real one is put back afterwards."""
    original = _fastaccess.GetTimeFunc()
    yield _fastaccess.SetTimeFunc
    _fastaccess.SetTimeFunc(original)


def bits(f):
    return struct.unpack("<Q", struct.pack("<d", f))[0]


def from_bits(n):
    return struct.unpack("<d", struct.pack("<Q", n))[0]


# ---- argument handling --------------------------------------------------------


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: cb.StrInStr(b"a"), "StrInStr() takes exactly 2 positional arguments (1 given)"),
        (lambda: cb.IsAlnum(), "IsAlnum() takes exactly 1 positional argument (0 given)"),
        (lambda: cb.IsDigit(1, 2), "IsDigit() takes exactly 1 positional argument (2 given)"),
        (lambda: cb.ULongLongValueForDoubleBits(),
         "ULongLongValueForDoubleBits() takes exactly 1 positional argument (0 given)"),
        (lambda: cb.DoubleValueForULongLongBits(1, 2),
         "DoubleValueForULongLongBits() takes exactly 1 positional argument (2 given)"),
        (lambda: cb.DoubleValueForPyIntBits(),
         "DoubleValueForPyIntBits() takes exactly 1 positional argument (0 given)"),
        (lambda: cb.GetNowTime(1), "GetNowTime() takes exactly 0 positional arguments (1 given)"),
        (lambda: cb.OutOfTime(), "OutOfTime() takes exactly 1 positional argument (0 given)"),
        (lambda: cb.LocationsEqual(1),
         "LocationsEqual() takes exactly 2 positional arguments (1 given)"),
        (lambda: CLogger().Log1(), "Log1() takes at least 1 positional argument (0 given)"),
        (lambda: CLogger().Log3("a", (), 1),
         "Log3() takes at most 2 positional arguments (3 given)"),
        (lambda: CNonNestedSearch().InitWith(b"a"),
         "InitWith() takes exactly 4 positional arguments (1 given)"),
        (lambda: CNonNestedSearch().FindNext(1),
         "FindNext() takes exactly 0 positional arguments (1 given)"),
        (lambda: CNonNestedSearch().Clear(1, 2),
         "Clear() takes exactly 0 positional arguments (2 given)"),
        (lambda: cb.GetNowTime(x=1), "GetNowTime() got an unexpected keyword argument 'x'"),
        (lambda: cb.StrInStr(b"a", sub=b"b"),
         "StrInStr() got multiple values for keyword argument 'sub'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: cb.StrInStr(whole=b"abc", sub=b"bc"), True),
        (lambda: cb.IsDigit(c=ord("3")), True),
        (lambda: cb.DoubleValueForPyIntBits(l=bits(2.5)), 2.5),
        (lambda: cb.ULongLongValueForDoubleBits(f=2.5), bits(2.5)),
        (lambda: cb.LocationsEqual(loc2=None, loc1=None), True),
    ],
)
def test_arguments_by_keyword(call, expected):
    assert call() == expected


@pytest.mark.parametrize(
    "obj, doc",
    [
        (cb.ULongLongValueForDoubleBits,
         " Returns the long long value with the same bit values as double"),
        (cb.DoubleValueForULongLongBits,
         " Returns double with the bit value of given unsigned long long"),
        (cb.DoubleValueForPyIntBits,
         " Returns double with the bit value of given PyInt.  Needed because\n"
         "  passing a negative number to DoubleValueForULongLongBits raises an\n"
         "  exception"),
        (cb.GetNowTime, " Get the time value of now; equivalent to time.time()"),
        (CNonNestedSearch.InitWith,
         " Initialize with to_search object. The start & end arguments are utf8\n"
         "    offsets even if to_search is a str / unicode"),
    ],
)
def test_docstrings(obj, doc):
    assert obj.__doc__ == doc


# ---- byte tests -------------------------------------------------------------------


@pytest.mark.parametrize(
    "sub, whole, expected",
    [
        (b"bc", b"abcd", True),
        (b"x", b"abc", False),
        (b"", b"abc", True),
        (b"", b"", True),
        (b"abcd", b"abc", False),
        (b"d", b"abc\0d", False),  # nothing after an embedded NUL is seen
        (b"a\0zzz", b"xa", True),
    ],
)
def test_str_in_str(sub, whole, expected):
    assert cb.StrInStr(sub, whole) is expected


@pytest.mark.parametrize(
    "sub, whole",
    [("a", "abc"), (b"a", "abc"), (None, b"a"), (b"a", bytearray(b"a")), (MyBytes(b"a"), b"a")],
)
def test_str_in_str_wants_two_bytes(sub, whole):
    with pytest.raises(TypeError) as info:
        cb.StrInStr(sub, whole)
    assert str(info.value) == "Both sub and whole must be strings"


@pytest.mark.parametrize(
    "c, alnum, digit",
    [
        (ord("a"), True, False),
        (ord("Z"), True, False),
        (ord("0"), True, True),
        (ord("9"), True, True),
        (ord("_"), False, False),
        (ord(" "), False, False),
        (0, False, False),
        (127, False, False),
        (-1, False, False),    # bytes of 128 and up are in no class
        (-128, False, False),
        (-0x3D, False, False),  # 0xC3, which some locales call a letter
    ],
)
def test_is_alnum_is_digit(c, alnum, digit):
    assert cb.IsAlnum(c) is alnum
    assert cb.IsDigit(c) is digit


@pytest.mark.parametrize("c", [128, -129, 2**70])
@pytest.mark.parametrize("name", ["IsAlnum", "IsDigit"])
def test_is_alnum_is_digit_out_of_char_range(name, c):
    with pytest.raises(OverflowError) as info:
        getattr(cb, name)(c)
    assert str(info.value) == "value too large to convert to char"


# ---- bit conversions -----------------------------------------------------------------


@pytest.mark.parametrize(
    "f, expected",
    [
        (1.0, 0x3FF0000000000000),
        (-0.0, 0x8000000000000000),
        (0.0, 0),
        (1, 0x3FF0000000000000),  # anything convertible to a float
        (math.inf, 0x7FF0000000000000),
    ],
)
def test_ulonglong_value_for_double_bits(f, expected):
    assert cb.ULongLongValueForDoubleBits(f) == expected


@pytest.mark.parametrize(
    "l, expected_bits",
    [
        (0x3FF0000000000000, 0x3FF0000000000000),
        (2**64 - 1, 2**64 - 1),
        (0, 0),
    ],
)
def test_double_value_for_ulonglong_bits(l, expected_bits):
    assert cb.ULongLongValueForDoubleBits(cb.DoubleValueForULongLongBits(l)) == expected_bits


@pytest.mark.parametrize(
    "l, expected_bits",
    [
        (-1, 2**64 - 1),  # all ones: a NaN
        (-(2**63), 0x8000000000000000),
        (2**64 + 0x3FF0000000000000, 0x3FF0000000000000),
        (0x4004000000000000, 0x4004000000000000),
    ],
)
def test_double_value_for_pyint_bits(l, expected_bits):
    d = cb.DoubleValueForPyIntBits(l)
    assert cb.ULongLongValueForDoubleBits(d) == expected_bits


def test_all_ones_is_a_nan():
    assert math.isnan(cb.DoubleValueForPyIntBits(-1))


@pytest.mark.parametrize(
    "name, value, exc, message",
    [
        ("DoubleValueForULongLongBits", -1, OverflowError,
         "can't convert negative value to unsigned PY_LONG_LONG"),
        ("DoubleValueForULongLongBits", -(2**70), OverflowError,
         "can't convert negative value to unsigned PY_LONG_LONG"),
        ("DoubleValueForULongLongBits", 2**64, OverflowError, None),
        ("DoubleValueForULongLongBits", 1.5, TypeError, None),
        ("DoubleValueForPyIntBits", 1.5, TypeError, None),
        ("DoubleValueForPyIntBits", None, TypeError, None),
        ("ULongLongValueForDoubleBits", "x", TypeError, None),
        ("ULongLongValueForDoubleBits", 2**1100, OverflowError, None),
    ],
)
def test_bit_conversion_errors(name, value, exc, message):
    with pytest.raises(exc) as info:
        getattr(cb, name)(value)
    if message is not None:
        assert str(info.value) == message


@settings(max_examples=200, derandomize=True)
@given(st.integers(0, 2**64 - 1), st.integers(-3, 3))
def test_bit_conversions_match_struct(n, wrap):
    assert cb.ULongLongValueForDoubleBits(cb.DoubleValueForULongLongBits(n)) == n
    assert cb.ULongLongValueForDoubleBits(cb.DoubleValueForPyIntBits(n + wrap * 2**64)) == n
    f = from_bits(n)
    if not math.isnan(f):
        assert cb.ULongLongValueForDoubleBits(f) == bits(f)


# ---- clock --------------------------------------------------------------------------


def test_get_now_time_uses_the_real_clock_by_default():
    before = time.time()
    now = cb.GetNowTime()
    assert type(now) is float and before - 1 <= now <= time.time() + 1


@pytest.mark.parametrize("value, expected", [(123.5, 123.5), (7, 7.0)])
def test_get_now_time_calls_the_replaceable_clock(clock, value, expected):
    clock(lambda: value)
    now = cb.GetNowTime()
    assert now == expected and type(now) is float


@pytest.mark.parametrize(
    "end_time, expected",
    [(123.5, True), (100, True), (123.6, False), (math.inf, False), (-math.inf, True)],
)
def test_out_of_time(clock, end_time, expected):
    clock(lambda: 123.5)
    assert cb.OutOfTime(end_time) is expected


class ClockFault(Exception):
    pass


def raising_clock():
    raise ClockFault("clock broke")


@pytest.mark.parametrize(
    "func, exc",
    [(raising_clock, ClockFault), (lambda: "soon", TypeError)],
)
@pytest.mark.parametrize("call", [cb.GetNowTime, lambda: cb.OutOfTime(0.0)])
def test_clock_errors_propagate(clock, func, exc, call):
    clock(func)
    with pytest.raises(exc):
        call()


def test_out_of_time_end_time_must_be_a_float():
    with pytest.raises(TypeError):
        cb.OutOfTime("late")


# ---- locations ----------------------------------------------------------------------


def test_locations_equal_is_identity():
    loc = "".join(["/src/", "mod.py"])
    twin = "".join(["/src/", "mod.py"])
    assert loc == twin and loc is not twin
    assert cb.LocationsEqual(loc, loc) is True
    assert cb.LocationsEqual(loc, twin) is False
    assert cb.LocationsEqual(None, None) is True
    assert cb.LocationsEqual(loc, None) is False


# ---- CLogger ------------------------------------------------------------------------


def recording_sink(calls):
    def sink(level, s, args):
        calls.append((level, s, args))
        return f"logged {level}"
    return sink


@pytest.mark.parametrize("level", [1, 2, 3])
@pytest.mark.parametrize(
    "args, kwargs, passed",
    [
        (("msg", (1, 2)), {}, ("msg", (1, 2))),
        (("msg",), {}, ("msg", ())),
        ((), {"args": None, "s": None}, (None, None)),
    ],
)
def test_log_methods_hand_on_to_the_logger(level, args, kwargs, passed):
    calls = []
    logger = CLogger(recording_sink(calls))
    assert getattr(logger, f"Log{level}")(*args, **kwargs) == f"logged {level}"
    assert calls == [(level, *passed)]


@pytest.mark.parametrize(
    "args, message",
    [
        ((1,), "Argument 's' has incorrect type (expected str, got int)"),
        ((MyStr("m"),), "Argument 's' has incorrect type (expected str, got MyStr)"),
        (("m", [1]), "Argument 'args' has incorrect type (expected tuple, got list)"),
    ],
)
def test_log_argument_types(args, message):
    calls = []
    with pytest.raises(TypeError) as info:
        CLogger(recording_sink(calls)).Log2(*args)
    assert str(info.value) == message
    assert calls == []


def test_log_through_the_class_is_not_dispatched_to_a_redefinition():
    class Redefined(CLogger):
        def Log1(self, s, args=()):
            return "redefined"

    calls = []
    logger = Redefined(recording_sink(calls))
    assert logger.Log1("direct") == "redefined"
    assert CLogger.Log1(logger, "through the class") == "logged 1"
    assert calls == [(1, "through the class", ())]


def test_log_errors_propagate(fault):
    class SinkFault(Exception):
        pass

    def sink(level, s, args):
        raise SinkFault(s)

    with pytest.raises(SinkFault):
        CLogger(sink).Log3("boom")
    logger = CLogger(sink)
    fault(1)
    with pytest.raises(RuntimeError, match="injected sibling fault"):
        logger.Log1("m")


# ---- CNonNestedSearch ----------------------------------------------------------------


def find_all(search):
    found = []
    while (r := search.FindNext()) != -1:
        found.append(r)
    return found


def holds(search, obj):
    return any(r is obj for r in gc.get_referents(search))


def fresh(data):
    """An equal object that no one else holds."""
    return data[:1] + data[1:]


@pytest.mark.parametrize(
    "text, to_find, start, end, expected",
    [
        (b"a(b)b", b"b", 0, 5, [4]),       # not inside the parentheses
        (b"a(b)b", b"(", 0, 5, [1]),       # a bracket is found at depth 0
        (b"f(a, b), c, [d, e], {g: h}", b",", 0, 26, [7, 10, 18]),
        (b"x = 'ab' + ab", b"ab", 0, 13, [11]),
        (b'"ab" ab "ab"', b"ab", 0, 12, [5]),
        (b"'(' a", b"a", 0, 5, [4]),       # a bracket in a literal does not nest
        (b"'''a'b''' a", b"a", 0, 11, [10]),
        (b"'a\\'b' a", b"a", 0, 8, [7]),   # an escaped quote does not end it
        (b"'a", b"a", 0, 2, []),           # an unterminated literal runs to the end
        (b"x'y'z'", b"'", 0, 6, [1, 3, 5]),
        (b"abab", b"ab", 0, 4, [0, 2]),
        (b"abab", b"ab", 0, 3, [0]),       # a match must end by `end`
        (b"aaa", b"aa", 0, 3, [0]),        # matches do not overlap
        (b"a,b,c", b",", 2, 5, [3]),
        (b"a,b,c", b",", 0, 1, []),
        (b")a(a", b"a", 0, 4, [3]),        # depth -1 after ")", back to 0 after "("
        (b")a", b"a", 0, 2, []),
        (b"a(b", b"b", 0, 3, []),
        (b"", b"a", 0, 0, []),
        (b"abc", b"", 0, 3, []),           # an empty pattern never matches
        ("é(x)x", b"x", 0, 6, [5]),        # offsets into the UTF-8 form of a str
        ("a€b€", "€".encode(), 0, 8, [1, 5]),
    ],
)
def test_find_next(text, to_find, start, end, expected):
    search = CNonNestedSearch()
    assert search.InitWith(text, to_find, start, end) is None
    assert find_all(search) == expected
    assert search.FindNext() == -1  # and again: the search was cleared


def test_init_with_by_keyword():
    search = CNonNestedSearch()
    search.InitWith(end=5, start=0, to_find_bytes=b"b", to_search=b"a(b)b")
    assert search.FindNext() == 4


@pytest.mark.parametrize("to_search", [None, 42, bytearray(b"a,b")])
def test_init_with_other_text_is_an_empty_search(to_search):
    search = CNonNestedSearch()
    search.InitWith(to_search, b",", 7, 9)  # no text: the positions are not checked
    assert search.FindNext() == -1


@pytest.mark.parametrize("text", [b"a,b,c", "a,b,c"])
def test_search_holds_text_and_pattern_until_exhausted(text):
    text, pattern = fresh(text), fresh(b",")
    search = CNonNestedSearch()
    before = sys.getrefcount(text), sys.getrefcount(pattern)
    search.InitWith(text, pattern, 0, 5)
    assert (sys.getrefcount(text), sys.getrefcount(pattern)) == (before[0] + 1, before[1] + 1)
    assert find_all(search) == [1, 3]
    assert (sys.getrefcount(text), sys.getrefcount(pattern)) == before


def test_search_outlives_the_callers_references():
    search = CNonNestedSearch()
    search.InitWith(fresh(b"a,b (,b) ,b"), fresh(b",b"), 0, 11)
    gc.collect()
    assert find_all(search) == [1, 9]


def test_clear_lets_go_of_text_and_pattern():
    text, pattern = fresh(b"a,b"), fresh(b",")
    search = CNonNestedSearch()
    search.InitWith(text, pattern, 0, 3)
    assert search.Clear() is None
    assert not holds(search, text) and not holds(search, pattern)
    assert search.FindNext() == -1


def test_init_with_replaces_the_previous_search():
    first, second = fresh(b"x,"), fresh("a;b")
    search = CNonNestedSearch()
    search.InitWith(first, b",", 0, 2)
    search.InitWith(second, b";", 0, 3)
    assert not holds(search, first) and holds(search, second)
    assert find_all(search) == [1]


@pytest.mark.parametrize(
    "to_search, to_find, start, end, exc, message",
    [
        (MyBytes(b"a"), b"a", 0, 1, TypeError, "Expected bytes, got MyBytes"),
        (MyStr("a"), b"a", 0, 1, TypeError, "Expected unicode, got MyStr"),
        (b"a", "a", 0, 1, TypeError,
         "Argument 'to_find_bytes' has incorrect type (expected bytes, got str)"),
        (b"a", MyBytes(b"a"), 0, 1, TypeError,
         "Argument 'to_find_bytes' has incorrect type (expected bytes, got MyBytes)"),
        (b"a", b"a", 0.0, 1, TypeError, None),
        ("\ud800", b"a", 0, 1, UnicodeEncodeError, None),
    ],
)
def test_init_with_rejects_before_changing_anything(to_search, to_find, start, end, exc, message):
    search = CNonNestedSearch()
    search.InitWith(b"a,b", b",", 0, 3)
    with pytest.raises(exc) as info:
        search.InitWith(to_search, to_find, start, end)
    if message is not None:
        assert str(info.value) == message
    assert find_all(search) == [1]  # the previous search goes on


@pytest.mark.parametrize(
    "to_search, to_find, start, end, exc, message",
    [
        (b"abc", None, 0, 3, TypeError, "expected bytes, NoneType found"),
        (b"abc", b"a", -1, 3, AssertionError, ""),
        (b"abc", b"a", 4, 3, AssertionError, ""),
        (b"abc", b"a", 0, 4, AssertionError, ""),
        (b"abc", b"a", 0, -1, AssertionError, ""),
        (b"ab\0c,", b",", 0, 5, AssertionError, ""),  # the text ends at its NUL
        ("é", b"a", 0, 3, AssertionError, ""),        # offsets count UTF-8 bytes
    ],
)
def test_init_with_failure_leaves_an_empty_search_holding_the_new_text(
        to_search, to_find, start, end, exc, message):
    to_search = fresh(to_search)
    search = CNonNestedSearch()
    search.InitWith(b"x,y", b",", 0, 3)
    with pytest.raises(exc) as info:
        search.InitWith(to_search, to_find, start, end)
    assert str(info.value) == message
    assert holds(search, to_search)
    assert search.FindNext() == -1
    assert not holds(search, to_search)


def test_positions_are_clamped_to_the_text_without_assertions():
    code = (
        "import roraruva.completionsbuilder\n"
        "from roraruva._fastaccess import CNonNestedSearch\n"
        "s = CNonNestedSearch()\n"
        "s.InitWith(b'a,b', b',', -5, 100)\n"
        "print(s.FindNext(), s.FindNext())\n"
        "s.InitWith('a,b', b'b', 0, 1 << 40)\n"
        "print(s.FindNext())\n"
    )
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert out.split() == ["1", "-1", "2"]


def test_string_literal_errors_propagate(fault):
    search = CNonNestedSearch()
    search.InitWith(b"a 'b' c", b"c", 0, 7)
    fault(1)
    with pytest.raises(RuntimeError, match="injected sibling fault"):
        search.FindNext()


# ---- the non-nested search against a model ----------------------------------------------


def model_literal_end(text, pos, end):
    """Where the fast-access module ends the literal whose quote is at `pos`:
    single or triple quoted, a backslash escapes the next byte, an unterminated
    literal runs to `end`."""
    quote = text[pos]
    triple = pos + 2 < end and text[pos + 1] == quote and text[pos + 2] == quote
    i = pos + (3 if triple else 1)
    while i < end:
        c = text[i]
        if c == ord("\\"):
            i += 2
        elif c != quote:
            i += 1
        elif not triple:
            return i + 1
        elif i + 2 < end and text[i + 1] == quote and text[i + 2] == quote:
            return i + 3
        else:
            i += 1
    return end


def model_search(text, to_find, start, end):
    if not to_find:
        return []
    found, pos, depth = [], start, 0
    while pos < end:
        p, c = pos, text[pos]
        pos = p + 1
        if depth == 0 and text.startswith(to_find, p, end):
            found.append(p)
            pos = p + len(to_find)
        elif c in b"'\"":
            pos = max(model_literal_end(text, p, end), p + 1)
        elif c in b"([{":
            depth += 1
        elif c in b")]}":
            depth -= 1
    return found


SEARCH_PIECES = ["a", "b", "ab", "(", ")", "[", "]", "{", "}", "'", '"', "\\", " ", ",", "é", "€",
                 "😀", "\n"]
PATTERNS = [b"a", b"b", b"ab", b"(", b")", b"'", b'"', b",", b"a,", "é".encode(), "😀".encode()]


@st.composite
def searches(draw):
    text = "".join(draw(st.lists(st.sampled_from(SEARCH_PIECES), max_size=24)))
    raw = text.encode()
    start = draw(st.integers(0, len(raw)))
    end = draw(st.integers(start, len(raw)) | st.integers(0, len(raw)))
    to_search = draw(st.sampled_from([text, raw]))
    return to_search, raw, draw(st.sampled_from(PATTERNS)), start, end


@settings(max_examples=200, derandomize=True)
@given(searches())
def test_find_next_matches_model(case):
    to_search, raw, to_find, start, end = case
    search = CNonNestedSearch()
    search.InitWith(to_search, to_find, start, end)
    assert find_all(search) == model_search(raw, to_find, start, end)

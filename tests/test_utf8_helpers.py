"""The UTF-8 text helpers published in roraruva.completionsbuilder.

Positions are byte offsets into UTF-8; the position helpers are checked
against a plain Python model of the same walk on generated buffers.
"""

import pytest
from fresh_interpreter import run_python
from hypothesis import given, settings, strategies as st

import roraruva.completionsbuilder as cb


class MyBytes(bytes):
    pass


class MyStr(str):
    pass


# a(0) é(1,2) €(3,4,5) 😀(6..9) b(10); 11 bytes
MIXED = "aé€😀b".encode()

# The C locale's classes, which the helpers use for ASCII bytes.
C_SPACE = frozenset(b" \t\n\v\f\r")


def c_isdigit(b):
    return 0x30 <= b <= 0x39


def c_isalnum(b):
    return c_isdigit(b) or 0x41 <= b <= 0x5A or 0x61 <= b <= 0x7A


# ---- argument handling shared by all twelve functions ----------------------


@pytest.mark.parametrize(
    "name, args, message",
    [
        ("OrdAt", ("a",), "OrdAt() takes exactly 2 positional arguments (1 given)"),
        ("Utf8Concat2", ("a", "b", "c"),
         "Utf8Concat2() takes exactly 2 positional arguments (3 given)"),
        ("Utf8Concat3", ("a",), "Utf8Concat3() takes exactly 3 positional arguments (1 given)"),
        ("Utf8Concat4", (), "Utf8Concat4() takes exactly 4 positional arguments (0 given)"),
        ("GetUtf8Ptr", (), "GetUtf8Ptr() takes exactly 1 positional argument (0 given)"),
        ("AdjustUtf8Pos", (b"a", 0, 0),
         "AdjustUtf8Pos() takes exactly 4 positional arguments (3 given)"),
        ("Ucs4CharAtUtf8Pos", (b"a", 0),
         "Ucs4CharAtUtf8Pos() takes exactly 3 positional arguments (2 given)"),
        ("IsSpaceAtUtf8Pos", (b"a", 0, 1, 2),
         "IsSpaceAtUtf8Pos() takes exactly 3 positional arguments (4 given)"),
        ("IsDigitAtUtf8Pos", (b"a",),
         "IsDigitAtUtf8Pos() takes exactly 3 positional arguments (1 given)"),
        ("IsAlnumAtUtf8Pos", (),
         "IsAlnumAtUtf8Pos() takes exactly 3 positional arguments (0 given)"),
        ("PtrFindByte", (b"a", 1, 97),
         "PtrFindByte() takes exactly 4 positional arguments (3 given)"),
        ("BytesFindByte", (b"a",), "BytesFindByte() takes at least 2 positional arguments (1 given)"),
        ("BytesFindByte", (b"a", 97, 0, 0),
         "BytesFindByte() takes at most 3 positional arguments (4 given)"),
    ],
)
def test_argument_count_errors(name, args, message):
    with pytest.raises(TypeError) as info:
        getattr(cb, name)(*args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: cb.OrdAt(i=1, s="xy"), ord("y")),
        (lambda: cb.Utf8Concat3(s2="c", s0="a", s1="b"), "abc"),
        (lambda: cb.GetUtf8Ptr(u="é"), "é".encode()),
        (lambda: cb.AdjustUtf8Pos(MIXED, diff=1, end_pos=11, pos=0), 1),
        (lambda: cb.Ucs4CharAtUtf8Pos(utf8_ptr=MIXED, pos=3, end_pos=11), "€"),
        (lambda: cb.IsDigitAtUtf8Pos(b"7", end_pos=1, pos=0), True),
        (lambda: cb.PtrFindByte(b"abc", c=99, start=0, length=3), 2),
        (lambda: cb.BytesFindByte(b"abcb", 98, start=2), 3),
    ],
)
def test_arguments_by_keyword(call, expected):
    assert call() == expected


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: cb.OrdAt("a", 0, x=1), "OrdAt() got an unexpected keyword argument 'x'"),
        (lambda: cb.OrdAt("a", s="b"), "OrdAt() got multiple values for keyword argument 's'"),
        (lambda: cb.BytesFindByte(b"a", **{"c": 97, "start": 0, "b": b"x"}),
         "BytesFindByte() got multiple values for keyword argument 'b'"),
    ],
)
def test_keyword_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_adjust_utf8_pos_docstring():
    assert cb.AdjustUtf8Pos.__doc__ == (
        " Return utf8 position for the lead byte that's diff chars after (before\n"
        "  if diff < 0) the char that the initial pos is part of. Will return -1 or\n"
        "  end_pos if char isn't in the buffer")


# ---- OrdAt -----------------------------------------------------------------


@pytest.mark.parametrize(
    "s, i, expected",
    [
        (b"abc", 0, ord("a")),
        (b"abc", -1, ord("c")),
        (b"\xff", 0, 255),
        ("aé€", 1, 0xE9),
        ("aé€", -1, 0x20AC),
        ("a😀", 1, 0x1F600),
        ("abc", -3, ord("a")),
    ],
)
def test_ord_at(s, i, expected):
    assert cb.OrdAt(s, i) == expected


@pytest.mark.parametrize(
    "s, i, exc, message",
    [
        ("abc", 3, IndexError, "string index out of range"),
        ("abc", -4, IndexError, "string index out of range"),
        ("", 0, IndexError, "string index out of range"),
        (b"abc", 3, IndexError, "index out of range"),
        (b"abc", -4, IndexError, "index out of range"),
        (MyBytes(b"a"), 0, TypeError, "Expected bytes, got MyBytes"),
        (MyStr("a"), 0, TypeError, "Expected unicode, got MyStr"),
        (bytearray(b"a"), 0, TypeError, "Expected unicode, got bytearray"),
        (None, 0, TypeError, "Expected unicode, got NoneType"),
        (5, 0, TypeError, "Expected unicode, got int"),
    ],
)
def test_ord_at_errors(s, i, exc, message):
    with pytest.raises(exc) as info:
        cb.OrdAt(s, i)
    assert str(info.value) == message


@pytest.mark.parametrize("i, exc", [(2**70, OverflowError), (1.0, TypeError), (None, TypeError)])
def test_ord_at_index_conversion(i, exc):
    with pytest.raises(exc):
        cb.OrdAt("abc", i)


# ---- concatenation and UTF-8 bytes -----------------------------------------


@pytest.mark.parametrize(
    "name, args, expected",
    [
        ("Utf8Concat2", ("a", "é"), "aé"),
        ("Utf8Concat2", ("é", b"x"), "é".encode() + b"x"),
        ("Utf8Concat3", ("a", b"b", "c"), b"abc"),
        ("Utf8Concat4", ("a", "b", "c", "d"), "abcd"),
        ("Utf8Concat4", (b"", b"", b"", b""), b""),
    ],
)
def test_utf8_concat(name, args, expected):
    result = getattr(cb, name)(*args)
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize(
    "u, expected",
    [
        ("aé€", "aé€".encode()),
        ("", b""),
        (b"xy", b"xy"),
        (MyBytes(b"xy"), b"xy"),
        (bytearray(b"xy"), b"xy"),
        ("a\0b", b"a"),
        (b"a\0b", b"a"),
        (MyStr("é"), "é".encode()),
    ],
)
def test_get_utf8_ptr(u, expected):
    result = cb.GetUtf8Ptr(u)
    assert result == expected and type(result) is bytes


@pytest.mark.parametrize(
    "u, exc, message",
    [
        (None, TypeError, "Expected unicode, got NoneType"),
        (3, TypeError, "Expected unicode, got int"),
        ("\ud800", UnicodeEncodeError, None),
    ],
)
def test_get_utf8_ptr_errors(u, exc, message):
    with pytest.raises(exc) as info:
        cb.GetUtf8Ptr(u)
    if message is not None:
        assert str(info.value) == message


# ---- byte positions: fixed cases --------------------------------------------


@pytest.mark.parametrize(
    "pos, diff, end_pos, expected",
    [
        (2, 0, 11, 1),     # inside é: its lead byte
        (9, 0, 11, 6),     # last byte of the 4-byte character
        (0, 1, 11, 1),
        (0, 2, 11, 3),
        (4, 1, 11, 6),
        (10, 1, 11, 11),   # past the last character: end_pos
        (10, 5, 11, 11),
        (8, -1, 11, 3),
        (0, -1, 11, -1),   # before the first character: -1
        (2, -3, 11, -1),
        (11, -1, 11, 10),  # from the end position back into the text
        (-1, 1, 11, 0),
        (1, 5, 3, 3),      # a shorter end_pos stops the walk
        (0, 0, 0, 0),
        (0, 5, 100, 11),   # an end_pos past the buffer is the buffer's end
    ],
)
def test_adjust_utf8_pos(pos, diff, end_pos, expected):
    assert cb.AdjustUtf8Pos(MIXED, pos, diff, end_pos) == expected
    assert cb.AdjustUtf8Pos(bytearray(MIXED), pos, diff, end_pos) == expected


@pytest.mark.parametrize(
    "pos, end_pos, expected",
    [
        (0, 11, "a"),
        (1, 11, "é"),
        (3, 11, "€"),
        (6, 11, "😀"),
        (10, 11, "b"),
        (11, 11, "\0"),   # at end_pos: no character
        (3, 3, "\0"),
        (-1, 11, "\0"),   # before the start: no character
        (20, 100, "\0"),  # past the buffer, even with a larger end_pos
    ],
)
def test_ucs4_char_at_utf8_pos(pos, end_pos, expected):
    assert cb.Ucs4CharAtUtf8Pos(MIXED, pos, end_pos) == expected


@pytest.mark.parametrize(
    "text, space, digit, alnum",
    [
        (" ", True, False, False),
        ("\t", True, False, False),
        ("\x1c", False, False, False),  # str.isspace() is true here, the C class is not
        ("5", False, True, True),
        ("z", False, False, True),
        ("_", False, False, False),
        ("\u00a0", True, False, False),  # no-break space
        ("\u2003", True, False, False),  # em space
        ("\u0663", False, True, True),  # Arabic-Indic digit three
        ("\u00b2", False, True, True),  # superscript two: a digit, not a decimal
        ("\u00bd", False, False, True),  # one half: numeric only
        ("é", False, False, True),
        ("€", False, False, False),
        ("😀", False, False, False),
    ],
)
def test_classifiers(text, space, digit, alnum):
    buf = text.encode()
    assert cb.IsSpaceAtUtf8Pos(buf, 0, len(buf)) is space
    assert cb.IsDigitAtUtf8Pos(buf, 0, len(buf)) is digit
    assert cb.IsAlnumAtUtf8Pos(buf, 0, len(buf)) is alnum


@pytest.mark.parametrize("name", ["IsSpaceAtUtf8Pos", "IsDigitAtUtf8Pos", "IsAlnumAtUtf8Pos"])
@pytest.mark.parametrize(
    "buf, pos, end_pos",
    [(b"1 a", 3, 3), (b"1 a", 0, 0), (b"1 a", -1, 3), (b"1 a", 5, 50)],
)
def test_classifiers_outside_the_text(name, buf, pos, end_pos):
    assert getattr(cb, name)(buf, pos, end_pos) is False


@pytest.mark.parametrize(
    "name, args",
    [
        ("AdjustUtf8Pos", (0, 0, 3)),
        ("Ucs4CharAtUtf8Pos", (0, 3)),
        ("IsSpaceAtUtf8Pos", (0, 3)),
        ("IsDigitAtUtf8Pos", (0, 3)),
        ("IsAlnumAtUtf8Pos", (0, 3)),
        ("PtrFindByte", (3, 97, 0)),
    ],
)
@pytest.mark.parametrize("buffer, got", [("abc", "str"), (None, "NoneType"), (3, "int")])
def test_buffer_argument_must_be_bytes(name, args, buffer, got):
    with pytest.raises(TypeError) as info:
        getattr(cb, name)(buffer, *args)
    assert str(info.value) == f"expected bytes, {got} found"


class Regrows:
    """An index whose conversion refills `buf` with 4096 bytes of "x", which
    moves a bytearray's bytes elsewhere."""

    def __init__(self, buf, value):
        self.buf, self.value = buf, value

    def __index__(self):
        self.buf[:] = b"x" * 4096
        return self.value


# The buffer is read after its integer arguments are converted: the answers
# are those of the refilled text.
@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda buf: cb.PtrFindByte(buf, 3, -35, Regrows(buf, 0)), -1),
        (lambda buf: cb.PtrFindByte(buf, 3, Regrows(buf, ord("x")), 0), 0),
        (lambda buf: cb.PtrFindByte(buf, Regrows(buf, 2), ord("x"), 1), 1),
        (lambda buf: cb.Ucs4CharAtUtf8Pos(buf, Regrows(buf, 1), 3), "x"),
        (lambda buf: cb.Ucs4CharAtUtf8Pos(buf, 1, Regrows(buf, 3)), "x"),
        (lambda buf: cb.IsAlnumAtUtf8Pos(buf, 3, Regrows(buf, 4)), True),
        (lambda buf: cb.IsSpaceAtUtf8Pos(buf, Regrows(buf, 3), 4), False),
        (lambda buf: cb.AdjustUtf8Pos(buf, 2, Regrows(buf, -1), 3), 1),
        (lambda buf: cb.AdjustUtf8Pos(buf, 0, 5, Regrows(buf, 5000)), 5),
    ],
    ids=["find-start", "find-c", "find-length", "char-pos", "char-end", "alnum-end", "space-pos",
         "adjust-diff", "adjust-end"],
)
def test_buffer_changed_by_an_index_conversion(call, expected):
    assert call(bytearray("a\u00e9 ".encode())) == expected


# ---- byte positions against a model ------------------------------------------


def is_lead(b):
    return b & 0xC0 != 0x80


def model_adjust(buf, pos, diff, end_pos):
    end = min(end_pos, len(buf))

    def continues(p):
        return 0 <= p < end and not is_lead(buf[p])

    p = pos
    while continues(p):
        p -= 1
    for _ in range(max(diff, 0)):
        p += 1
        while continues(p):
            p += 1
        if p >= end:
            break
    for _ in range(max(-diff, 0)):
        p -= 1
        while continues(p):
            p -= 1
        if p < 0:
            break
    return p


def model_char(buf, pos, end_pos):
    end = min(end_pos, len(buf))
    if not 0 <= pos < end:
        return "\0"
    return buf[pos:end].decode("utf-8", "replace")[0]


def model_class(buf, pos, end_pos, ascii_test, str_test):
    end = min(end_pos, len(buf))
    if not 0 <= pos < end:
        return False
    if buf[pos] < 0x80:
        return ascii_test(buf[pos])
    return str_test(model_char(buf, pos, end))


PIECES = ["a", "Z", "7", " ", "\t", "\x1c", "_", "é", "€", "😀", "\u00a0", "\u0663", "\u00bd"]
texts = st.lists(st.sampled_from(PIECES), max_size=12).map("".join)
raw_bytes = st.lists(
    st.sampled_from([0x61, 0x20, 0x80, 0xBF, 0xC3, 0xA9, 0xE2, 0xF0, 0xFF]), max_size=16
).map(bytes)


@st.composite
def buffer_positions(draw, buffers):
    buf = draw(buffers)
    n = len(buf)
    # Near the text, and far enough outside it that whole runs of steps are
    # taken there.
    pos = draw(st.integers(-3, n + 3) | st.integers(-40, n + 40))
    end_pos = draw(st.integers(0, n) | st.integers(n, n + 5))
    return buf, pos, end_pos


@settings(max_examples=300, derandomize=True)
@given(buffer_positions(texts.map(str.encode) | raw_bytes),
       st.integers(-6, 6) | st.integers(-60, 60))
def test_adjust_utf8_pos_matches_model(case, diff):
    buf, pos, end_pos = case
    assert cb.AdjustUtf8Pos(buf, pos, diff, end_pos) == model_adjust(buf, pos, diff, end_pos)


@settings(max_examples=200, derandomize=True)
@given(buffer_positions(texts.map(str.encode)))
def test_char_and_classes_match_model(case):
    buf, pos, end_pos = case
    assert cb.Ucs4CharAtUtf8Pos(buf, pos, end_pos) == model_char(buf, pos, end_pos)
    assert cb.IsSpaceAtUtf8Pos(buf, pos, end_pos) == model_class(
        buf, pos, end_pos, C_SPACE.__contains__, str.isspace)
    assert cb.IsDigitAtUtf8Pos(buf, pos, end_pos) == model_class(
        buf, pos, end_pos, c_isdigit, str.isdigit)
    assert cb.IsAlnumAtUtf8Pos(buf, pos, end_pos) == model_class(
        buf, pos, end_pos, c_isalnum, str.isalnum)


# Far outside the text the answers are known at once: every helper's running
# time is bounded by the buffer's length, whatever the integers say.  A walk
# that took one step per position would hold the interpreter lock for longer
# than a lifetime, so the calls run in a child interpreter with a time limit.
FAR = 2**62
FAR_CALLS = [
    ("AdjustUtf8Pos(b'abc', -FAR, FAR, 3)", 0),
    ("AdjustUtf8Pos(b'abc', FAR, -FAR, 3)", 0),
    ("AdjustUtf8Pos(b'abc', -FAR, FAR + 5, 3)", 3),
    ("AdjustUtf8Pos(b'abc', FAR, -FAR - 5, 3)", -1),
    ("AdjustUtf8Pos(b'abc', FAR, -FAR, -FAR)", 0),
    ("AdjustUtf8Pos('\u00e9\u20ac'.encode(), -2**63, 2**63 - 1, 5)", -1),
    ("AdjustUtf8Pos('\u00e9\u20ac'.encode(), 2**63 - 1, -2**63, 5)", -1),
    ("AdjustUtf8Pos('\u00e9\u20ac'.encode(), 2**63 - 1, -(2**63 - 1) + 4, 5)", 2),
    ("Ucs4CharAtUtf8Pos(b'abc', FAR, 2**63 - 1)", "\0"),
    ("IsSpaceAtUtf8Pos(b' ', -FAR, FAR)", False),
    ("PtrFindByte(b'abc', FAR, ord('c'), 1)", 2),
    ("NextNonNestedUtf8PtrIndex(b'(abc', 0, 4)", 4),
    ("NextNonNestedUtf8PtrIndex(b'abc', -FAR, 3)", -1),
    ("NextNonNestedUtf8PtrIndex(b'(abc', 0, FAR)", 4),
]


def test_far_positions_are_answered_at_once():
    proc = run_python(f"""
        from roraruva.completionsbuilder import *
        FAR = {FAR}
        for call in {[call for call, _ in FAR_CALLS]!r}:
            print(repr(eval(call)))
    """, timeout=60)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.splitlines() == [repr(expected) for _, expected in FAR_CALLS]


# ---- finding a byte ----------------------------------------------------------


@pytest.mark.parametrize(
    "b, c, start, expected",
    [
        (b"abcabc", ord("c"), 0, 2),
        (b"abcabc", ord("c"), 3, 5),
        (b"abcabc", ord("c"), 5, 5),
        (b"abcabc", ord("z"), 0, -1),
        (b"\xff", -1, 0, 0),
        (b"a\x80", -128, 0, 1),
        (b"a\0b", 0, 0, 1),
    ],
)
def test_bytes_find_byte(b, c, start, expected):
    assert cb.BytesFindByte(b, c, start) == expected
    assert cb.PtrFindByte(b, len(b), c, start) == expected
    assert cb.PtrFindByte(bytearray(b), len(b), c, start) == expected


def test_bytes_find_byte_start_defaults_to_zero():
    assert cb.BytesFindByte(b"xax", ord("x")) == 0


@pytest.mark.parametrize(
    "ptr, length, c, start, expected",
    [
        (b"abcabc", 2, ord("c"), 0, -1),  # the length ends the search
        (b"abcabc", 3, ord("c"), 0, 2),
        (b"ab", 100, ord("z"), 0, -1),    # a length past the buffer is the buffer's end
        (b"ab", 100, ord("b"), 1, 1),
    ],
)
def test_ptr_find_byte_length(ptr, length, c, start, expected):
    assert cb.PtrFindByte(ptr, length, c, start) == expected


@pytest.mark.parametrize(
    "call",
    [
        lambda: cb.BytesFindByte(b"abc", 97, 3),
        lambda: cb.BytesFindByte(b"abc", 97, -1),
        lambda: cb.BytesFindByte(b"", 97),
        lambda: cb.PtrFindByte(b"abc", 3, 97, 3),
        lambda: cb.PtrFindByte(b"abc", 0, 97, 0),
        lambda: cb.PtrFindByte(b"abc", -5, 97, 0),
        lambda: cb.PtrFindByte(b"ab", 100, 97, 2),
    ],
)
def test_find_byte_invalid_start(call):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == "Invalid start"


@pytest.mark.parametrize("c", [128, -129, 2**70, -(2**70)])
def test_find_byte_value_out_of_char_range(c):
    for call in (lambda: cb.BytesFindByte(b"a", c), lambda: cb.PtrFindByte(b"a", 1, c, 0)):
        with pytest.raises(OverflowError) as info:
            call()
        assert str(info.value) == "value too large to convert to char"


@pytest.mark.parametrize(
    "b, message",
    [
        (None, "expected bytes, NoneType found"),
        ("abc", "Argument 'b' has incorrect type (expected bytes, got str)"),
        (bytearray(b"a"), "Argument 'b' has incorrect type (expected bytes, got bytearray)"),
        (MyBytes(b"a"), "Argument 'b' has incorrect type (expected bytes, got MyBytes)"),
    ],
)
def test_bytes_find_byte_wants_exactly_bytes(b, message):
    with pytest.raises(TypeError) as info:
        cb.BytesFindByte(b, 97)
    assert str(info.value) == message


# ---- errors of the sibling's text functions ----------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda: cb.Utf8Concat2("a", "b"),
        lambda: cb.AdjustUtf8Pos("é".encode(), 1, 0, 2),
        lambda: cb.Ucs4CharAtUtf8Pos("é".encode(), 0, 2),
        lambda: cb.IsAlnumAtUtf8Pos("é".encode(), 0, 2),
    ],
)
def test_sibling_errors_propagate(fault, call):
    fault(1)
    with pytest.raises(RuntimeError, match="injected sibling fault"):
        call()

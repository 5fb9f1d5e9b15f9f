"""roraruva.strutils as the completions module relies on it: AsStr,
Utf8Concat5, IsUtf8LeadByte and the multi-byte decoder, native and from
Python."""

import ctypes

import pytest

from roraruva import strutils
from scene import fail_next_call

_api = ctypes.PyDLL(None)
_api.PyCapsule_GetName.restype = ctypes.c_char_p
_api.PyCapsule_GetName.argtypes = [ctypes.py_object]
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def native(name, restype, *argtypes):
    capsule = strutils.__pyx_capi__[name]
    return ctypes.PYFUNCTYPE(restype, *argtypes)(
        _api.PyCapsule_GetPointer(capsule, _api.PyCapsule_GetName(capsule)))


@pytest.mark.parametrize("name, signature", [
    ("AsStr", "PyObject * (PyObject *)"),
    ("Utf8Concat5", "PyObject * (PyObject *, PyObject *, PyObject *, PyObject *, PyObject *)"),
    ("IsUtf8LeadByte", "int (unsigned char)"),
    ("_NonInlineUcs4CharAtUtf8Pos", "Py_UCS4 (const char *, Py_ssize_t, Py_ssize_t)"),
])
def test_exported_function_signature(name, signature):
    assert _api.PyCapsule_GetName(strutils.__pyx_capi__[name]) == signature.encode()


def test_bound_only_class_exists():
    assert isinstance(strutils._CTextPosInfo(), strutils._CTextPosInfo)


class Named:
    def __str__(self):
        return "named"


@pytest.mark.parametrize("obj, expected", [
    ("x", "x"),
    (b"caf\xc3\xa9", "café"),
    (Named(), "named"),
    (3, "3"),
])
def test_as_str(obj, expected):
    assert strutils.AsStr(obj) == expected


def test_as_str_hands_back_the_str_itself_and_propagates_errors():
    s = "".join(["a", "b"])
    assert strutils.AsStr(s) is s
    with pytest.raises(UnicodeDecodeError):
        strutils.AsStr(b"\xff")


@pytest.mark.parametrize("args, expected", [
    (("a", "b", "c", "d", "e"), "abcde"),
    (("a", "b"), "ab"),
    (("a", None, "b"), "ab"),  # every None is skipped
    ((), ""),
    ((b"a", "é"), b"a\xc3\xa9"),  # any bytes argument makes bytes
    (("é", b"\x00", None, None, b"z"), b"\xc3\xa9\x00z"),
    ((b"",), b""),
])
def test_utf8_concat5(args, expected):
    result = strutils.Utf8Concat5(*args)
    assert type(result) is type(expected) and result == expected
    padded = list(args) + [None] * (5 - len(args))
    assert native("Utf8Concat5", ctypes.py_object, *[ctypes.py_object] * 5)(*padded) == expected


@pytest.mark.parametrize("args", [(1,), ("a", bytearray(b"b"))])
def test_utf8_concat5_rejects_other_types(args):
    with pytest.raises(TypeError):
        strutils.Utf8Concat5(*args)


@pytest.mark.parametrize("byte, lead", [
    (0x00, True), (0x41, True), (0x7F, True), (0x80, False), (0xBF, False), (0xC3, True),
    (0xE2, True), (0xF0, True), (0xFF, True), (-0x3D, True), (-0x80, False),
])
def test_is_utf8_lead_byte(byte, lead):
    assert strutils.IsUtf8LeadByte(byte) is lead
    assert native("IsUtf8LeadByte", ctypes.c_int, ctypes.c_ubyte)(byte & 0xFF) == lead


@pytest.mark.parametrize("text, pos, end, code", [
    (b"a", 0, 1, ord("a")),
    ("é".encode(), 0, 2, ord("é")),
    ("€".encode(), 0, 3, ord("€")),
    ("😀".encode(), 0, 4, ord("😀")),
    (b"x" + "€".encode(), 1, 4, ord("€")),
    ("€".encode(), 0, 2, 0xFFFD),  # cut short by end_pos
    (b"\xe2\x41\x41", 0, 3, 0xFFFD),  # not a continuation byte
    (b"\x80", 0, 1, 0xFFFD),  # a continuation byte on its own
    (b"\xc0\xaf", 0, 2, 0xFFFD),  # overlong
    (b"\xed\xa0\x80", 0, 3, 0xFFFD),  # a surrogate
    (b"\xf5\x80\x80\x80", 0, 4, 0xFFFD),  # beyond U+10FFFF
])
def test_ucs4_char_at_utf8_pos(text, pos, end, code):
    assert strutils._NonInlineUcs4CharAtUtf8Pos(text, pos, end) == code
    decode = native("_NonInlineUcs4CharAtUtf8Pos", ctypes.c_uint32, ctypes.c_char_p,
                    ctypes.c_ssize_t, ctypes.c_ssize_t)
    assert decode(text, pos, end) == code


@pytest.mark.parametrize("args", [(b"a", 1, 1), (b"a", -1, 1), (b"a", 0, 2)])
def test_ucs4_char_at_utf8_pos_outside_the_text(args):
    with pytest.raises(ValueError):
        strutils._NonInlineUcs4CharAtUtf8Pos(*args)


@pytest.mark.parametrize("call", [
    lambda: strutils.AsStr("x"),
    lambda: strutils.Utf8Concat5("a", "b"),
    lambda: strutils.IsUtf8LeadByte(0x41),
    lambda: strutils._NonInlineUcs4CharAtUtf8Pos(b"\xc3\xa9", 0, 2),
], ids=["AsStr", "Utf8Concat5", "IsUtf8LeadByte", "_NonInlineUcs4CharAtUtf8Pos"])
def test_functions_are_fault_points(call):
    fail_next_call(KeyError)
    with pytest.raises(KeyError, match="injected sibling fault"):
        call()
    call()


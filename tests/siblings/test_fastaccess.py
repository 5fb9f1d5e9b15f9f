"""roraruva._fastaccess as the completions module relies on it: the logger's
direct operations and their redefinition, the non-nested search object, the
string-literal skipper and the clock variable."""

import ctypes
import time

import pytest

from roraruva import _fastaccess
from roraruva._fastaccess import CLogger, CNonNestedSearch
from scene import fail_next_call

_api = ctypes.PyDLL(None)
_api.PyCapsule_GetName.restype = ctypes.c_char_p
_api.PyCapsule_GetName.argtypes = [ctypes.py_object]
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]

P = ctypes.c_void_p


def capsule_pointer(capsule):
    return _api.PyCapsule_GetPointer(capsule, _api.PyCapsule_GetName(capsule))


def arm_fault(exc_type=RuntimeError):
    fail_next_call(exc_type)


class NonNestedStruct(ctypes.Structure):
    _fields_ = [("text", ctypes.c_char_p), ("to_find", ctypes.c_char_p),
                ("to_find_len", ctypes.c_ssize_t), ("first_byte", ctypes.c_char),
                ("pos", ctypes.c_ssize_t), ("end", ctypes.c_ssize_t), ("depth", ctypes.c_int)]


class SearchLayout(ctypes.Structure):
    _fields_ = [("head", ctypes.c_byte * object.__basicsize__), ("search", NonNestedStruct),
                ("bytes_text", P), ("str_text", P), ("to_find", P)]


class LoggerLayout(ctypes.Structure):
    _fields_ = [("head", ctypes.c_byte * object.__basicsize__), ("vtab", P), ("sink", P)]


@pytest.mark.parametrize("name, signature", [
    ("_FindStringEndNonNested", "Py_ssize_t (roraruva::contract::tNonNestedStruct *, Py_ssize_t)"),
    ("__TimeFunc", "PyObject * *"),
])
def test_exports(name, signature):
    assert _api.PyCapsule_GetName(_fastaccess.__pyx_capi__[name]) == signature.encode()


@pytest.mark.parametrize("cls, mirror", [(CLogger, LoggerLayout), (CNonNestedSearch, SearchLayout)])
def test_basicsize_matches_the_header(cls, mirror):
    assert cls.__basicsize__ == ctypes.sizeof(mirror)


def test_bound_only_class_exists():
    assert isinstance(_fastaccess.CStringTokenizer(), _fastaccess.CStringTokenizer)


# ---- the logger ---------------------------------------------------------------------------

def logger_ops():
    table = (P * 4).from_address(capsule_pointer(CLogger.__dict__["__pyx_vtable__"]))
    log = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.py_object,
                            ctypes.py_object, ctypes.c_int)
    return (ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object, ctypes.c_int)(table[0]),
            [log(table[i]) for i in (1, 2, 3)])


@pytest.mark.parametrize("level", [1, 2, 3])
def test_log_operations_hand_on_to_the_sink(level):
    calls = []
    logger = CLogger(lambda *args: calls.append(args) or "sunk")
    is_enabled, logs = logger_ops()
    assert is_enabled(logger, level) == 1
    assert logs[level - 1](logger, "msg %s", ("a",), 1) == "sunk"
    assert getattr(logger, "Log%d" % level)("text") == "sunk"
    assert calls == [(level, "msg %s", ("a",)), (level, "text", ())]


def test_logger_without_sink():
    logger = CLogger()
    is_enabled, logs = logger_ops()
    assert logger.fSink is None and is_enabled(logger, 1) == 0
    assert logs[0](logger, "m", (), 0) is None and logger.Log2("m", ()) is None


def test_logger_sink_must_be_callable():
    with pytest.raises(TypeError):
        CLogger(sink="print")


def test_log_operation_dispatches_to_a_redefinition_unless_skipped():
    calls = []

    class Redefining(CLogger):
        def Log2(self, s, args=()):
            calls.append(("override", s, args))
            return "overridden"

    logger = Redefining(lambda *args: calls.append(args))
    _, logs = logger_ops()
    assert logs[1](logger, "a", (), 0) == "overridden"
    assert logs[1](logger, "b", (), 1) is None
    assert logs[0](logger, "c", (), 0) is None  # Log1 is not redefined
    assert calls == [("override", "a", ()), (2, "b", ()), (1, "c", ())]


def test_sink_errors_propagate():
    logger = CLogger(lambda *args: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        logger_ops()[1][0](logger, "m", (), 1)


@pytest.mark.parametrize("op, call", [
    ("IsEnabledFor", lambda logger, is_enabled, logs: is_enabled(logger, 1)),
    ("Log1", lambda logger, is_enabled, logs: logs[0](logger, "m", (), 1)),
    ("Log2", lambda logger, is_enabled, logs: logs[1](logger, "m", (), 1)),
    ("Log3", lambda logger, is_enabled, logs: logs[2](logger, "m", (), 1)),
])
def test_logger_operations_are_fault_points(op, call):
    logger = CLogger(print)
    is_enabled, logs = logger_ops()
    arm_fault(KeyError)
    with pytest.raises(KeyError, match="CLogger." + op):
        call(logger, is_enabled, logs)


# ---- the non-nested search object and the literal skipper ---------------------------------

def test_bare_search_holds_nothing():
    search = CNonNestedSearch()
    fields = SearchLayout.from_address(id(search))
    assert fields.search.text is None and fields.search.to_find_len == 0 and fields.search.end == 0
    none = id(None)
    assert (fields.bytes_text, fields.str_text, fields.to_find) == (none, none, none)
    with pytest.raises(TypeError):
        CNonNestedSearch(b"text")


def find_string_end(text, pos, end=None):
    fn = ctypes.PYFUNCTYPE(ctypes.c_ssize_t, ctypes.POINTER(NonNestedStruct), ctypes.c_ssize_t)(
        capsule_pointer(_fastaccess.__pyx_capi__["_FindStringEndNonNested"]))
    record = NonNestedStruct(text=text, end=len(text) if end is None else end)
    return fn(ctypes.byref(record), pos)


@pytest.mark.parametrize("text, pos, expected", [
    (b"'abc' x", 0, 5),
    (b'x "a" y', 2, 5),
    (b"'a\\'b' x", 0, 6),  # escaped quote
    (b"'a\\\\' x", 0, 5),  # escaped backslash
    (b"'''a ' '' b''' x", 0, 14),
    (b'"""a"""', 0, 7),
    (b"'' x", 0, 2),
    (b"'abc", 0, 4),  # unterminated: end
    (b"'''ab''", 0, 7),
    (b"x'", 0, 1),  # not a quote: one byte
])
def test_find_string_end(text, pos, expected):
    assert find_string_end(text, pos) == expected


def test_find_string_end_stops_at_the_search_end():
    assert find_string_end(b"'abc' x", 0, end=3) == 3


@pytest.mark.parametrize("text, pos, end", [(b"'a'", 3, None), (b"'a'", -1, None), (None, 0, 0)])
def test_find_string_end_outside_the_text(text, pos, end):
    with pytest.raises(ValueError):
        find_string_end(text, pos, end if end is not None else len(text))


def test_find_string_end_is_a_fault_point():
    arm_fault(KeyError)
    with pytest.raises(KeyError, match="_FindStringEndNonNested"):
        find_string_end(b"'a'", 0)


# ---- the clock ---------------------------------------------------------------------------

@pytest.fixture
def restore_clock():
    saved = _fastaccess.GetTimeFunc()
    yield
    _fastaccess.SetTimeFunc(saved)


def bound_clock():
    return ctypes.py_object.from_address(capsule_pointer(_fastaccess.__pyx_capi__["__TimeFunc"])).value


def current_clocks():
    return _fastaccess.GetTimeFunc(), getattr(_fastaccess, "__TimeFunc"), bound_clock()


def test_clock_defaults_to_time_time():
    assert current_clocks() == (time.time,) * 3


def assign_clock_attribute(clock):
    setattr(_fastaccess, "__TimeFunc", clock)


@pytest.mark.parametrize("replace", [_fastaccess.SetTimeFunc, assign_clock_attribute],
                         ids=["SetTimeFunc", "attribute"])
def test_replaced_clock_is_what_importers_read(restore_clock, replace):
    clock = lambda: 12.5  # noqa: E731
    replace(clock)
    assert current_clocks() == (clock,) * 3
    replace(None)  # a broken clock is the caller's to find out
    assert current_clocks() == (None,) * 3


def test_clock_cannot_be_deleted():
    with pytest.raises(AttributeError, match="cannot be deleted"):
        delattr(_fastaccess, "__TimeFunc")
    assert current_clocks() == (time.time,) * 3

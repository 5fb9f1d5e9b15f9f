"""CDestroyable as the completions module's base class relies on it: its
layout and table of direct operations, creation, __init__, Destroy and its
redefinition by interpreter-level subclasses, the finalizer and the
signal-catcher dict."""

import ctypes
import gc

import pytest

from kernlib import destroyable
from kernlib.destroyable import CDestroyable
from scene import fail_next_call

_api = ctypes.PyDLL(None)
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


class Layout(ctypes.Structure):
    _fields_ = [("head", ctypes.c_byte * object.__basicsize__), ("vtab", ctypes.c_void_p),
                ("signal_catchers", ctypes.c_void_p), ("destroyed", ctypes.c_int),
                ("always_destroy_on_main_thread", ctypes.c_int)]


class VTable(ctypes.Structure):
    _fields_ = [("Destroy", ctypes.c_void_p), ("IsDestroyed", ctypes.c_void_p),
                ("_AddSignalCatcher", ctypes.c_void_p)]


def vtable():
    table = VTable.from_address(_api.PyCapsule_GetPointer(CDestroyable.__dict__["__pyx_vtable__"], None))
    destroy = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.c_int)(table.Destroy)
    is_destroyed = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(table.IsDestroyed)
    return destroy, is_destroyed


class Recording(CDestroyable):
    """Redefines Destroy and records the id of each object it runs on."""

    def __init__(self, calls):
        super().__init__()
        self.calls = calls

    def Destroy(self):
        self.calls.append(id(self))
        return CDestroyable.Destroy(self)


def test_layout_matches_the_header():
    assert CDestroyable.__basicsize__ == ctypes.sizeof(Layout)
    assert CDestroyable.__flags__ & (1 << 10)  # subclassable
    obj = CDestroyable()
    assert Layout.from_address(id(obj)).vtab == _api.PyCapsule_GetPointer(
        CDestroyable.__dict__["__pyx_vtable__"], None)


def test_bound_only_record_classes_exist():
    assert isinstance(destroyable._CHandlerRecord(), destroyable._CHandlerRecord)
    assert isinstance(destroyable._CEmissionStackItem(), destroyable._CEmissionStackItem)


@pytest.mark.parametrize("make, catchers", [
    (lambda: CDestroyable(), {}),
    (lambda: CDestroyable.__new__(CDestroyable, 1, x=2), None),  # creation ignores arguments
])
def test_fresh_object_fields(make, catchers):
    obj = make()
    assert obj._CDestroyable__fSignalCatchers == catchers
    assert obj._CDestroyable__fDestroyed is False
    assert obj._CDestroyable__fAlwaysDestroyOnMainThread is False
    assert obj.IsDestroyed() is False


@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((), {"x": 1})])
def test_init_takes_no_arguments(args, kwargs):
    obj = CDestroyable.__new__(CDestroyable)
    with pytest.raises(TypeError, match="__init__()"):
        CDestroyable.__init__(obj, *args, **kwargs)


def test_fields_are_read_only():
    obj = CDestroyable()
    for name in ("_CDestroyable__fSignalCatchers", "_CDestroyable__fDestroyed",
                 "_CDestroyable__fAlwaysDestroyOnMainThread"):
        with pytest.raises(AttributeError):
            setattr(obj, name, None)


def test_destroy_drops_catchers_once():
    obj = CDestroyable()
    obj._AddSignalCatcher("changed", print)
    obj._AddSignalCatcher("changed", repr)
    assert obj._CDestroyable__fSignalCatchers == {"changed": [print, repr]}
    assert obj.Destroy() is None
    assert obj.IsDestroyed() is True
    assert obj._CDestroyable__fSignalCatchers is None
    assert obj.Destroy() is None and obj.IsDestroyed()


def test_catcher_on_bare_object_makes_the_dict():
    obj = CDestroyable.__new__(CDestroyable)
    obj._AddSignalCatcher("s", print)
    assert obj._CDestroyable__fSignalCatchers == {"s": [print]}


def test_destroyed_object_refuses_catchers():
    obj = CDestroyable()
    obj.Destroy()
    with pytest.raises(RuntimeError, match="destroyed"):
        obj._AddSignalCatcher("s", print)


def test_direct_destroy_dispatches_to_a_redefinition_unless_skipped():
    destroy, is_destroyed = vtable()
    calls = []
    obj = Recording(calls)
    assert is_destroyed(obj) == 0
    destroy(obj, 1)  # the Python method's own path: no dispatch
    assert calls == [] and is_destroyed(obj) == 1
    other = Recording(calls)
    destroy(other, 0)
    assert calls == [id(other)] and other.IsDestroyed()


def test_direct_operations_report_faults_by_sentinel():
    destroy, is_destroyed = vtable()
    obj = CDestroyable()
    fail_next_call()
    with pytest.raises(RuntimeError, match="CDestroyable.IsDestroyed"):
        is_destroyed(obj)  # -2 with the exception set
    fail_next_call(KeyError)
    with pytest.raises(KeyError, match="CDestroyable.Destroy"):
        destroy(obj, 1)
    assert not obj.IsDestroyed()


def test_finalizer_destroys_through_the_redefinition():
    calls = []
    obj = Recording(calls)
    expected = [id(obj)]
    del obj
    assert calls == expected


def test_finalizer_leaves_destroyed_objects_alone():
    calls = []
    obj = Recording(calls)
    obj.Destroy()
    del obj
    assert len(calls) == 1


def test_object_brought_back_by_its_finalizer_stays_usable():
    saved = []

    class Resurrecting(CDestroyable):
        def Destroy(self):
            saved.append(self)
            return CDestroyable.Destroy(self)

    obj = Resurrecting()
    obj._AddSignalCatcher("s", print)
    del obj
    assert saved[0].IsDestroyed() and saved[0]._CDestroyable__fSignalCatchers is None
    saved.clear()  # freed now, without running the finalizer again


def test_finalizer_survives_a_cycle_and_a_failing_destroy(monkeypatch):
    unraisable = []
    monkeypatch.setattr("sys.unraisablehook", unraisable.append)

    class Failing(CDestroyable):
        def Destroy(self):
            raise ValueError("cannot")

    obj = Failing()
    obj._AddSignalCatcher("self", obj)  # a cycle through the catchers
    del obj
    gc.collect()
    assert [type(u.exc_value) for u in unraisable] == [ValueError]


def test_finalizer_is_not_a_fault_point():
    obj = CDestroyable()
    fail_next_call()
    del obj
    with pytest.raises(RuntimeError, match="injected"):
        CDestroyable()

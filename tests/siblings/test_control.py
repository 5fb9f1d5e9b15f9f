"""The sibling control block: counters, the fault switch, and the capsule
through which every native sibling shares one block."""

import ctypes

import pytest

from roraruva import _siblingcontrol, symbolinfo

COUNTER_KEYS = {"calls", "iters_opened", "iters_finished", "contexts_made", "contexts_finished",
                "resolve_contexts_made", "resolve_contexts_finished"}

_api = ctypes.PyDLL(None)
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


class ControlBlock(ctypes.Structure):
    _fields_ = [("calls", ctypes.c_longlong), ("fail_at", ctypes.c_longlong),
                ("fail_type", ctypes.c_void_p)]


def sibling_call():
    """One counted sibling call."""
    return symbolinfo.IsPrivateName("__x")


@pytest.fixture(autouse=True)
def clean():
    _siblingcontrol.reset()
    yield
    _siblingcontrol.reset()


def test_counters_start_at_zero_and_count_calls():
    assert _siblingcontrol.counters() == dict.fromkeys(COUNTER_KEYS, 0)
    sibling_call()
    sibling_call()
    assert _siblingcontrol.counters()["calls"] == 2
    _siblingcontrol.reset()
    assert _siblingcontrol.counters()["calls"] == 0


def test_capsule_is_the_block_the_siblings_count_in():
    capsule = _siblingcontrol.ControlBlock
    block = ControlBlock.from_address(
        _api.PyCapsule_GetPointer(capsule, b"roraruva._siblingcontrol.ControlBlock"))
    sibling_call()
    _siblingcontrol.fail_at(7)
    assert (block.calls, block.fail_at) == (1, 7)


@pytest.mark.parametrize("exc_type", [RuntimeError, KeyError, MemoryError])
def test_fault_raises_at_the_nth_call_only(exc_type):
    _siblingcontrol.fail_at(3, exc_type)
    assert sibling_call() and sibling_call()
    with pytest.raises(exc_type, match=r"injected sibling fault at call 3 \(symbolinfo.IsPrivateName\)"):
        sibling_call()
    assert sibling_call()  # the fault fires once


def test_fault_counts_from_the_last_reset():
    sibling_call()
    _siblingcontrol.reset()
    _siblingcontrol.fail_at(1)
    with pytest.raises(RuntimeError):
        sibling_call()


@pytest.mark.parametrize("disarm", [_siblingcontrol.clear_fault, _siblingcontrol.reset])
def test_clear_fault_and_reset_disarm(disarm):
    _siblingcontrol.fail_at(1)
    disarm()
    assert sibling_call()


def test_fail_at_zero_arms_nothing():
    _siblingcontrol.fail_at(0)
    assert sibling_call()


@pytest.mark.parametrize("args, error", [
    ((-1,), ValueError),
    ((1, "RuntimeError"), TypeError),
    ((1, int), TypeError),
    (("1",), TypeError),
])
def test_fail_at_rejects_bad_arguments(args, error):
    with pytest.raises(error):
        _siblingcontrol.fail_at(*args)
    assert sibling_call()

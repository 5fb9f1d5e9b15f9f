"""roraruva.pgeninspect as the completions module relies on it: the CNode
layout and construction, its bound-only classes, and the record kept of
__FinishedWithNode calls."""

import ctypes

import pytest

from roraruva import pgeninspect
from roraruva.pgeninspect import CNode
from scene import fail_next_call

_api = ctypes.PyDLL(None)
_api.PyCapsule_GetName.restype = ctypes.c_char_p
_api.PyCapsule_GetName.argtypes = [ctypes.py_object]
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]

SIGNATURE = b"PyObject * (PyObject *, int)"


class NodeLayout(ctypes.Structure):
    _fields_ = [("head", ctypes.c_byte * object.__basicsize__), ("kind", ctypes.c_void_p),
                ("children", ctypes.c_void_p)]


@pytest.fixture
def finished_with_node():
    """The exported function, with the record of calls emptied around the test."""
    capsule = pgeninspect.__pyx_capi__["__FinishedWithNode"]
    pgeninspect.ResetFinishedCalls()
    yield ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.c_int)(
        _api.PyCapsule_GetPointer(capsule, SIGNATURE))
    pgeninspect.ResetFinishedCalls()


@pytest.mark.parametrize("cls", [CNode, pgeninspect.CExpression, pgeninspect.CAtom,
                                 pgeninspect.COperatorExpression])
def test_node_classes_share_the_header_layout(cls):
    assert cls.__basicsize__ == ctypes.sizeof(NodeLayout)
    assert issubclass(cls, CNode)


@pytest.mark.parametrize("name", ["CNodeClassInfo", "CPGenAnalyzer", "CNodeToTextConverter"])
def test_bound_only_classes_exist(name):
    cls = getattr(pgeninspect, name)
    assert isinstance(cls(), cls)


@pytest.mark.parametrize("args, kwargs, kind, children", [
    ((), {}, "", []),
    (("atom",), {}, "atom", []),
    ((), {"kind": "expr", "children": (CNode,)}, "expr", [CNode]),
])
def test_node_construction(args, kwargs, kind, children):
    node = CNode(*args, **kwargs)
    assert (node.fKind, node.fChildren) == (kind, children)
    fields = NodeLayout.from_address(id(node))
    assert (fields.kind, fields.children) == (id(node.fKind), id(node.fChildren))


@pytest.mark.parametrize("args", [(1,), ("k", 3)])
def test_node_construction_errors(args):
    with pytest.raises(TypeError):
        CNode(*args)


def test_node_subclass_from_python():
    class Named(CNode):
        def __init__(self, name):
            super().__init__("name", [])
            self.name = name

    node = Named("x")
    assert (node.fKind, node.name) == ("name", "x")


def test_finished_calls_are_recorded_in_order(finished_with_node):
    a, b = CNode("a"), CNode("b")
    assert _api.PyCapsule_GetName(pgeninspect.__pyx_capi__["__FinishedWithNode"]) == SIGNATURE
    assert finished_with_node(a, 0) is None
    assert finished_with_node(b, 1) is None
    assert finished_with_node(None, 0) is None
    assert pgeninspect.FinishedCalls() == [(a, 0), (b, 1), (None, 0)]
    pgeninspect.ResetFinishedCalls()
    assert pgeninspect.FinishedCalls() == []


def test_finished_with_node_is_a_fault_point(finished_with_node):
    fail_next_call(KeyError)
    with pytest.raises(KeyError, match="__FinishedWithNode"):
        finished_with_node(CNode(), 0)
    assert pgeninspect.FinishedCalls() == []

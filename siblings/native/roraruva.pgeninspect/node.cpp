// CNode, a parse-tree node (a kind name and a list of children), and the
// node classes derived from it that the completions module binds.
#include <Python.h>
#include <structmember.h>

#include <initializer_list>

#include "module_support.hpp"
#include "module.hpp"
#include "roraruva/contract/pgeninspect.hpp"
#include "roraruva/contract/pyref.hpp"

namespace siblings::pgeninspect {
namespace {

using roraruva::PyRef;
using roraruva::contract::CNodeObject;

CNodeObject *AsNode(PyObject *o) { return reinterpret_cast<CNodeObject *>(o); }

// Accepts any arguments, so that subclasses may take their own; the fields
// start as "" and an empty list.
PyObject *New(PyTypeObject *type, PyObject *, PyObject *) {
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  obj.as<CNodeObject>()->fKind = PyUnicode_FromStringAndSize("", 0);
  obj.as<CNodeObject>()->fChildren = PyList_New(0);
  if (!obj.as<CNodeObject>()->fKind || !obj.as<CNodeObject>()->fChildren) return nullptr;
  return obj.release();
}

int Init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"kind", "children", nullptr};
  PyObject *kind = nullptr;
  PyObject *children = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|UO:CNode", const_cast<char **>(kwlist), &kind,
                                   &children)) {
    return -1;
  }
  if (kind != nullptr) Py_XSETREF(AsNode(self)->fKind, Py_NewRef(kind));
  if (children != nullptr) {
    PyObject *list = PySequence_List(children);
    if (list == nullptr) return -1;
    Py_XSETREF(AsNode(self)->fChildren, list);
  }
  return 0;
}

int Traverse(PyObject *o, visitproc visit, void *arg) {
  Py_VISIT(AsNode(o)->fKind);
  Py_VISIT(AsNode(o)->fChildren);
  return 0;
}

int Clear(PyObject *o) {
  Py_CLEAR(AsNode(o)->fChildren);
  return 0;
}

void Dealloc(PyObject *o) {
  PyObject_GC_UnTrack(o);
  Py_CLEAR(AsNode(o)->fKind);
  Py_CLEAR(AsNode(o)->fChildren);
  Py_TYPE(o)->tp_free(o);
}

// Both fields are held: the kind's repr (a str subclass's) may re-run
// __init__.
PyObject *Repr(PyObject *o) {
  const PyRef kind = PyRef::borrow(AsNode(o)->fKind);
  const PyRef children = PyRef::borrow(AsNode(o)->fChildren);
  return PyUnicode_FromFormat("%s(%R, %R)", Py_TYPE(o)->tp_name, kind.get(), children.get());
}

PyMemberDef kMembers[] = {
    {"fKind", T_OBJECT, offsetof(CNodeObject, fKind), READONLY, nullptr},
    {"fChildren", T_OBJECT, offsetof(CNodeObject, fChildren), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Node classes the completions module binds; they add nothing to CNode and
// inherit its collector support (PyType_Ready copies the GC flag with
// traverse and clear).
PyTypeObject NodeSubclass(const char *name, const char *doc) {
  PyTypeObject type{PyVarObject_HEAD_INIT(nullptr, 0)};
  type.tp_name = name;
  type.tp_basicsize = sizeof(CNodeObject);
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  type.tp_doc = doc;
  type.tp_base = &CNodeType;
  return type;
}

PyTypeObject CExpressionType =
    NodeSubclass("roraruva.pgeninspect.CExpression", "An expression node.");
PyTypeObject CAtomType = NodeSubclass("roraruva.pgeninspect.CAtom", "An atom node.");
PyTypeObject COperatorExpressionType =
    NodeSubclass("roraruva.pgeninspect.COperatorExpression", "An operator expression node.");

}  // namespace

PyTypeObject CNodeType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.pgeninspect.CNode",
    .tp_basicsize = sizeof(CNodeObject),
    .tp_dealloc = Dealloc,
    .tp_repr = Repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "CNode(kind=\"\", children=())\n--\n\nA parse-tree node.",
    .tp_traverse = Traverse,
    .tp_clear = Clear,
    .tp_members = kMembers,
    .tp_init = Init,
    .tp_new = New,
};

int AddNodeClasses(PyObject *module) {
  return AddStaticTypes(module,
                        {&CNodeType, &CExpressionType, &CAtomType, &COperatorExpressionType});
}

}  // namespace siblings::pgeninspect

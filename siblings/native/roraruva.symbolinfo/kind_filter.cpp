// CKindFilter(*prefixes): a truth table over kind codes, true for the kinds
// that the given prefixes name.
#include <Python.h>
#include <structmember.h>

#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"
#include "module.hpp"
#include "vocabulary.hpp"

namespace siblings::symbolinfo {
namespace {

using roraruva::PyRef;
using ct::CKindFilterObject;

CKindFilterObject *AsFilter(PyObject *o) { return reinterpret_cast<CKindFilterObject *>(o); }

// Each prefix names the kind that an entry starting with it has.  The table
// is indexed by the kind code taken as an unsigned byte.
PyObject *New(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  if (FaultPoint("CKindFilter.__new__") < 0) return nullptr;
  if (kwds != nullptr && PyDict_GET_SIZE(kwds) != 0) {
    PyErr_SetString(PyExc_TypeError, "CKindFilter() takes no keyword arguments");
    return nullptr;
  }
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  CKindFilterObject *self = obj.as<CKindFilterObject>();
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
    PyObject *prefix = PyTuple_GET_ITEM(args, i);
    if (!PyBytes_CheckExact(prefix)) {
      PyErr_Format(PyExc_TypeError, "CKindFilter() prefixes must be bytes, not %.200s",
                   Py_TYPE(prefix)->tp_name);
      return nullptr;
    }
    char kind = kinds::KindOfEntry(PyBytes_AS_STRING(prefix), PyBytes_GET_SIZE(prefix));
    self->fTable[static_cast<unsigned char>(kind)] = 1;
  }
  self->fPrefixes = Py_NewRef(args);
  return obj.release();
}

// The prefixes tuple holds only bytes, so a filter is never part of a cycle.
void Dealloc(PyObject *o) {
  Py_CLEAR(AsFilter(o)->fPrefixes);
  Py_TYPE(o)->tp_free(o);
}

PyObject *Repr(PyObject *o) {
  return PyUnicode_FromFormat("CKindFilter%R", AsFilter(o)->fPrefixes);
}

PyMemberDef kMembers[] = {
    {"fPrefixes", T_OBJECT, offsetof(CKindFilterObject, fPrefixes), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

PyTypeObject CKindFilterType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.symbolinfo.CKindFilter",
    .tp_basicsize = sizeof(CKindFilterObject),
    .tp_dealloc = Dealloc,
    .tp_repr = Repr,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "CKindFilter(*prefixes)\n--\n\nPasses the kinds of entries that start with a prefix.",
    .tp_members = kMembers,
    .tp_new = New,
};

int AddKindFilter(PyObject *module) {
  return AddStaticType(module, &CKindFilterType);
}

}  // namespace siblings::symbolinfo

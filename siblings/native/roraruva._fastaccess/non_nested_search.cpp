// CNonNestedSearch: the state of one search through source text that skips
// bracketed groups and string literals.  The completions module publishes
// its InitWith/FindNext/Clear methods on this class and fills the record; a
// bare object holds no text and no pattern.
#include <Python.h>

#include <cstring>

#include "module.hpp"
#include "module_support.hpp"
#include "roraruva/contract/fastaccess.hpp"
#include "roraruva/contract/pyref.hpp"

namespace siblings::fastaccess {
namespace {

using roraruva::PyRef;
using roraruva::contract::CNonNestedSearchObject;

CNonNestedSearchObject *AsSearch(PyObject *o) { return reinterpret_cast<CNonNestedSearchObject *>(o); }

PyObject *New(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwds != nullptr && PyDict_GET_SIZE(kwds) != 0)) {
    PyErr_SetString(PyExc_TypeError, "CNonNestedSearch() takes no arguments");
    return nullptr;
  }
  // tp_alloc zeroes the record: no text, empty pattern, nothing to search.
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  CNonNestedSearchObject *self = obj.as<CNonNestedSearchObject>();
  self->fBytesText = Py_NewRef(Py_None);
  self->fStrText = Py_NewRef(Py_None);
  self->fToFind = Py_NewRef(Py_None);
  return obj.release();
}

int Traverse(PyObject *o, visitproc visit, void *arg) {
  Py_VISIT(AsSearch(o)->fBytesText);
  Py_VISIT(AsSearch(o)->fStrText);
  Py_VISIT(AsSearch(o)->fToFind);
  return 0;
}

// The record points into the held objects, so it is emptied with them.
int Clear(PyObject *o) {
  CNonNestedSearchObject *self = AsSearch(o);
  memset(&self->fSearch, 0, sizeof self->fSearch);
  Py_XSETREF(self->fBytesText, Py_NewRef(Py_None));
  Py_XSETREF(self->fStrText, Py_NewRef(Py_None));
  Py_XSETREF(self->fToFind, Py_NewRef(Py_None));
  return 0;
}

void Dealloc(PyObject *o) {
  PyObject_GC_UnTrack(o);
  Py_CLEAR(AsSearch(o)->fBytesText);
  Py_CLEAR(AsSearch(o)->fStrText);
  Py_CLEAR(AsSearch(o)->fToFind);
  Py_TYPE(o)->tp_free(o);
}

PyTypeObject CNonNestedSearchType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva._fastaccess.CNonNestedSearch",
    .tp_basicsize = sizeof(CNonNestedSearchObject),
    .tp_dealloc = Dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "CNonNestedSearch()\n--\n\n"
              "Finds bytes in source text outside bracketed groups and string literals.",
    .tp_traverse = Traverse,
    .tp_clear = Clear,
    .tp_new = New,
};

}  // namespace

int AddNonNestedSearch(PyObject *module) {
  return AddStaticType(module, &CNonNestedSearchType);
}

}  // namespace siblings::fastaccess

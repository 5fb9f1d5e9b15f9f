// CInfoBytesBuilder: assembles compound info bytes entry by entry, so that
// tests and examples need not spell out the separators.
//
//   CInfoBytesBuilder().Add(b":s").Add(b":hstr", loc="/t/os.pyi").Bytes()
//   == b":s\n@/t/os.pyi\t:hstr"
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>

#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "module.hpp"

namespace siblings::symbolinfo {
namespace {

using roraruva::PyRef;

struct CInfoBytesBuilderObject {
  PyObject_HEAD
  PyObject *fEntries;  // list of bytes, one per entry with its location marker
};

CInfoBytesBuilderObject *AsBuilder(PyObject *o) { return reinterpret_cast<CInfoBytesBuilderObject *>(o); }

PyObject *New(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwds != nullptr && PyDict_GET_SIZE(kwds) != 0)) {
    PyErr_SetString(PyExc_TypeError, "CInfoBytesBuilder() takes no arguments");
    return nullptr;
  }
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  obj.as<CInfoBytesBuilderObject>()->fEntries = PyList_New(0);
  if (obj.as<CInfoBytesBuilderObject>()->fEntries == nullptr) return nullptr;
  return obj.release();
}

// The list holds only bytes, so a builder is never part of a cycle.
void Dealloc(PyObject *o) {
  Py_CLEAR(AsBuilder(o)->fEntries);
  Py_TYPE(o)->tp_free(o);
}

// A byte that would split the compound bytes differently from how they were
// built is refused.
bool Contains(const char *data, Py_ssize_t size, char c) {
  return size > 0 && memchr(data, c, static_cast<size_t>(size)) != nullptr;
}

// Add(entry, loc=None): appends one entry; with `loc` (a location text) the
// entry is marked as living at that location.  Returns the builder.
PyObject *Add(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"entry", "loc", nullptr};
  const char *entry = nullptr;
  Py_ssize_t entry_size = 0;
  PyObject *loc = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "y#|O:Add", const_cast<char **>(kwlist), &entry,
                                   &entry_size, &loc)) {
    return nullptr;
  }
  if (Contains(entry, entry_size, '\n')) {
    PyErr_SetString(PyExc_ValueError, "an info-bytes entry cannot contain a newline");
    return nullptr;
  }
  PyRef item;
  if (loc == Py_None) {
    item = PyRef::steal(PyBytes_FromStringAndSize(entry, entry_size));
  } else {
    if (!PyUnicode_Check(loc)) {
      PyErr_Format(PyExc_TypeError, "Add() loc must be a str location text, not %.200s",
                   Py_TYPE(loc)->tp_name);
      return nullptr;
    }
    Py_ssize_t loc_size = 0;
    const char *loc_text = PyUnicode_AsUTF8AndSize(loc, &loc_size);
    if (loc_text == nullptr) return nullptr;
    if (Contains(loc_text, loc_size, '\n') || Contains(loc_text, loc_size, '\t')) {
      PyErr_SetString(PyExc_ValueError, "a location text cannot contain a tab or a newline");
      return nullptr;
    }
    // "@" + location + "\t" + entry
    item = PyRef::steal(PyBytes_FromStringAndSize(nullptr, loc_size + entry_size + 2));
    if (!item) return nullptr;
    char *out = PyBytes_AS_STRING(item.get());
    out[0] = '@';
    memcpy(out + 1, loc_text, static_cast<size_t>(loc_size));
    out[1 + loc_size] = '\t';
    if (entry_size > 0) memcpy(out + 2 + loc_size, entry, static_cast<size_t>(entry_size));
  }
  if (!item || PyList_Append(AsBuilder(self)->fEntries, item.get()) < 0) return nullptr;
  return Py_NewRef(self);
}

// The entries joined by b"\n".
PyObject *Bytes(PyObject *self, PyObject *) {
  PyRef separator = PyRef::steal(PyBytes_FromStringAndSize("\n", 1));
  if (!separator) return nullptr;
  return PyObject_CallMethod(separator.get(), "join", "O", AsBuilder(self)->fEntries);
}

PyMethodDef kMethods[] = {
    {"Add", reinterpret_cast<PyCFunction>(Add), METH_VARARGS | METH_KEYWORDS,
     "Add(entry, loc=None)\n--\n\nAppend one entry (at location text loc); returns the builder."},
    {"Bytes", Bytes, METH_NOARGS, "The compound info bytes."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject CInfoBytesBuilderType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.symbolinfo.CInfoBytesBuilder",
    .tp_basicsize = sizeof(CInfoBytesBuilderObject),
    .tp_dealloc = Dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "CInfoBytesBuilder()\n--\n\nAssembles compound info bytes.",
    .tp_methods = kMethods,
    .tp_new = New,
};

int AddInfoBytesBuilder(PyObject *module) {
  return AddStaticType(module, &CInfoBytesBuilderType);
}

}  // namespace siblings::symbolinfo

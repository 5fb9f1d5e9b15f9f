// CFullyScopedName: (loc, scope, name) of a symbol; compares and hashes by
// value.  FullyScopedName() is the exported way to make one.
#include <Python.h>
#include <structmember.h>

#include "module_support.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"
#include "module.hpp"

namespace siblings::symbolinfo {
namespace {

using roraruva::PyRef;
using ct::CFullyScopedNameObject;

CFullyScopedNameObject *AsName(PyObject *o) { return reinterpret_cast<CFullyScopedNameObject *>(o); }

// Any three objects are accepted; the type places no limits on loc, scope or name.
PyObject *NewOfType(PyTypeObject *type, PyObject *loc, PyObject *scope, PyObject *name) {
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  obj.as<CFullyScopedNameObject>()->loc = Py_NewRef(loc);
  obj.as<CFullyScopedNameObject>()->scope = Py_NewRef(scope);
  obj.as<CFullyScopedNameObject>()->name = Py_NewRef(name);
  return obj.release();
}

// The exported C entry point always builds the exact base type, never a subclass.
PyObject *FullyScopedName(PyObject *loc, PyObject *scope, PyObject *name) {
  if (FaultPoint("symbolinfo.FullyScopedName") < 0) return nullptr;
  return NewOfType(&CFullyScopedNameType, loc, scope, name);
}

// All three arguments are required, by position or by keyword.
PyObject *New(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"loc", "scope", "name", nullptr};
  PyObject *loc = nullptr, *scope = nullptr, *name = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO:CFullyScopedName", const_cast<char **>(kwlist),
                                   &loc, &scope, &name)) {
    return nullptr;
  }
  return NewOfType(type, loc, scope, name);
}

int Traverse(PyObject *o, visitproc visit, void *arg) {
  Py_VISIT(AsName(o)->loc);
  Py_VISIT(AsName(o)->scope);
  Py_VISIT(AsName(o)->name);
  return 0;
}

int Clear(PyObject *o) {
  // Clear puts None in the fields instead of NULL, so a cleared object can still be compared,
  // hashed and printed.
  Py_XSETREF(AsName(o)->loc, Py_NewRef(Py_None));
  Py_XSETREF(AsName(o)->scope, Py_NewRef(Py_None));
  Py_XSETREF(AsName(o)->name, Py_NewRef(Py_None));
  return 0;
}

void Dealloc(PyObject *o) {
  PyObject_GC_UnTrack(o);
  // Py_CLEAR is used because after Clear the fields hold None, which still needs releasing.
  Py_CLEAR(AsName(o)->loc);
  Py_CLEAR(AsName(o)->scope);
  Py_CLEAR(AsName(o)->name);
  Py_TYPE(o)->tp_free(o);
}

PyObject *RichCompare(PyObject *a, PyObject *b, int op) {
  // Only == and != are supported and only against this type or a subclass; anything else gets
  // NotImplemented, so Python falls back to its default handling.
  if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, &CFullyScopedNameType)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  PyObject *pairs[][2] = {{AsName(a)->loc, AsName(b)->loc},
                          {AsName(a)->scope, AsName(b)->scope},
                          {AsName(a)->name, AsName(b)->name}};
  // Comparison stops at the first unequal field: with equal locs and different scopes, the names
  // are never compared and != gives True.
  int equal = 1;
  for (auto &pair : pairs) {
    equal = PyObject_RichCompareBool(pair[0], pair[1], Py_EQ);
    if (equal < 0) return nullptr;
    if (!equal) break;
  }
  return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

Py_hash_t Hash(PyObject *o) {
  // Hashing the (loc, scope, name) tuple keeps the hash consistent with the field-by-field
  // equality above; an unhashable field makes the tuple hash fail, and -1 is returned.
  PyRef key = PyRef::steal(PyTuple_Pack(3, AsName(o)->loc, AsName(o)->scope, AsName(o)->name));
  return key ? PyObject_Hash(key.get()) : -1;
}

PyObject *Repr(PyObject *o) {
  return PyUnicode_FromFormat("CFullyScopedName(%R, %R, %R)", AsName(o)->loc, AsName(o)->scope,
                              AsName(o)->name);
}

PyObject *CallFullyScopedName(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
  // This is METH_FASTCALL without keywords, so all three values must be passed by position.
  if (nargs != 3) {
    PyErr_Format(PyExc_TypeError, "FullyScopedName() takes exactly 3 arguments (%zd given)", nargs);
    return nullptr;
  }
  return FullyScopedName(args[0], args[1], args[2]);
}

// All three are read-only, which keeps the hash stable while the object sits in a set or dict.
PyMemberDef kMembers[] = {
    {"loc", T_OBJECT, offsetof(CFullyScopedNameObject, loc), READONLY, nullptr},
    {"scope", T_OBJECT, offsetof(CFullyScopedNameObject, scope), READONLY, nullptr},
    {"name", T_OBJECT, offsetof(CFullyScopedNameObject, name), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyMethodDef kFunctions[] = {
    {"FullyScopedName", reinterpret_cast<PyCFunction>(CallFullyScopedName), METH_FASTCALL,
     "FullyScopedName(loc, scope, name)\n--\n\nA new CFullyScopedName."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// tp_hash is paired with a tp_richcompare that matches it, so instances work as dict keys.
PyTypeObject CFullyScopedNameType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.symbolinfo.CFullyScopedName",
    .tp_basicsize = sizeof(CFullyScopedNameObject),
    .tp_dealloc = Dealloc,
    .tp_repr = Repr,
    .tp_hash = Hash,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "CFullyScopedName(loc, scope, name)\n--\n\nA name inside a scope of a location.",
    .tp_traverse = Traverse,
    .tp_clear = Clear,
    .tp_richcompare = RichCompare,
    .tp_members = kMembers,
    .tp_new = New,
};

// The type is added before the factory is exported or bound, and each failure stops the remaining
// steps.
int AddFullyScopedName(PyObject *module) {
  if (AddStaticType(module, &CFullyScopedNameType) < 0) return -1;
  if (roraruva::capi::ExportFunction<ct::FullyScopedName_capi>(module, FullyScopedName) < 0) {
    return -1;
  }
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::symbolinfo

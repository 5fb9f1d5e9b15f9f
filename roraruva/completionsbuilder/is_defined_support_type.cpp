// _CIsDefinedSupport: the type object (layout, creation, garbage-collection
// support, destruction and read-only attributes).  Its operations live in
// is_defined_support.cpp.
#include <cstddef>

#include "classes.hpp"
#include "typed_fields.hpp"

namespace roraruva::completionsbuilder {

namespace {

using Self = CIsDefinedSupportObject;

// Valid only for objects whose layout is CIsDefinedSupportObject, which is what this type
// allocates.
Self *AsSelf(PyObject *o) { return reinterpret_cast<Self *>(o); }

// A plain instance: no base class creation step, every field None.
PyObject *IsDefinedSupport_new(PyTypeObject *type, PyObject *, PyObject *) {
  // The vtable pointer is set right after allocation, before any operation can be reached through
  // Ops(self).
  PyObject *o = type->tp_alloc(type, 0);
  if (o == nullptr) return nullptr;
  Self *self = AsSelf(o);
  self->__pyx_vtab = &is_defined_support_vtable;
  // Each field starts as its own new reference to None; __init__ later stores the engine, the
  // cache and the filter list over these.
  self->_fEngine = Py_NewRef(Py_None);
  self->_fLocCache = Py_NewRef(Py_None);
  self->_fInfoFilterList = Py_NewRef(Py_None);
  return o;
}

// Reports the three owned references, so the collector can find cycles that pass through the
// engine, the cache or the filter list.
int IsDefinedSupport_traverse(PyObject *o, visitproc visit, void *arg) {
  Self *self = AsSelf(o);
  Py_VISIT(self->_fEngine);
  Py_VISIT(self->_fLocCache);
  Py_VISIT(self->_fInfoFilterList);
  return 0;
}

// Resets the fields to None rather than null, so a getter or an operation that reads a field after
// a clear finds None.
int IsDefinedSupport_clear(PyObject *o) {
  Self *self = AsSelf(o);
  SetField(self->_fEngine, Py_None);
  SetField(self->_fLocCache, Py_None);
  SetField(self->_fInfoFilterList, Py_None);
  return 0;
}

void IsDefinedSupport_dealloc(PyObject *o) {
  Self *self = AsSelf(o);
  // Untracked first, so the collector cannot visit the object while its fields are being released.
  PyObject_GC_UnTrack(o);
  Py_CLEAR(self->_fEngine);
  Py_CLEAR(self->_fLocCache);
  Py_CLEAR(self->_fInfoFilterList);
  Py_TYPE(o)->tp_free(o);
}

// Getters only, with null setters, so assigning any of these attributes from Python fails; the
// all-null entry ends the table.
PyGetSetDef kGetSets[] = {
    {"_fEngine", GetObjectAttribute<Self, &Self::_fEngine>, nullptr, nullptr, nullptr},
    {"_fLocCache", GetObjectAttribute<Self, &Self::_fLocCache>, nullptr, nullptr, nullptr},
    {"_fInfoFilterList", GetObjectAttribute<Self, &Self::_fInfoFilterList>, nullptr, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Filled in once during static initialisation; every slot not set here stays zero, and the flags
// leave out Py_TPFLAGS_BASETYPE.
PyTypeObject CIsDefinedSupportType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "roraruva.completionsbuilder._CIsDefinedSupport";
  t.tp_basicsize = sizeof(Self);
  t.tp_dealloc = IsDefinedSupport_dealloc;
  // Not subclassable from the interpreter.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  t.tp_traverse = IsDefinedSupport_traverse;
  t.tp_clear = IsDefinedSupport_clear;
  t.tp_getset = kGetSets;
  t.tp_new = IsDefinedSupport_new;
  return t;
}();

}  // namespace roraruva::completionsbuilder

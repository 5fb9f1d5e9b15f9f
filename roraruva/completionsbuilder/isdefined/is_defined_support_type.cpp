// _CIsDefinedSupport: the type object (layout, creation, garbage-collection
// support, destruction and read-only attributes).  Its operations live in
// is_defined_support.cpp.
#include "frame/classes.hpp"
#include "frame/object_fields.hpp"
#include "frame/typed_fields.hpp"

namespace roraruva::completionsbuilder {

namespace {

using Self = CIsDefinedSupportObject;

Self *AsSelf(PyObject *o) { return AsLayout<Self>(o); }

// The object fields, in declaration order.
constexpr PyObject *Self::*kObjectFields[] = {
    &Self::_fEngine,
    &Self::_fLocCache,
    &Self::_fInfoFilterList,
};

using Own = ObjectFields<Self, kObjectFields>;

// A plain instance: no base class creation step, every field None.
PyObject *IsDefinedSupport_new(PyTypeObject *type, PyObject *, PyObject *) {
  PyObject *o = type->tp_alloc(type, 0);
  if (o == nullptr) return nullptr;
  Self *self = AsSelf(o);
  self->__pyx_vtab = &is_defined_support_vtable;
  Own::InitNone(self);
  return o;
}

int IsDefinedSupport_traverse(PyObject *o, visitproc visit, void *arg) {
  return Own::Visit(AsSelf(o), visit, arg);
}

int IsDefinedSupport_clear(PyObject *o) {
  Own::ResetToNone(AsSelf(o));
  return 0;
}

void IsDefinedSupport_dealloc(PyObject *o) {
  PyObject_GC_UnTrack(o);
  Own::Release(AsSelf(o));
  Py_TYPE(o)->tp_free(o);
}

PyGetSetDef kGetSets[] = {
    ObjectAttribute<Self, &Self::_fEngine>("_fEngine"),
    ObjectAttribute<Self, &Self::_fLocCache>("_fLocCache"),
    ObjectAttribute<Self, &Self::_fInfoFilterList>("_fInfoFilterList"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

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

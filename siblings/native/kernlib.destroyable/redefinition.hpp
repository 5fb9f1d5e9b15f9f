// Finding an interpreter-level redefinition of a method that is also a
// direct operation.
//
// Direct operations that are also Python methods (`Destroy`, `Log1`, ...)
// take a skip_dispatch flag.  When it is 0 and the object's class is an
// interpreter-level subclass that redefines the method, the operation calls
// the redefinition instead of running its own body; the Python method of the
// defining class passes 1, so a redefinition calling up to it does not loop.
#pragma once

#include <Python.h>

#include "roraruva/contract/pyref.hpp"

namespace siblings {

// Looks for `name` in the classes of the MRO of `self`'s type that come
// before `defining_type`.  1 with `*out` holding the bound redefinition, 0
// when there is none, -1 with an exception set.
inline int FindRedefinition(PyObject *self, PyTypeObject *defining_type, PyObject *name,
                            roraruva::PyRef *out) {
  PyTypeObject *type = Py_TYPE(self);
  // Only classes made by the interpreter can redefine a method; a static
  // class (ours or a native sibling's) never does.
  if (type == defining_type || !PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) return 0;
  // Held: a class dict may hold a key whose __eq__ runs code that assigns
  // __bases__ and so replaces the MRO.
  const roraruva::PyRef mro = roraruva::PyRef::borrow(type->tp_mro);
  if (!mro) return 0;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro.get()); ++i) {
    auto *klass = reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro.get(), i));
    if (klass == defining_type) return 0;
    if (klass->tp_dict == nullptr) continue;
    if (PyDict_GetItemWithError(klass->tp_dict, name) != nullptr) {
      *out = roraruva::PyRef::steal(PyObject_GetAttr(self, name));
      return *out ? 1 : -1;
    }
    if (PyErr_Occurred()) return -1;
  }
  return 0;
}

}  // namespace siblings

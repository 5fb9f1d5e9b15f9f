// The signal-handling record classes of kernlib.destroyable.  The completions
// module only binds them at import, so they carry nothing.
#include <Python.h>

#include <initializer_list>

#include "destroyable_internal.hpp"

namespace siblings::destroyable {

PyTypeObject CHandlerRecordType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "kernlib.destroyable._CHandlerRecord",
    .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "A registered signal handler.",
    .tp_new = PyType_GenericNew,
};

PyTypeObject CEmissionStackItemType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "kernlib.destroyable._CEmissionStackItem",
    .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "One signal emission in progress.",
    .tp_new = PyType_GenericNew,
};

int AddRecordClasses(PyObject *module) {
  for (PyTypeObject *type : {&CHandlerRecordType, &CEmissionStackItemType}) {
    if (PyType_Ready(type) < 0 || PyModule_AddType(module, type) < 0) return -1;
  }
  return 0;
}

}  // namespace siblings::destroyable

// CContextAwareCache: bound by name by the completions module, never used.
#include "inferencectx_types.hpp"

namespace siblings::inferencectx {
namespace {

PyType_Slot kSlots[] = {{0, nullptr}};

PyType_Spec kSpec = {"roraruva.inferencectx.CContextAwareCache", sizeof(PyObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

}  // namespace

PyTypeObject *MakeContextAwareCacheType() {
  return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kSpec));
}

}  // namespace siblings::inferencectx

// CSingleResolvedIter: bound by name by the completions module, never used.
#include "iterators_types.hpp"

namespace siblings::inferenceiterators {
namespace {

PyType_Slot kSlots[] = {{0, nullptr}};

PyType_Spec kSpec = {"roraruva.inferenceiterators.CSingleResolvedIter", sizeof(PyObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

}  // namespace

PyTypeObject *MakeSingleResolvedIterType() {
  return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kSpec));
}

}  // namespace siblings::inferenceiterators

// Classes of roraruva.scopeinfo that the completions module binds by name and
// never uses: plain, empty classes.
#include "scopeinfo_types.hpp"

namespace siblings::scopeinfo {
namespace {

PyType_Slot kSlots[] = {{0, nullptr}};

PyType_Spec kScopeDependantCacheSpec = {"roraruva.scopeinfo.CScopeDependantCache", sizeof(PyObject),
                                        0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};
PyType_Spec kInfoCacheSpec = {"roraruva.scopeinfo.CInfoCache", sizeof(PyObject), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

}  // namespace

PyTypeObject *MakeScopeDependantCacheType() {
  return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kScopeDependantCacheSpec));
}

PyTypeObject *MakeInfoCacheType() {
  return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kInfoCacheSpec));
}

}  // namespace siblings::scopeinfo

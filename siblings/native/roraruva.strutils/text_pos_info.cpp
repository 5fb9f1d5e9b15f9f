// _CTextPosInfo: bound by the completions module at import, not used by it.
#include <Python.h>

#include "strutils_internal.hpp"

namespace siblings::strutils {
namespace {

PyTypeObject CTextPosInfoType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.strutils._CTextPosInfo",
    .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "A position in source text.",
    .tp_new = PyType_GenericNew,
};

}  // namespace

int AddTextPosInfo(PyObject *module) {
  if (PyType_Ready(&CTextPosInfoType) < 0) return -1;
  return PyModule_AddType(module, &CTextPosInfoType);
}

}  // namespace siblings::strutils

// CStringTokenizer: bound by the completions module at import, not used by it.
#include <Python.h>

#include "fastaccess_internal.hpp"

namespace siblings::fastaccess {
namespace {

PyTypeObject CStringTokenizerType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva._fastaccess.CStringTokenizer",
    .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Splits source text into tokens.",
    .tp_new = PyType_GenericNew,
};

}  // namespace

int AddStringTokenizer(PyObject *module) {
  if (PyType_Ready(&CStringTokenizerType) < 0) return -1;
  return PyModule_AddType(module, &CStringTokenizerType);
}

}  // namespace siblings::fastaccess

// Parse-tree analysis classes: bound by the completions module at import,
// not used by it.
#include <Python.h>

#include <initializer_list>

#include "pgeninspect_internal.hpp"

namespace siblings::pgeninspect {
namespace {

// Instances hold no data of their own: the basic size is a bare object header, PyType_GenericNew
// allocates one, and without Py_TPFLAGS_BASETYPE the class cannot be subclassed from Python.
PyTypeObject CNodeClassInfoType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.pgeninspect.CNodeClassInfo",
    .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "What the analyzer knows about one node class.",
    .tp_new = PyType_GenericNew,
};

PyTypeObject CPGenAnalyzerType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.pgeninspect.CPGenAnalyzer",
    .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Walks a parse tree.",
    .tp_new = PyType_GenericNew,
};

PyTypeObject CNodeToTextConverterType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.pgeninspect.CNodeToTextConverter",
    .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Turns parse-tree nodes back into source text.",
    .tp_new = PyType_GenericNew,
};

}  // namespace

// PyType_Ready returns at once for a type that is already ready, so running the module's exec
// again adds the same static type objects again.
int AddAnalyzerClasses(PyObject *module) {
  for (PyTypeObject *type : {&CNodeClassInfoType, &CPGenAnalyzerType, &CNodeToTextConverterType}) {
    // A failure in either call ends the loop with -1 and the exception set; any type added before
    // it stays on the module.
    if (PyType_Ready(type) < 0 || PyModule_AddType(module, type) < 0) return -1;
  }
  return 0;
}

}  // namespace siblings::pgeninspect

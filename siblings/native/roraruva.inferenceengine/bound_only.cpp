// Classes of roraruva.inferenceengine that the completions module binds by
// name and never uses: plain, empty classes.
#include "engine_types.hpp"

namespace siblings::inferenceengine {
namespace {

PyType_Slot kSlots[] = {{0, nullptr}};

constexpr unsigned kFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;

PyType_Spec kSimpleConditionEvaluatorSpec = {"roraruva.inferenceengine.CSimpleConditionEvaluator",
                                             sizeof(PyObject), 0, kFlags, kSlots};
PyType_Spec kClassDetailsSpec = {"roraruva.inferenceengine.CClassDetails", sizeof(PyObject), 0, kFlags,
                                 kSlots};
PyType_Spec kTypingGenericSupportSpec = {"roraruva.inferenceengine.CTypingGenericSupport",
                                         sizeof(PyObject), 0, kFlags, kSlots};

PyTypeObject *Make(PyType_Spec *spec) { return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(spec)); }

}  // namespace

PyTypeObject *MakeSimpleConditionEvaluatorType() { return Make(&kSimpleConditionEvaluatorSpec); }
PyTypeObject *MakeClassDetailsType() { return Make(&kClassDetailsSpec); }
PyTypeObject *MakeTypingGenericSupportType() { return Make(&kTypingGenericSupportSpec); }

}  // namespace siblings::inferenceengine

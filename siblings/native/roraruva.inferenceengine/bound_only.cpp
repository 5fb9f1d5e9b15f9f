// Classes of roraruva.inferenceengine that the completions module binds by
// name and never uses: plain, empty classes.
#include "module.hpp"
#include "module_support.hpp"

namespace siblings::inferenceengine {

PyTypeObject *MakeSimpleConditionEvaluatorType() {
  return MakeBoundOnlyHeapType("roraruva.inferenceengine.CSimpleConditionEvaluator");
}
PyTypeObject *MakeClassDetailsType() {
  return MakeBoundOnlyHeapType("roraruva.inferenceengine.CClassDetails");
}
PyTypeObject *MakeTypingGenericSupportType() {
  return MakeBoundOnlyHeapType("roraruva.inferenceengine.CTypingGenericSupport");
}

}  // namespace siblings::inferenceengine

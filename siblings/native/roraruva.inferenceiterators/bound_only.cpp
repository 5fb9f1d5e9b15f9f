// CSingleResolvedIter: bound by name by the completions module, never used.
#include "module.hpp"
#include "module_support.hpp"

namespace siblings::inferenceiterators {

PyTypeObject *MakeSingleResolvedIterType() {
  return MakeBoundOnlyHeapType("roraruva.inferenceiterators.CSingleResolvedIter");
}

}  // namespace siblings::inferenceiterators

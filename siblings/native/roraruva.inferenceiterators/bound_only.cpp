// CSingleResolvedIter: bound by name by the completions module, never used.
#include "iterators_types.hpp"
#include "module_support.hpp"

namespace siblings::inferenceiterators {

PyTypeObject *MakeSingleResolvedIterType() {
  return MakeBoundOnlyHeapType("roraruva.inferenceiterators.CSingleResolvedIter");
}

}  // namespace siblings::inferenceiterators

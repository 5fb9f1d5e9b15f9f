// CContextAwareCache: bound by name by the completions module, never used.
#include "module.hpp"
#include "module_support.hpp"

namespace siblings::inferencectx {

PyTypeObject *MakeContextAwareCacheType() {
  return MakeBoundOnlyHeapType("roraruva.inferencectx.CContextAwareCache");
}

}  // namespace siblings::inferencectx

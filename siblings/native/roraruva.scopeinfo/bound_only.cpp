// Classes of roraruva.scopeinfo that the completions module binds by name and
// never uses: plain, empty classes.
#include "module_support.hpp"
#include "module.hpp"

namespace siblings::scopeinfo {

PyTypeObject *MakeScopeDependantCacheType() {
  return MakeBoundOnlyHeapType("roraruva.scopeinfo.CScopeDependantCache");
}

PyTypeObject *MakeInfoCacheType() { return MakeBoundOnlyHeapType("roraruva.scopeinfo.CInfoCache"); }

}  // namespace siblings::scopeinfo

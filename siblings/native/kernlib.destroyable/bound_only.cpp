// The signal-handling record classes of kernlib.destroyable.  The completions
// module only binds them at import, so they carry nothing.
#include <Python.h>

#include "module.hpp"
#include "module_support.hpp"

namespace siblings::destroyable {

PyTypeObject CHandlerRecordType = BoundOnlyStaticType("kernlib.destroyable._CHandlerRecord",
                                                      "A registered signal handler.");

PyTypeObject CEmissionStackItemType = BoundOnlyStaticType(
    "kernlib.destroyable._CEmissionStackItem", "One signal emission in progress.");

int AddBoundOnlyClasses(PyObject *module) {
  return AddStaticTypes(module, {&CHandlerRecordType, &CEmissionStackItemType});
}

}  // namespace siblings::destroyable

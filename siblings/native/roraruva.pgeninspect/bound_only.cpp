// Parse-tree analysis classes: bound by the completions module at import,
// not used by it.
#include <Python.h>

#include "module_support.hpp"
#include "module.hpp"

namespace siblings::pgeninspect {
namespace {

PyTypeObject CNodeClassInfoType = BoundOnlyStaticType(
    "roraruva.pgeninspect.CNodeClassInfo", "What the analyzer knows about one node class.");

PyTypeObject CPGenAnalyzerType =
    BoundOnlyStaticType("roraruva.pgeninspect.CPGenAnalyzer", "Walks a parse tree.");

PyTypeObject CNodeToTextConverterType = BoundOnlyStaticType(
    "roraruva.pgeninspect.CNodeToTextConverter", "Turns parse-tree nodes back into source text.");

}  // namespace

int AddBoundOnlyClasses(PyObject *module) {
  return AddStaticTypes(module,
                        {&CNodeClassInfoType, &CPGenAnalyzerType, &CNodeToTextConverterType});
}

}  // namespace siblings::pgeninspect

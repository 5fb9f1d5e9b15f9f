// CStringTokenizer: bound by the completions module at import, not used by it.
#include <Python.h>

#include "module.hpp"
#include "module_support.hpp"

namespace siblings::fastaccess {
namespace {

PyTypeObject CStringTokenizerType = BoundOnlyStaticType("roraruva._fastaccess.CStringTokenizer",
                                                        "Splits source text into tokens.");

}  // namespace

int AddBoundOnlyClasses(PyObject *module) { return AddStaticType(module, &CStringTokenizerType); }

}  // namespace siblings::fastaccess

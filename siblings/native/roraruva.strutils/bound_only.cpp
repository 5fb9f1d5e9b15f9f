// _CTextPosInfo: bound by the completions module at import, not used by it.
#include <Python.h>

#include "module_support.hpp"
#include "module.hpp"

namespace siblings::strutils {
namespace {

PyTypeObject CTextPosInfoType =
    BoundOnlyStaticType("roraruva.strutils._CTextPosInfo", "A position in source text.");

}  // namespace

int AddBoundOnlyClasses(PyObject *module) { return AddStaticType(module, &CTextPosInfoType); }

}  // namespace siblings::strutils

// _CIsDefinedSupport: the filter table and the definition scan.
#include "classes.hpp"

namespace roraruva::completionsbuilder {

int SetUpIsDefinedSupportOps(PyTypeObject *, ct::CIsDefinedSupportVTable *) { return 0; }

}  // namespace roraruva::completionsbuilder

// Interpreter forms of the symbol-info and scope helpers.
#include "classes.hpp"

namespace roraruva::completionsbuilder {

int PublishSymbolHelpers(PyObject *) { return 0; }

}  // namespace roraruva::completionsbuilder

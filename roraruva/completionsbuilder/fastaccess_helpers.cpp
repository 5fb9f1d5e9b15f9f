// Interpreter forms of the fast-access helpers and the non-nested search.
#include "classes.hpp"

namespace roraruva::completionsbuilder {

int PublishFastAccessHelpers(PyObject *) { return 0; }

}  // namespace roraruva::completionsbuilder

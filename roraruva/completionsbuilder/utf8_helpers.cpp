// Interpreter forms of the UTF-8 text helpers.
#include "classes.hpp"

namespace roraruva::completionsbuilder {

int PublishUtf8Helpers(PyObject *) { return 0; }

}  // namespace roraruva::completionsbuilder

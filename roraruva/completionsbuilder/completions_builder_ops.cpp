// CCompletionsBuilder: installation of its direct operations and methods.
#include "classes.hpp"

namespace roraruva::completionsbuilder {

int SetUpCompletionsBuilderOps(PyTypeObject *, ct::CCompletionsBuilderVTable *) { return 0; }

PyMethodDef kCompletionsBuilderMethods[] = {{nullptr, nullptr, 0, nullptr}};

}  // namespace roraruva::completionsbuilder

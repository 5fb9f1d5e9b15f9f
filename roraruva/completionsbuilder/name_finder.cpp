// CSingleScopeNameFinder: names defined and used in one scope.
#include "classes.hpp"

namespace roraruva::completionsbuilder {

int SetUpNameFinderOps(PyTypeObject *, ct::CSingleScopeNameFinderVTable *) { return 0; }

PyMethodDef kNameFinderMethods[] = {{nullptr, nullptr, 0, nullptr}};

}  // namespace roraruva::completionsbuilder

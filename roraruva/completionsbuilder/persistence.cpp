// Saving and restoring object state (pickle and copy support).
#include "classes.hpp"

namespace roraruva::completionsbuilder {

PyMethodDef kIsDefinedSupportStateMethods[] = {{nullptr, nullptr, 0, nullptr}};
PyMethodDef kCompletionsBuilderStateMethods[] = {{nullptr, nullptr, 0, nullptr}};
PyMethodDef kNameFinderStateMethods[] = {{nullptr, nullptr, 0, nullptr}};
PyMethodDef kRestoreFunctions[] = {{nullptr, nullptr, 0, nullptr}};

}  // namespace roraruva::completionsbuilder

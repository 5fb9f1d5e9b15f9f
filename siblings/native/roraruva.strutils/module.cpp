// roraruva.strutils: string helpers over str and UTF-8 bytes.
#include <Python.h>

#include "module.hpp"
#include "module_support.hpp"
#include "sibling_support.hpp"

namespace siblings::strutils {
namespace {

int Exec(PyObject *module) {
  if (BindControl() < 0) return -1;
  return RunSteps(module, {AddStrConversions, AddUtf8Decoding, AddBoundOnlyClasses});
}

PyModuleDef kModule =
    siblings::ModuleDef<Exec>("strutils", "String helpers over str and UTF-8 bytes.");

}  // namespace
}  // namespace siblings::strutils

PyMODINIT_FUNC PyInit_strutils() { return PyModuleDef_Init(&siblings::strutils::kModule); }

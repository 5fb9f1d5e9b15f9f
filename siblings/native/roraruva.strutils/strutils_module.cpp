// roraruva.strutils: string helpers over str and UTF-8 bytes.
#include <Python.h>

#include "module_support.hpp"
#include "sibling_support.hpp"
#include "strutils_internal.hpp"

namespace {

namespace su = siblings::strutils;

// A negative BindControl result fails module execution before any Add step runs.
int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  // Each Add step follows its own file's convention of 0 or -1.
  return siblings::RunSteps(module,
                           {su::AddStrConversions, su::AddUtf8Decoding, su::AddTextPosInfo});
}

PyModuleDef kModuleDef = siblings::ModuleDef<Exec>(
    "strutils", "String helpers over str and UTF-8 bytes.");

}  // namespace

PyMODINIT_FUNC PyInit_strutils() { return PyModuleDef_Init(&kModuleDef); }

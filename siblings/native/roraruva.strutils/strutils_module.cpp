// roraruva.strutils: string helpers over str and UTF-8 bytes.
#include <Python.h>

#include "sibling_support.hpp"
#include "strutils_internal.hpp"

namespace {

int Exec(PyObject *module) {
  if (siblings::BindControl() < 0) return -1;
  if (siblings::strutils::AddStrConversions(module) < 0) return -1;
  if (siblings::strutils::AddUtf8Decoding(module) < 0) return -1;
  return siblings::strutils::AddTextPosInfo(module);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(Exec)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT, "strutils", "String helpers over str and UTF-8 bytes.", 0, nullptr,
    kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_strutils() { return PyModuleDef_Init(&kModuleDef); }

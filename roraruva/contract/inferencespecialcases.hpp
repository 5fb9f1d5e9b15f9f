// Binary contract of roraruva.inferencespecialcases.
#pragma once

#include <Python.h>

#include "capi.hpp"

namespace roraruva::contract {

struct CSpecialCasedTypesSupportObject;

struct CSpecialCasedTypesSupportVTable {
  // Adds completions for special-cased types through the builder's direct
  // operations.  Returns None.
  PyObject *(*AddCompletions)(CSpecialCasedTypesSupportObject *self, PyObject *reduced,
                              PyObject *builder, PyObject *ctx);
};

struct CSpecialCasedTypesSupportObject {
  PyObject_HEAD
  CSpecialCasedTypesSupportVTable *__pyx_vtab;
  PyObject *fEngine;
  PyObject *fCompletions;  // list of (resolved record, fully scoped, domains)
};

}  // namespace roraruva::contract

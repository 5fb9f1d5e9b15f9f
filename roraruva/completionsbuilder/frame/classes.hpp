// The module's three classes: their type objects, their tables of direct
// operations, and the hooks through which each class's operations are
// installed before the type is readied.
//
// The type objects (creation, GC, destruction, read-only attributes, all
// derived from the class's field list in its *_fields.hpp) live in
// *_type.cpp; the operations live in the files named after what they do.  Each Set Up hook fills the class's table and its tp_init; each
// method table lists the interpreter methods bound into the class's dict
// when the module body runs.
#pragma once

#include <Python.h>

#include "frame/bound_contract.hpp"

namespace roraruva::completionsbuilder {

using ct::CCompletionsBuilderObject;
using ct::CIsDefinedSupportObject;
using ct::CSingleScopeNameFinderObject;
using ct::tIsDefinedLoopData;
using ct::tIsDefinedOptions;

extern PyTypeObject CIsDefinedSupportType;
extern PyTypeObject CCompletionsBuilderType;
extern PyTypeObject CSingleScopeNameFinderType;

inline ct::CIsDefinedSupportVTable is_defined_support_vtable{};
inline ct::CCompletionsBuilderVTable completions_builder_vtable{};
inline ct::CSingleScopeNameFinderVTable name_finder_vtable{};

// ---- hooks: fill the direct operations and tp_init of a class ------------
// Each returns 0, or -1 with an exception set.
int SetUpIsDefinedSupportOps(PyTypeObject *type, ct::CIsDefinedSupportVTable *vtable);
int SetUpCompletionsBuilderOps(PyTypeObject *type, ct::CCompletionsBuilderVTable *vtable);
int SetUpNameFinderOps(PyTypeObject *type, ct::CSingleScopeNameFinderVTable *vtable);

// ---- interpreter methods, bound into each class's dict by the module body,
// state methods first.  Each table ends with a zeroed entry.
extern PyMethodDef kIsDefinedSupportStateMethods[];
extern PyMethodDef kCompletionsBuilderStateMethods[];
extern PyMethodDef kNameFinderStateMethods[];
extern PyMethodDef kCompletionsBuilderMethods[];
extern PyMethodDef kNameFinderMethods[];

// The three module-level restore functions, published last.
extern PyMethodDef kRestoreFunctions[];

// ---- published helpers: module-level functions and the methods set on
// sibling classes.  Each returns 0, or -1 with an exception set.
int PublishUtf8Helpers(PyObject *module);
int PublishFastAccessHelpers(PyObject *module);
int PublishSymbolHelpers(PyObject *module);

}  // namespace roraruva::completionsbuilder

// What the exec steps of the native sibling modules share: the module
// definition around one exec function (in one interpreter per process),
// adding static types and making heap types once per process, publishing
// tables of direct operations, and binding the classes of other sibling
// modules.
//
// The helpers that can fail return 0 (or a new reference) on success, and
// -1 (or null) with an exception set on failure.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pyref.hpp"

namespace siblings {

// ---- one interpreter per process ----------------------------------------------

// Every native sibling keeps objects that an interpreter made in
// process-wide state: the classes it makes once and binds from its
// siblings, interned names, the clock, the control block's exception class,
// the classes the engine imports on first use.  Such objects must not
// outlive their interpreter or reach another one, so a sibling module is
// loaded into one interpreter only, the first that imports it; an import in
// any other interpreter fails as the completions module's does.
template <int (*Exec)(PyObject *)>
int ExecInOneInterpreter(PyObject *module) {
  static int64_t first_interpreter = -1;
  const int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (current == -1) return -1;
  if (first_interpreter == -1) {
    first_interpreter = current;
  } else if (current != first_interpreter) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return -1;
  }
  return Exec(module);
}

// ---- the module definition ---------------------------------------------------

template <int (*Exec)(PyObject *)>
inline PyModuleDef_Slot kExecOnlySlots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(ExecInOneInterpreter<Exec>)},
    {0, nullptr},
};

// The definition of a module whose one slot is the exec step `Exec` (run
// only in the first interpreter that imports the module).
// `functions`: the module's plain functions, if any.
template <int (*Exec)(PyObject *)>
PyModuleDef ModuleDef(const char *name, const char *doc, PyMethodDef *functions = nullptr) {
  PyModuleDef def = {PyModuleDef_HEAD_INIT};
  def.m_name = name;
  def.m_doc = doc;
  def.m_methods = functions;
  def.m_slots = kExecOnlySlots<Exec>;
  return def;
}

// Runs the steps of an exec function in order, up to the first that fails.
inline int RunSteps(PyObject *module, std::initializer_list<int (*)(PyObject *)> steps) {
  for (int (*step)(PyObject *) : steps) {
    if (step(module) < 0) return -1;
  }
  return 0;
}

// A function of a method table, whatever its calling convention.
template <class Fn>
PyCFunction AsPyCFunction(Fn fn) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// ---- static types ------------------------------------------------------------

// Readies `type` and adds it to the module under its own name.
inline int AddStaticType(PyObject *module, PyTypeObject *type) {
  if (PyType_Ready(type) < 0) return -1;
  return PyModule_AddType(module, type);
}

inline int AddStaticTypes(PyObject *module, std::initializer_list<PyTypeObject *> types) {
  for (PyTypeObject *type : types) {
    if (AddStaticType(module, type) < 0) return -1;
  }
  return 0;
}

// The same for a class with a table of direct operations, which goes into
// the type's dict before the class is published.
inline int AddStaticType(PyObject *module, PyTypeObject *type, void *vtable) {
  if (PyType_Ready(type) < 0 || roraruva::capi::PublishVTable(type, vtable) < 0) return -1;
  return PyModule_AddType(module, type);
}

// A class the completions module binds by name and never uses: an empty,
// instantiable class.  `name` is the dotted name, `doc` its docstring.
inline PyTypeObject BoundOnlyStaticType(const char *name, const char *doc) {
  PyTypeObject type{PyVarObject_HEAD_INIT(nullptr, 0)};
  type.tp_name = name;
  type.tp_basicsize = sizeof(PyObject);
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_doc = doc;
  type.tp_new = PyType_GenericNew;
  return type;
}

// ---- heap types ----------------------------------------------------------------

// A heap type made from its description, with its table of direct
// operations in its dict.
inline PyTypeObject *MakeHeapType(PyType_Spec *description, void *vtable) {
  roraruva::PyRef type = roraruva::PyRef::steal(PyType_FromSpec(description));
  if (!type || roraruva::capi::PublishVTable(type.as<PyTypeObject>(), vtable) < 0) return nullptr;
  return reinterpret_cast<PyTypeObject *>(type.release());
}

// The heap-type form of a bound-only class: empty and subclassable.  `name`
// (the dotted name) must live as long as the type: a string literal.
inline PyTypeObject *MakeBoundOnlyHeapType(const char *name) {
  static PyType_Slot no_slots[] = {{0, nullptr}};
  PyType_Spec description = {name, sizeof(PyObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, no_slots};
  return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&description));
}

// A heap type of a module: the attribute it is published as, where it is
// kept for the life of the process, and how it is made (a new reference).
struct HeapType {
  const char *attribute;
  PyTypeObject **type;
  PyTypeObject *(*make)();
};

// Makes each type that was not made yet (so importing the module again
// publishes the same classes), then publishes them all, in order.
inline int AddHeapTypes(PyObject *module, std::initializer_list<HeapType> types) {
  for (const HeapType &t : types) {
    if (*t.type == nullptr && (*t.type = t.make()) == nullptr) return -1;
  }
  for (const HeapType &t : types) {
    if (PyModule_AddObjectRef(module, t.attribute, reinterpret_cast<PyObject *>(*t.type)) < 0) {
      return -1;
    }
  }
  return 0;
}

// ---- classes of other sibling modules -------------------------------------------

// A class to bind: `module.name`, whose instances must have the size the
// contract header declares, kept in `*keep` for the life of the process.
struct ClassBinding {
  PyObject *module;
  const char *name;
  Py_ssize_t basicsize;
  PyTypeObject **keep;
};

template <class Native>
ClassBinding Bind(PyObject *module, const char *name, PyTypeObject **keep) {
  return {module, name, static_cast<Py_ssize_t>(sizeof(Native)), keep};
}

// Binds every class, keeping none unless all of them are there, so that a
// failed import can be retried without leaking.
template <size_t N>
int BindClasses(const ClassBinding (&classes)[N]) {
  roraruva::PyRef found[N];
  for (size_t i = 0; i < N; ++i) {
    found[i] = roraruva::PyRef::steal(reinterpret_cast<PyObject *>(
        roraruva::capi::ImportType(classes[i].module, classes[i].name, classes[i].basicsize)));
    if (!found[i]) return -1;
  }
  for (size_t i = 0; i < N; ++i) {
    Py_XSETREF(*classes[i].keep, reinterpret_cast<PyTypeObject *>(found[i].release()));
  }
  return 0;
}

}  // namespace siblings

// Exporting and binding native functions, variables, classes and tables of
// direct operations between extension modules.
//
// A module publishes a dict `__pyx_capi__`: one capsule per exported function
// or variable, keyed by its name, the capsule's name being the C signature
// (for a variable its type followed by " *").  The importer compares the
// signature before it trusts the pointer, so a mismatch fails the import with
// a TypeError instead of a crash.  A class's table of direct operations is a
// capsule `__pyx_vtable__` in the type's dict.
//
// Every export is declared once, in the contract header of its module, with
// RORARUVA_CAPI_FUNCTION / RORARUVA_CAPI_VARIABLE; both sides use that one
// declaration, so the signature texts agree by construction.
#pragma once

#include <Python.h>

#include <cstring>

#include "pyref.hpp"

// Declares an exported function: a tag type carrying its name, pointer type
// and signature text.  `Params` is a parenthesised list of parameter types.
#define RORARUVA_CAPI_FUNCTION(Name, Ret, Params)            \
  struct Name##_capi {                                       \
    using type = Ret(*) Params;                              \
    static constexpr const char *name = #Name;               \
    static constexpr const char *signature = #Ret " " #Params; \
  }

// The same, for an export whose key is not a valid C++ identifier of its own
// (names such as `__FinishedWithNode` are reserved in C++).
#define RORARUVA_CAPI_FUNCTION_KEYED(Tag, Key, Ret, Params)     \
  struct Tag##_capi {                                        \
    using type = Ret(*) Params;                              \
    static constexpr const char *name = Key;                 \
    static constexpr const char *signature = #Ret " " #Params; \
  }

// Declares an exported variable of type `Type`; it is bound as `Type *`.
#define RORARUVA_CAPI_VARIABLE(Name, Type)                   \
  struct Name##_capi {                                       \
    using type = Type *;                                     \
    static constexpr const char *name = #Name;               \
    static constexpr const char *signature = #Type " *";     \
  }

namespace roraruva::capi {

#define RORARUVA_CAPI_VARIABLE_KEYED(Tag, Key, Type)         \
  struct Tag##_capi {                                        \
    using type = Type *;                                     \
    static constexpr const char *name = Key;                 \
    static constexpr const char *signature = #Type " *";     \
  }

// ---- exporting side -------------------------------------------------------

// Returns the module's `__pyx_capi__` dict, creating it on first use
// (borrowed; the module keeps it).
inline PyObject *ExportDict(PyObject *module) {
  PyObject *d = PyDict_GetItemString(PyModule_GetDict(module), "__pyx_capi__");
  if (d != nullptr) return d;
  PyRef fresh = PyRef::steal(PyDict_New());
  if (!fresh || PyModule_AddObjectRef(module, "__pyx_capi__", fresh.get()) < 0) return nullptr;
  return fresh.get();
}

template <class Tag>
int ExportFunction(PyObject *module, typename Tag::type fn) {
  PyObject *d = ExportDict(module);
  if (d == nullptr) return -1;
  PyRef cap = PyRef::steal(PyCapsule_New(reinterpret_cast<void *>(fn), Tag::signature, nullptr));
  return cap ? PyDict_SetItemString(d, Tag::name, cap.get()) : -1;
}

template <class Tag>
int ExportVariable(PyObject *module, typename Tag::type ptr) {
  PyObject *d = ExportDict(module);
  if (d == nullptr) return -1;
  PyRef cap = PyRef::steal(PyCapsule_New(const_cast<void *>(static_cast<const void *>(ptr)),
                                         Tag::signature, nullptr));
  return cap ? PyDict_SetItemString(d, Tag::name, cap.get()) : -1;
}

// Puts the table of direct operations into the type's dict as
// `__pyx_vtable__` and invalidates the type's attribute cache.
inline int PublishVTable(PyTypeObject *type, void *vtable) {
  PyRef cap = PyRef::steal(PyCapsule_New(vtable, nullptr, nullptr));
  if (!cap || PyDict_SetItemString(type->tp_dict, "__pyx_vtable__", cap.get()) < 0) return -1;
  PyType_Modified(type);
  return 0;
}

// ---- binding side ---------------------------------------------------------

// Fetches the capsule `name` from `module.__pyx_capi__` and checks its
// signature.  Returns its pointer, or null with an exception set.
inline void *ImportCapsule(PyObject *module, const char *name, const char *signature,
                           const char *what) {
  PyRef d = PyRef::steal(PyObject_GetAttrString(module, "__pyx_capi__"));
  if (!d) return nullptr;
  PyObject *cap = PyDict_Check(d.get()) ? PyDict_GetItemString(d.get(), name) : nullptr;
  if (cap == nullptr) {
    PyErr_Format(PyExc_ImportError, "%.200s does not export expected C %s %.200s",
                 PyModule_GetName(module), what, name);
    return nullptr;
  }
  const char *got = PyCapsule_GetName(cap);
  if (got == nullptr || strcmp(got, signature) != 0) {
    PyErr_Format(PyExc_TypeError,
                 "C %s %.200s.%.200s has wrong signature (expected %.500s, got %.500s)", what,
                 PyModule_GetName(module), name, signature, got ? got : "(null)");
    return nullptr;
  }
  return PyCapsule_GetPointer(cap, got);
}

template <class Tag>
int ImportFunction(PyObject *module, typename Tag::type *out) {
  void *p = ImportCapsule(module, Tag::name, Tag::signature, "function");
  if (p == nullptr) return -1;
  *out = reinterpret_cast<typename Tag::type>(p);
  return 0;
}

template <class Tag>
int ImportVariable(PyObject *module, typename Tag::type *out) {
  void *p = ImportCapsule(module, Tag::name, Tag::signature, "variable");
  if (p == nullptr) return -1;
  *out = static_cast<typename Tag::type>(p);
  return 0;
}

// Binds `module.class_name`, which must be a type whose instances have the
// size the contract header declares (`basicsize`, 0 to skip the check).
// Returns a new reference to the type, or null with an exception set.
inline PyTypeObject *ImportType(PyObject *module, const char *class_name, Py_ssize_t basicsize) {
  PyRef obj = PyRef::steal(PyObject_GetAttrString(module, class_name));
  if (!obj) return nullptr;
  if (!PyType_Check(obj.get())) {
    PyErr_Format(PyExc_TypeError, "%.200s.%.200s is not a type object", PyModule_GetName(module),
                 class_name);
    return nullptr;
  }
  auto *type = AsLayout<PyTypeObject>(obj.get());
  if (basicsize != 0 && type->tp_basicsize != basicsize) {
    PyErr_Format(PyExc_ValueError,
                 "%.200s.%.200s size changed, may indicate binary incompatibility. "
                 "Expected %zd from C header, got %zd from PyObject",
                 PyModule_GetName(module), class_name, basicsize, type->tp_basicsize);
    return nullptr;
  }
  return AsLayout<PyTypeObject>(obj.release());
}

// Reads the `__pyx_vtable__` capsule of a type.
inline void *GetVTable(PyTypeObject *type) {
  PyObject *cap = type->tp_dict ? PyDict_GetItemString(type->tp_dict, "__pyx_vtable__") : nullptr;
  if (cap == nullptr) {
    PyErr_Format(PyExc_TypeError, "%.200s has no __pyx_vtable__", type->tp_name);
    return nullptr;
  }
  return PyCapsule_GetPointer(cap, nullptr);
}

}  // namespace roraruva::capi

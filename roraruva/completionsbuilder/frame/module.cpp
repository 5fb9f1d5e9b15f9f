// The module's entry point: multi-phase initialisation of
// roraruva.completionsbuilder.
//
// The create step makes the module object; the exec step binds the sibling
// modules, readies and publishes the three classes and runs the module body,
// in a fixed order.  All state is process-global, so the module can be
// executed only once per process and only in one interpreter.
#include <Python.h>

#include <iterator>

#include "frame/bound_contract.hpp"
#include "frame/classes.hpp"
#include "frame/method_tables.hpp"
#include "frame/module_globals.hpp"
#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

namespace {

constexpr const char *kFullName = "roraruva.completionsbuilder";
constexpr const char *kInitName = "init roraruva.completionsbuilder";

// ---- once per process, in one interpreter ------------------------------------

// The interpreter that first loaded the module; -1 until then.
int64_t g_interpreter_id = -1;
// The executed module: a strong reference kept for the life of the process,
// so that a later module object can never be mistaken for it.
PyObject *g_module = nullptr;

int CheckSingleInterpreter() {
  const int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (current == -1) return -1;
  if (g_interpreter_id == -1) {
    g_interpreter_id = current;
  } else if (current != g_interpreter_id) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return -1;
  }
  return 0;
}

// ---- create step ------------------------------------------------------------

// Copies found.<from> (`found`: what the import system found for the
// module) into the module dict as <to>; an absent attribute is skipped, and
// so is None where None would mislead (a __path__ of None).
int CopyFoundAttribute(PyObject *found, PyObject *module_dict, const char *from, const char *to,
                       bool allow_none) {
  PyRef value = PyRef::steal(PyObject_GetAttrString(found, from));
  if (!value) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    return 0;
  }
  if (!allow_none && value.IsNone()) return 0;
  return PyDict_SetItemString(module_dict, to, value.get());
}

PyObject *CreateModule(PyObject *found, PyModuleDef *) {
  if (CheckSingleInterpreter() < 0) return nullptr;
  PyRef name = PyRef::steal(PyObject_GetAttrString(found, "name"));
  if (!name) return nullptr;
  PyRef module = PyRef::steal(PyModule_NewObject(name.get()));
  if (!module) return nullptr;
  PyObject *dict = PyModule_GetDict(module.get());  // borrowed from the module
  if (CopyFoundAttribute(found, dict, "loader", "__loader__", true) < 0 ||
      CopyFoundAttribute(found, dict, "origin", "__file__", true) < 0 ||
      CopyFoundAttribute(found, dict, "parent", "__package__", true) < 0 ||
      CopyFoundAttribute(found, dict, "submodule_search_locations", "__path__", false) < 0)
    return nullptr;
  return module.release();
}

// ---- exec step: the steps after the re-execution test ------------------------

int WarnOnVersionMismatch(PyObject *) {
  const int major = static_cast<int>((Py_Version >> 24) & 0xff);
  const int minor = static_cast<int>((Py_Version >> 16) & 0xff);
  if (major == 3 && minor == 11) return 0;
  return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                          "compile time Python version %d.%d of module '%.100s' %s runtime "
                          "version %d.%d",
                          3, 11, kFullName, "does not match", major, minor);
}

int RegisterInSysModules(PyObject *module) {
  PyObject *modules = PyImport_GetModuleDict();  // borrowed from the interpreter
  PyRef key = PyRef::steal(PyUnicode_FromString(kFullName));
  if (!key) return -1;
  const int present = PyDict_Contains(modules, key.get());
  if (present != 0) return present < 0 ? -1 : 0;
  return PyDict_SetItem(modules, key.get(), module);
}

// The built-in names the methods use, looked up once and kept.
PyObject *g_builtins[6] = {};

int LookUpBuiltins(PyObject *) {
  static const char *const kNames[] = {"AssertionError", "MemoryError", "range",
                                       "ValueError",     "TypeError",   "IndexError"};
  PyRef builtins = PyRef::steal(PyImport_ImportModule("builtins"));
  if (!builtins) return -1;
  for (size_t i = 0; i < std::size(kNames); ++i) {
    PyObject *value = PyObject_GetAttrString(builtins.get(), kNames[i]);
    if (value == nullptr) {
      if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", kNames[i]);
      }
      return -1;
    }
    Py_XSETREF(g_builtins[i], value);
  }
  return 0;
}

int CreateConstants(PyObject *) {
  PyRef invalid_key = PyRef::steal(Py_BuildValue("(Os)", Py_None, "invalid"));
  if (!invalid_key) return -1;
  Py_XSETREF(globals.kInvalidVisibleFromKey, invalid_key.release());
  // Stays None until the module body builds the set.
  Py_XSETREF(globals.kBuiltinDomainNames, Py_NewRef(Py_None));
  return 0;
}

int BindSiblings(PyObject *) { return BindContract(); }

// ---- readying the classes ------------------------------------------------------

// The docstring of CCompletionsBuilder.__init__, carried by a copy of the
// slot wrapper's description (the shared one must keep its own text).
constexpr const char *kCompletionsBuilderInitDoc =
    "\n"
    "    \n"
    "    If rewrite_scope_if_instance_scope is true, a fully_scoped for a child\n"
    "    of an instance scope will have it's name rewritten to the instance scope\n"
    "    (it could be the class scope). Note that this a bit of a hack but trying\n"
    "    to eliminate it in all cases is likely to be more work that it's worth\n"
    "    ";

void SetOwnInitDoc(PyTypeObject *type, const char *doc) {
  static wrapperbase init_base;
  PyObject *init = PyDict_GetItemString(type->tp_dict, "__init__");  // borrowed
  // Only a slot wrapper of the type's own __init__; an inherited one belongs
  // to the base class.
  if (init == nullptr || !Py_IS_TYPE(init, &PyWrapperDescr_Type)) return;
  auto *descr = AsLayout<PyWrapperDescrObject>(init);
  if (descr->d_common.d_type != type) return;
  init_base = *descr->d_base;
  init_base.doc = doc;
  descr->d_base = &init_base;
}

int Publish(PyObject *module, PyTypeObject *type, const char *name) {
  return PyModule_AddObjectRef(module, name, AsObject(type));
}

// Fills the class's table of direct operations and its tp_init through its
// hook, readies the type and puts the table into the type's dict.
template <class VTable>
int ReadyClass(PyTypeObject *type, VTable *vtable, int (*set_up)(PyTypeObject *, VTable *)) {
  if (set_up(type, vtable) < 0 || PyType_Ready(type) < 0) return -1;
  return capi::PublishVTable(type, vtable);
}

int ReadyClasses(PyObject *module) {
  PyRef destroyable = PyRef::steal(PyImport_ImportModule("kernlib.destroyable"));
  if (!destroyable) return -1;
  PyTypeObject *base = capi::ImportType(destroyable.get(), "CDestroyable",
                                        sizeof(ct::CDestroyableObject));
  if (base == nullptr) return -1;
  Py_XSETREF(contract.CDestroyable, base);
  auto *base_vtable = static_cast<ct::CDestroyableVTable *>(capi::GetVTable(base));
  if (base_vtable == nullptr) return -1;

  // Each derived table starts with a copy of the base's, then its own
  // operations, filled by the class's hook.
  CCompletionsBuilderType.tp_base = base;
  completions_builder_vtable.base = *base_vtable;
  if (ReadyClass(&CCompletionsBuilderType, &completions_builder_vtable,
                 SetUpCompletionsBuilderOps) < 0)
    return -1;
  SetOwnInitDoc(&CCompletionsBuilderType, kCompletionsBuilderInitDoc);
  if (Publish(module, &CCompletionsBuilderType, "CCompletionsBuilder") < 0) return -1;

  if (ReadyClass(&CIsDefinedSupportType, &is_defined_support_vtable,
                 SetUpIsDefinedSupportOps) < 0 ||
      Publish(module, &CIsDefinedSupportType, "_CIsDefinedSupport") < 0)
    return -1;

  CSingleScopeNameFinderType.tp_base = base;
  name_finder_vtable.base = *base_vtable;
  if (ReadyClass(&CSingleScopeNameFinderType, &name_finder_vtable, SetUpNameFinderOps) < 0 ||
      Publish(module, &CSingleScopeNameFinderType, "CSingleScopeNameFinder") < 0)
    return -1;
  return 0;
}

// ---- module body ------------------------------------------------------------

int PublishHelpers(PyObject *module) {
  if (PublishUtf8Helpers(module) < 0 || PublishFastAccessHelpers(module) < 0) return -1;
  return PublishSymbolHelpers(module);
}

int ImportRunTimeGlobals(PyObject *module) {
  struct RunTimeImport {
    const char *global;
    const char *module;
  };
  static const RunTimeImport kImports[] = {
      {"operator", "operator"},
      {"sys", "sys"},
      {"singleton", "singleton"},
      {"destroyable", "kernlib.destroyable"},
      {"location", "kernlib.location"},
      {"remoteclient", "kernlib.remoteclient"},
      {"pyutils", "kernlib.pyutils"},
      {"_fastaccess", "roraruva._fastaccess"},
      {"inferenceiterators", "roraruva.inferenceiterators"},
      {"inferencectx", "roraruva.inferencectx"},
      {"inferenceengine", "roraruva.inferenceengine"},
      {"inferencespecialcases", "roraruva.inferencespecialcases"},
      {"usageordereddict", "roraruva.usageordereddict"},
      {"strutils", "roraruva.strutils"},
      {"symbolinfo", "roraruva.symbolinfo"},
      {"pgeninspect", "roraruva.pgeninspect"},
      {"scopeinfo", "roraruva.scopeinfo"},
      {"strutils", "roraruva.strutils"},
  };
  for (const RunTimeImport &imp : kImports) {
    PyRef imported = PyRef::steal(PyImport_ImportModule(imp.module));
    if (!imported || PyModule_AddObjectRef(module, imp.global, imported.get()) < 0) return -1;
  }
  return 0;
}

// Kept out of the module namespace: only the methods read it.
int BuildBuiltinDomainNames(PyObject *) {
  static const char *const kWords[] = {"dict", "list",  "tuple", "int",
                                       "float", "bool", "frame", "exception"};
  PyRef names = PyRef::steal(PySet_New(nullptr));
  if (!names) return -1;
  for (const char *word : kWords) {
    PyRef s = PyRef::steal(PyUnicode_FromString(word));
    if (!s || PySet_Add(names.get(), s.get()) < 0) return -1;
  }
  Py_XSETREF(globals.kBuiltinDomainNames, names.release());
  return 0;
}

// A class attribute of _CIsDefinedSupport, read as self._kCompletionPrefixes.
int BuildCompletionPrefixes(PyObject *) {
  PyObject **const prefixes[] = {contract.kFunctionPrefix, contract.kUnboundMethodPrefix,
                                 contract.kMethodPrefix,   contract.kClassPrefix,
                                 contract.kTypedLiteralPrefix, contract.kPlainEquivSpec};
  PyRef list = PyRef::steal(PyList_New(std::size(prefixes)));
  if (!list) return -1;
  for (size_t i = 0; i < std::size(prefixes); ++i) {
    // A sibling that exported the variable but never set it.
    if (*prefixes[i] == nullptr) {
      PyErr_SetString(PyExc_ImportError, "roraruva.symbolinfo exports an unset prefix");
      return -1;
    }
    PyList_SET_ITEM(list.get(), i, Py_NewRef(*prefixes[i]));
  }
  if (PyDict_SetItemString(CIsDefinedSupportType.tp_dict, "_kCompletionPrefixes", list.get()) < 0)
    return -1;
  PyType_Modified(&CIsDefinedSupportType);
  return 0;
}

// The state methods first (the object-state protocol), then the class's own
// interpreter methods.
int AddClassMethods(PyTypeObject *type, PyMethodDef *state_methods, PyMethodDef *methods) {
  if (SetMethods(type, state_methods) < 0) {
    if (!PyErr_Occurred())
      PyErr_Format(PyExc_RuntimeError, "Unable to initialize pickling for %.200s", type->tp_name);
    return -1;
  }
  if (methods != nullptr && SetMethods(type, methods) < 0) return -1;
  return 0;
}

int BindClassMethods(PyObject *) {
  if (AddClassMethods(&CIsDefinedSupportType, kIsDefinedSupportStateMethods, nullptr) < 0 ||
      AddClassMethods(&CCompletionsBuilderType, kCompletionsBuilderStateMethods,
                      kCompletionsBuilderMethods) < 0 ||
      AddClassMethods(&CSingleScopeNameFinderType, kNameFinderStateMethods, kNameFinderMethods) <
          0)
    return -1;
  return 0;
}

int PublishRestoreFunctions(PyObject *module) {
  return AddModuleFunctions(module, kRestoreFunctions);
}

// ---- the exec step ------------------------------------------------------------

// One step of the exec sequence; `line` (where the step is listed) names it
// in the traceback entry of a failed import.
struct ExecStep {
  int (*run)(PyObject *module);
  int line;
};

int ExecModule(PyObject *module) {
  if (CheckSingleInterpreter() < 0) return -1;
  if (g_module != nullptr) {
    if (g_module == module) return 0;
    PyErr_SetString(PyExc_RuntimeError,
                    "Module 'completionsbuilder' has already been imported. Re-initialisation "
                    "is not supported.");
    return -1;
  }
  // From here on the process is committed to this module object, whether
  // the rest succeeds or not.
  g_module = Py_NewRef(module);
  globals.module = module;

  static const ExecStep kSteps[] = {
      {WarnOnVersionMismatch, __LINE__},
      {RegisterInSysModules, __LINE__},
      {LookUpBuiltins, __LINE__},
      {CreateConstants, __LINE__},
      {BindSiblings, __LINE__},
      {ReadyClasses, __LINE__},
      {PublishHelpers, __LINE__},
      {ImportRunTimeGlobals, __LINE__},
      {BuildBuiltinDomainNames, __LINE__},
      {BuildCompletionPrefixes, __LINE__},
      {BindClassMethods, __LINE__},
      {PublishRestoreFunctions, __LINE__},
  };
  for (const ExecStep &step : kSteps) {
    if (step.run(module) == 0) continue;
    // The one exit of a failed exec step.
    if (PyErr_Occurred()) {
      _PyTraceback_Add(kInitName, "roraruva/completionsbuilder/frame/module.cpp",
                       step.line);
    } else {
      PyErr_SetString(PyExc_ImportError, kInitName);
    }
    return -1;
  }
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_create, reinterpret_cast<void *>(CreateModule)},
    {Py_mod_exec, reinterpret_cast<void *>(ExecModule)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "completionsbuilder",
    "roraruva/completionsbuilder/frame/module.cpp\n\nCopyright (c) the roraruva authors",
    0,  // no per-module state: everything is process-global
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace roraruva::completionsbuilder

PyMODINIT_FUNC PyInit_completionsbuilder() {
  return PyModuleDef_Init(&roraruva::completionsbuilder::kModuleDef);
}

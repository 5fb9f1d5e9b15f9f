// The exported vocabulary: kind characters (char variables, Python ints),
// prefixes (bytes), the prefix length and the scope-name constants.
#include <Python.h>

#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pyref.hpp"
#include "module.hpp"
#include "vocabulary.hpp"

namespace siblings::symbolinfo {

// Importers bind these by address, so they are variables, made once per
// process and kept for its life.
PyObject *kModuleScopeName = nullptr;
// Like kModuleScopeName, made once by AddVocabulary and kept for the life of the process.
PyObject *_kDotLineScopeName = nullptr;

namespace {

using roraruva::PyRef;
namespace capi = roraruva::capi;

// Each kind character is a mutable char so ExportVariable can hand out its address; its value is
// the vocabulary constant, e.g. kGetKind holds 'g'.
char kGetKind = kinds::kGet;
char kSetKind = kinds::kSet;
char kSetTypeHintKind = kinds::kSetTypeHint;
char kTypeParameterKind = kinds::kTypeParameter;
char kGlobalKind = kinds::kGlobal;
char kNonlocalKind = kinds::kNonlocal;
char kImportKind = kinds::kImport;
char kFromImportKind = kinds::kFromImport;
char kImportAsNameKind = kinds::kImportAsName;
char kArgKind = kinds::kArg;
char kFunctionKind = kinds::kFunction;
char kMethodKind = kinds::kMethod;
char kUnboundMethodKind = kinds::kUnboundMethod;
char kClassKind = kinds::kClass;
char kInstanceKind = kinds::kInstance;
char kModuleKind = kinds::kModule;
char kTypedLiteralKind = kinds::kTypedLiteral;
char kDefLineScopeKind = kinds::kDefLineScope;
char kPlainEquivKind = kinds::kPlainEquiv;

// Prefix objects start NULL and are filled by AddObject on the module's first execution; later
// executions reuse them.
PyObject *kGetPrefix = nullptr;
PyObject *kSetPrefix = nullptr;
PyObject *kSetTypeHintPrefix = nullptr;
PyObject *kTypeParameterPrefix = nullptr;
PyObject *kGlobalPrefix = nullptr;
PyObject *kNonlocalPrefix = nullptr;
PyObject *kImportPrefix = nullptr;
PyObject *kFromImportPrefix = nullptr;
PyObject *kImportAsNamePrefix = nullptr;
PyObject *kArgPrefix = nullptr;
PyObject *kFunctionPrefix = nullptr;
PyObject *kUnboundMethodPrefix = nullptr;
PyObject *kMethodPrefix = nullptr;
PyObject *kClassPrefix = nullptr;
PyObject *kTypedLiteralPrefix = nullptr;
// Holds the one-byte plain-equivalence spec, not a ":" prefix.
PyObject *kPlainEquivSpec = nullptr;
// A Py_ssize_t copy of the int constant, exported by address like the kind characters.
Py_ssize_t kPrefixLen = kinds::kPrefixLen;

// Exports a kind character and publishes its integer code under the same name.
template <class Tag>
int AddKind(PyObject *module, char *variable) {
  // Exports by address first, then publishes the same name as a Python int, e.g. kClassKind
  // becomes 99, the ASCII code of 'c'.
  if (capi::ExportVariable<Tag>(module, variable) < 0) return -1;
  return PyModule_AddIntConstant(module, Tag::name, *variable);
}

// Makes (once) and exports an object constant and publishes it under the same name.
template <class Tag>
int AddObject(PyObject *module, PyObject **variable, PyObject *(*make)()) {
  // Made only while still NULL: the object is shared by every execution of the module, as
  // importers holding its address expect.
  if (*variable == nullptr) {
    *variable = make();
    // A failed make leaves the variable NULL, so a later execution tries again.
    if (*variable == nullptr) return -1;
  }
  if (capi::ExportVariable<Tag>(module, variable) < 0) return -1;
  // AddObjectRef takes its own reference; the variable keeps the reference from make, which is
  // never released.
  return PyModule_AddObjectRef(module, Tag::name, *variable);
}

// b":" + kind.
template <char Kind>
PyObject *MakePrefix() {
  // Two bytes and no terminator; sizeof text is 2, equal to kPrefixLen, e.g. MakePrefix<'f'> gives
  // b":f".
  const char text[] = {':', Kind};
  return PyBytes_FromStringAndSize(text, sizeof text);
}

// A one-byte bytes object holding the plain-equivalence character.
PyObject *MakePlainEquivSpec() { return PyBytes_FromStringAndSize(&kinds::kPlainEquiv, 1); }
// Both scope names are interned strings, made once and shared by all executions.
PyObject *MakeModuleScopeName() { return PyUnicode_InternFromString(""); }
PyObject *MakeDotLineScopeName() { return PyUnicode_InternFromString(".<defline>"); }

}  // namespace

// The first failing export returns -1 at once; exports made before it stay on the module.
int AddVocabulary(PyObject *module) {
  if (AddKind<ct::kGetKind_capi>(module, &kGetKind) < 0 ||
      AddKind<ct::kSetKind_capi>(module, &kSetKind) < 0 ||
      AddKind<ct::kSetTypeHintKind_capi>(module, &kSetTypeHintKind) < 0 ||
      AddKind<ct::kTypeParameterKind_capi>(module, &kTypeParameterKind) < 0 ||
      AddKind<ct::kGlobalKind_capi>(module, &kGlobalKind) < 0 ||
      AddKind<ct::kNonlocalKind_capi>(module, &kNonlocalKind) < 0 ||
      AddKind<ct::kImportKind_capi>(module, &kImportKind) < 0 ||
      AddKind<ct::kFromImportKind_capi>(module, &kFromImportKind) < 0 ||
      AddKind<ct::kImportAsNameKind_capi>(module, &kImportAsNameKind) < 0 ||
      AddKind<ct::kArgKind_capi>(module, &kArgKind) < 0 ||
      AddKind<ct::kFunctionKind_capi>(module, &kFunctionKind) < 0 ||
      AddKind<ct::kMethodKind_capi>(module, &kMethodKind) < 0 ||
      AddKind<ct::kUnboundMethodKind_capi>(module, &kUnboundMethodKind) < 0 ||
      AddKind<ct::kClassKind_capi>(module, &kClassKind) < 0 ||
      AddKind<ct::kInstanceKind_capi>(module, &kInstanceKind) < 0 ||
      AddKind<ct::kModuleKind_capi>(module, &kModuleKind) < 0 ||
      AddKind<ct::kTypedLiteralKind_capi>(module, &kTypedLiteralKind) < 0 ||
      AddKind<ct::kDefLineScopeKind_capi>(module, &kDefLineScopeKind) < 0 ||
      AddKind<ct::kPlainEquivKind_capi>(module, &kPlainEquivKind) < 0) {
    return -1;
  }
  // The prefix objects and both scope names are made here, or reused, and then published.
  if (AddObject<ct::kGetPrefix_capi>(module, &kGetPrefix, MakePrefix<kinds::kGet>) < 0 ||
      AddObject<ct::kSetPrefix_capi>(module, &kSetPrefix, MakePrefix<kinds::kSet>) < 0 ||
      AddObject<ct::kSetTypeHintPrefix_capi>(module, &kSetTypeHintPrefix,
                                             MakePrefix<kinds::kSetTypeHint>) < 0 ||
      AddObject<ct::kTypeParameterPrefix_capi>(module, &kTypeParameterPrefix,
                                               MakePrefix<kinds::kTypeParameter>) < 0 ||
      AddObject<ct::kGlobalPrefix_capi>(module, &kGlobalPrefix, MakePrefix<kinds::kGlobal>) < 0 ||
      AddObject<ct::kNonlocalPrefix_capi>(module, &kNonlocalPrefix,
                                          MakePrefix<kinds::kNonlocal>) < 0 ||
      AddObject<ct::kImportPrefix_capi>(module, &kImportPrefix, MakePrefix<kinds::kImport>) < 0 ||
      AddObject<ct::kFromImportPrefix_capi>(module, &kFromImportPrefix,
                                            MakePrefix<kinds::kFromImport>) < 0 ||
      AddObject<ct::kImportAsNamePrefix_capi>(module, &kImportAsNamePrefix,
                                              MakePrefix<kinds::kImportAsName>) < 0 ||
      AddObject<ct::kArgPrefix_capi>(module, &kArgPrefix, MakePrefix<kinds::kArg>) < 0 ||
      AddObject<ct::kFunctionPrefix_capi>(module, &kFunctionPrefix,
                                          MakePrefix<kinds::kFunction>) < 0 ||
      AddObject<ct::kUnboundMethodPrefix_capi>(module, &kUnboundMethodPrefix,
                                               MakePrefix<kinds::kUnboundMethod>) < 0 ||
      AddObject<ct::kMethodPrefix_capi>(module, &kMethodPrefix, MakePrefix<kinds::kMethod>) < 0 ||
      AddObject<ct::kClassPrefix_capi>(module, &kClassPrefix, MakePrefix<kinds::kClass>) < 0 ||
      AddObject<ct::kTypedLiteralPrefix_capi>(module, &kTypedLiteralPrefix,
                                              MakePrefix<kinds::kTypedLiteral>) < 0 ||
      AddObject<ct::kPlainEquivSpec_capi>(module, &kPlainEquivSpec, MakePlainEquivSpec) < 0 ||
      AddObject<ct::kModuleScopeName_capi>(module, &kModuleScopeName, MakeModuleScopeName) < 0 ||
      AddObject<ct::_kDotLineScopeName_capi>(module, &_kDotLineScopeName, MakeDotLineScopeName) <
          0) {
    return -1;
  }
  // kPrefixLen is exported by address and also published as an int constant, 2.
  if (capi::ExportVariable<ct::kPrefixLen_capi>(module, &kPrefixLen) < 0) return -1;
  return PyModule_AddIntConstant(module, "kPrefixLen", kPrefixLen);
}

}  // namespace siblings::symbolinfo

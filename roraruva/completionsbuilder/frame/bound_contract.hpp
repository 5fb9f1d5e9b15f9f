// The sibling classes, constants and functions bound at import.
//
// Filled once by the exec step (BindContract, in bound_contract.cpp) in the
// order the module binds its siblings; afterwards the rest of the code reads
// `contract.kSetKind` or calls `contract.FullyScopedName(...)` and never
// looks a sibling name up at run time.  Kind characters and constants are
// read through pointers into the exporting module, so the values are the
// sibling's own.
#pragma once

#include <Python.h>

#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/completionsbuilder.hpp"
#include "roraruva/contract/destroyable.hpp"
#include "roraruva/contract/fastaccess.hpp"
#include "roraruva/contract/inferencectx.hpp"
#include "roraruva/contract/inferenceengine.hpp"
#include "roraruva/contract/inferenceiterators.hpp"
#include "roraruva/contract/inferencespecialcases.hpp"
#include "roraruva/contract/pgeninspect.hpp"
#include "roraruva/contract/pyref.hpp"
#include "roraruva/contract/scopeinfo.hpp"
#include "roraruva/contract/strutils.hpp"
#include "roraruva/contract/symbolinfo.hpp"

namespace roraruva::completionsbuilder {

namespace ct = roraruva::contract;

struct BoundContract {
  // ---- classes (strong references, kept for the life of the process) ----
  PyTypeObject *CDestroyable;
  PyTypeObject *CLogger;
  PyTypeObject *CNonNestedSearch;
  PyTypeObject *CSingleResolvedInfo;
  PyTypeObject *CLocationCache;
  PyTypeObject *CFullyScopedName;
  PyTypeObject *CDefInfo;
  PyTypeObject *CArgTextInfo;
  PyTypeObject *CKindFilter;
  PyTypeObject *CNode;
  PyTypeObject *CScopeInfoKey;
  PyTypeObject *CScopeInfo;
  PyTypeObject *CSpecialCasedTypesSupport;
  PyTypeObject *CInferenceEngine;
  PyTypeObject *CInfoBytesIter;
  PyTypeObject *CScopeInfoIter;
  PyTypeObject *CInferContext;

  // ---- roraruva._fastaccess ----
  PyObject **TimeFunc;  // the clock callable
  ct::_FindStringEndNonNested_capi::type _FindStringEndNonNested;

  // ---- roraruva.symbolinfo: kind characters ----
  const char *kGetKind, *kSetKind, *kSetTypeHintKind, *kTypeParameterKind, *kGlobalKind,
      *kNonlocalKind, *kImportKind, *kFromImportKind, *kImportAsNameKind, *kArgKind,
      *kFunctionKind, *kMethodKind, *kUnboundMethodKind, *kClassKind, *kInstanceKind,
      *kModuleKind, *kTypedLiteralKind, *kDefLineScopeKind, *kPlainEquivKind;
  // ---- roraruva.symbolinfo: prefixes and scope-name constants ----
  PyObject **kGetPrefix, **kSetPrefix, **kSetTypeHintPrefix, **kTypeParameterPrefix,
      **kGlobalPrefix, **kNonlocalPrefix, **kImportPrefix, **kFromImportPrefix,
      **kImportAsNamePrefix, **kArgPrefix, **kFunctionPrefix, **kUnboundMethodPrefix,
      **kMethodPrefix, **kClassPrefix, **kTypedLiteralPrefix, **kPlainEquivSpec;
  const Py_ssize_t *kPrefixLen;
  PyObject **kModuleScopeName;
  PyObject **_kDotLineScopeName;

  // ---- functions ----
  ct::AsStr_capi::type AsStr;
  ct::Utf8Concat5_capi::type Utf8Concat5;
  ct::IsUtf8LeadByte_capi::type IsUtf8LeadByte;
  ct::_NonInlineUcs4CharAtUtf8Pos_capi::type _NonInlineUcs4CharAtUtf8Pos;
  ct::FullyScopedName_capi::type FullyScopedName;
  ct::JoinTwoScopeNames_capi::type JoinTwoScopeNames;
  ct::ParentScopeName_capi::type ParentScopeName;
  ct::IsInstanceScope_capi::type IsInstanceScope;
  ct::GetInstanceNameForClass_capi::type GetInstanceNameForClass;
  ct::GetClassForInstanceName_capi::type GetClassForInstanceName;
  ct::SplitScopeNameFromSuffixes_capi::type SplitScopeNameFromSuffixes;
  ct::UnpackLiteralInfo_capi::type UnpackLiteralInfo;
  ct::UnpackDefInfoStr_capi::type UnpackDefInfoStr;
  ct::IsPrivateName_capi::type IsPrivateName;
  ct::IsSemiPrivateName_capi::type IsSemiPrivateName;
  ct::_NonInlineNextNonNestedUtf8PtrIndex_capi::type _NonInlineNextNonNestedUtf8PtrIndex;
  ct::FinishedWithNode_capi::type FinishedWithNode;
  ct::InfoBytesIter_capi::type InfoBytesIter;
};

// The one record of the process (the module is initialised once).
inline BoundContract contract{};

// Binds everything above, in the module's binding order.  0, or -1 with an
// exception set.
int BindContract();

}  // namespace roraruva::completionsbuilder

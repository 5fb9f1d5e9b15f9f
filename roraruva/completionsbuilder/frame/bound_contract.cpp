// BindContract: binds the sibling classes, constants and functions that the
// module uses, in the module's binding order, and keeps them in `contract`.
//
// Every class name listed for a module is fetched and must be a type, even
// when the module never touches the class afterwards: a sibling that lost a
// class fails the import here rather than at some later call.  The classes
// the module reads natively are kept, with their instance size checked
// against the contract header so that a layout mismatch cannot corrupt
// memory.
#include "frame/bound_contract.hpp"

#include <cstddef>
#include <initializer_list>

#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

namespace {

// One class to bind: where to keep it (null: fetch and check only) and the
// instance size the contract header declares (0: no layout check).
struct ClassBinding {
  const char *name;
  PyTypeObject **keep;
  Py_ssize_t basicsize;
};

// Imports module_name once, then fetches each listed class in list order. It returns -1 at the
// first class ImportType rejects. Classes kept before that point stay stored.
int BindClasses(const char *module_name, std::initializer_list<ClassBinding> classes) {
  PyRef module = PyRef::steal(PyImport_ImportModule(module_name));
  if (!module) return -1;
  for (const ClassBinding &c : classes) {
    // c.basicsize is passed along, so a kept class is checked against its native struct size. A
    // checked-only class passes 0.
    PyTypeObject *type = capi::ImportType(module.get(), c.name, c.basicsize);
    if (type == nullptr) return -1;
    if (c.keep != nullptr) {
      // Held for the life of the process; a class bound twice keeps one
      // reference.
      Py_XSETREF(*c.keep, type);
    } else {
      // ImportType hands back a reference the caller owns. A class fetched only for the check
      // releases it at once.
      Py_DECREF(type);
    }
  }
  // The module reference is released when this returns. The kept type references outlive it.
  return 0;
}

// The expected size comes from the native struct the contract header declares for the class.
// Reading instances through that struct is only allowed after the size comparison passes.
template <class Native>
ClassBinding Keep(const char *name, PyTypeObject **keep) {
  return {name, keep, static_cast<Py_ssize_t>(sizeof(Native))};
}
// No storage slot and a zero size: the class must exist and be a type, and nothing more.
ClassBinding Check(const char *name) { return {name, nullptr, 0}; }

// Step one: classes, module by module in binding order.
int BindAllClasses() {
  // All kept types are written into the process-wide contract object.
  BoundContract &c = contract;
  // Each call returns early on failure. Modules bound before the failure keep their stored types,
  // and modules after it are never imported.
  if (BindClasses("builtins", {Check("type"), Check("bool"), Check("complex")}) < 0) return -1;
  if (BindClasses("array", {Check("array")}) < 0) return -1;
  if (BindClasses("roraruva.optpgen", {Check("NodeConverter"), Check("Parser")}) < 0) return -1;
  if (BindClasses("roraruva.bytebuffer",
                  {Check("CWritableByteBuffer"), Check("CEncodedByteBufferReader")}) < 0)
    return -1;
  if (BindClasses("roraruva.strutils", {Check("_CTextPosInfo")}) < 0) return -1;
  // The list mixes kept and checked classes. CStringTokenizer is only checked, while CLogger and
  // CNonNestedSearch are stored.
  if (BindClasses("roraruva._fastaccess",
                  {Keep<ct::CLoggerObject>("CLogger", &c.CLogger), Check("CStringTokenizer"),
                   Keep<ct::CNonNestedSearchObject>("CNonNestedSearch", &c.CNonNestedSearch)}) < 0)
    return -1;
  if (BindClasses("roraruva.logicalline", {Check("CLogicalLine")}) < 0) return -1;
  if (BindClasses("kernlib.destroyable", {Check("_CHandlerRecord"), Check("_CEmissionStackItem")}) <
      0)
    return -1;
  // Six classes from this module are kept for native access, and CInfoBytesBuilder is only
  // checked.
  if (BindClasses("roraruva.symbolinfo",
                  {
                      Keep<ct::CSingleResolvedInfoObject>("CSingleResolvedInfo",
                                                          &c.CSingleResolvedInfo),
                      Keep<ct::CLocationCacheObject>("CLocationCache", &c.CLocationCache),
                      Keep<ct::CFullyScopedNameObject>("CFullyScopedName", &c.CFullyScopedName),
                      Keep<ct::CDefInfoObject>("CDefInfo", &c.CDefInfo),
                      Keep<ct::CArgTextInfoObject>("CArgTextInfo", &c.CArgTextInfo),
                      Check("CInfoBytesBuilder"),
                      Keep<ct::CKindFilterObject>("CKindFilter", &c.CKindFilter),
                  }) < 0)
    return -1;
  // Only CNode is stored from this module. Its other classes are fetched so that the import fails
  // if one is missing.
  if (BindClasses("roraruva.pgeninspect",
                  {Check("CNodeClassInfo"), Keep<ct::CNodeObject>("CNode", &c.CNode),
                   Check("CExpression"), Check("CAtom"), Check("COperatorExpression"),
                   Check("CPGenAnalyzer"), Check("CNodeToTextConverter")}) < 0)
    return -1;
  if (BindClasses("roraruva.usageordereddict",
                  {Check("_CUsageOrderedDictItem"), Check("_CUsageOrderedDictIter"),
                   Check("CUsageOrderedDict")}) < 0)
    return -1;
  if (BindClasses("roraruva.scopeinfo",
                  {Keep<ct::CScopeInfoKeyObject>("CScopeInfoKey", &c.CScopeInfoKey),
                   Keep<ct::CScopeInfoObject>("CScopeInfo", &c.CScopeInfo),
                   Check("CScopeDependantCache"), Check("CInfoCache")}) < 0)
    return -1;
  if (BindClasses("roraruva.inferencespecialcases",
                  {Keep<ct::CSpecialCasedTypesSupportObject>("CSpecialCasedTypesSupport",
                                                             &c.CSpecialCasedTypesSupport)}) < 0)
    return -1;
  if (BindClasses("roraruva.canonicalize", {Check("CResolvedReducer")}) < 0) return -1;
  if (BindClasses("roraruva.literalvalues", {Check("CLiteralSupport"), Check("CValueFinder")}) < 0)
    return -1;
  if (BindClasses("roraruva.inferenceengine",
                  {Check("CSimpleConditionEvaluator"), Check("CClassDetails"),
                   Check("CTypingGenericSupport"),
                   Keep<ct::CInferenceEngineObject>("CInferenceEngine", &c.CInferenceEngine)}) < 0)
    return -1;
  if (BindClasses("roraruva.inferenceiterators",
                  {Keep<ct::CInfoBytesIterObject>("CInfoBytesIter", &c.CInfoBytesIter),
                   Check("CSingleResolvedIter"),
                   Keep<ct::CScopeInfoIterObject>("CScopeInfoIter", &c.CScopeInfoIter)}) < 0)
    return -1;
  if (BindClasses("roraruva.inferencectx",
                  {Keep<ct::CInferContextObject>("CInferContext", &c.CInferContext),
                   Check("CContextAwareCache")}) < 0)
    return -1;
  // Reached only when every listed class in every module was found.
  return 0;
}

// Step two: exported constants, then exported functions, each group in
// module order.
int BindConstants() {
  BoundContract &c = contract;
  {
    // The block scope releases the _fastaccess module reference before symbolinfo is imported.
    PyRef m = PyRef::steal(PyImport_ImportModule("roraruva._fastaccess"));
    // The short-circuit on !m returns -1 without calling ImportVariable when the import failed.
    if (!m || capi::ImportVariable<ct::TimeFunc_capi>(m.get(), &c.TimeFunc) < 0) return -1;
  }
  PyRef m = PyRef::steal(PyImport_ImportModule("roraruva.symbolinfo"));
  if (!m) return -1;
  PyObject *mod = m.get();
  // Kind characters are `char` variables; bound as pointers to const char.
  auto kind = [mod](auto tag, const char **out) {
    using Tag = decltype(tag);
    // p starts null, so the slot is never written unless the import succeeds.
    typename Tag::type p = nullptr;
    if (capi::ImportVariable<Tag>(mod, &p) < 0) return -1;
    *out = p;
    return 0;
  };
  // The || chain stops at the first kind that fails. Kinds earlier in the chain stay bound in
  // contract.
  if (kind(ct::kGetKind_capi{}, &c.kGetKind) < 0 || kind(ct::kSetKind_capi{}, &c.kSetKind) < 0 ||
      kind(ct::kSetTypeHintKind_capi{}, &c.kSetTypeHintKind) < 0 ||
      kind(ct::kTypeParameterKind_capi{}, &c.kTypeParameterKind) < 0 ||
      kind(ct::kGlobalKind_capi{}, &c.kGlobalKind) < 0 ||
      kind(ct::kNonlocalKind_capi{}, &c.kNonlocalKind) < 0 ||
      kind(ct::kImportKind_capi{}, &c.kImportKind) < 0 ||
      kind(ct::kFromImportKind_capi{}, &c.kFromImportKind) < 0 ||
      kind(ct::kImportAsNameKind_capi{}, &c.kImportAsNameKind) < 0 ||
      kind(ct::kArgKind_capi{}, &c.kArgKind) < 0 ||
      kind(ct::kFunctionKind_capi{}, &c.kFunctionKind) < 0 ||
      kind(ct::kMethodKind_capi{}, &c.kMethodKind) < 0 ||
      kind(ct::kUnboundMethodKind_capi{}, &c.kUnboundMethodKind) < 0 ||
      kind(ct::kClassKind_capi{}, &c.kClassKind) < 0 ||
      kind(ct::kInstanceKind_capi{}, &c.kInstanceKind) < 0 ||
      kind(ct::kModuleKind_capi{}, &c.kModuleKind) < 0 ||
      kind(ct::kTypedLiteralKind_capi{}, &c.kTypedLiteralKind) < 0 ||
      kind(ct::kDefLineScopeKind_capi{}, &c.kDefLineScopeKind) < 0 ||
      kind(ct::kPlainEquivKind_capi{}, &c.kPlainEquivKind) < 0)
    return -1;
  // Prefixes bind straight into contract fields, whose types match the imported variables' pointer
  // types.
  if (capi::ImportVariable<ct::kGetPrefix_capi>(mod, &c.kGetPrefix) < 0 ||
      capi::ImportVariable<ct::kSetPrefix_capi>(mod, &c.kSetPrefix) < 0 ||
      capi::ImportVariable<ct::kSetTypeHintPrefix_capi>(mod, &c.kSetTypeHintPrefix) < 0 ||
      capi::ImportVariable<ct::kTypeParameterPrefix_capi>(mod, &c.kTypeParameterPrefix) < 0 ||
      capi::ImportVariable<ct::kGlobalPrefix_capi>(mod, &c.kGlobalPrefix) < 0 ||
      capi::ImportVariable<ct::kNonlocalPrefix_capi>(mod, &c.kNonlocalPrefix) < 0 ||
      capi::ImportVariable<ct::kImportPrefix_capi>(mod, &c.kImportPrefix) < 0 ||
      capi::ImportVariable<ct::kFromImportPrefix_capi>(mod, &c.kFromImportPrefix) < 0 ||
      capi::ImportVariable<ct::kImportAsNamePrefix_capi>(mod, &c.kImportAsNamePrefix) < 0 ||
      capi::ImportVariable<ct::kArgPrefix_capi>(mod, &c.kArgPrefix) < 0 ||
      capi::ImportVariable<ct::kFunctionPrefix_capi>(mod, &c.kFunctionPrefix) < 0 ||
      capi::ImportVariable<ct::kUnboundMethodPrefix_capi>(mod, &c.kUnboundMethodPrefix) < 0 ||
      capi::ImportVariable<ct::kMethodPrefix_capi>(mod, &c.kMethodPrefix) < 0 ||
      capi::ImportVariable<ct::kClassPrefix_capi>(mod, &c.kClassPrefix) < 0 ||
      capi::ImportVariable<ct::kTypedLiteralPrefix_capi>(mod, &c.kTypedLiteralPrefix) < 0 ||
      capi::ImportVariable<ct::kPlainEquivSpec_capi>(mod, &c.kPlainEquivSpec) < 0)
    return -1;
  // The length goes through a local Py_ssize_t * and is then assigned, so the contract field may
  // have a different pointer type, such as a pointer to const.
  Py_ssize_t *prefix_len = nullptr;
  if (capi::ImportVariable<ct::kPrefixLen_capi>(mod, &prefix_len) < 0) return -1;
  c.kPrefixLen = prefix_len;
  // The scope-name constants are bound last. A failure here leaves every kind, prefix and the
  // length already bound.
  if (capi::ImportVariable<ct::kModuleScopeName_capi>(mod, &c.kModuleScopeName) < 0 ||
      capi::ImportVariable<ct::_kDotLineScopeName_capi>(mod, &c._kDotLineScopeName) < 0)
    return -1;
  return 0;
}

// The third step: functions from five modules, each group in its own scope so only one module
// reference is held at a time.
int BindFunctions() {
  BoundContract &c = contract;
  {
    PyRef m = PyRef::steal(PyImport_ImportModule("roraruva.strutils"));
    // An import failure short-circuits before any function lookup. A failed lookup stops the rest
    // of the group.
    if (!m || capi::ImportFunction<ct::AsStr_capi>(m.get(), &c.AsStr) < 0 ||
        capi::ImportFunction<ct::Utf8Concat5_capi>(m.get(), &c.Utf8Concat5) < 0 ||
        capi::ImportFunction<ct::IsUtf8LeadByte_capi>(m.get(), &c.IsUtf8LeadByte) < 0 ||
        capi::ImportFunction<ct::_NonInlineUcs4CharAtUtf8Pos_capi>(
            m.get(), &c._NonInlineUcs4CharAtUtf8Pos) < 0)
      return -1;
  }
  {
    PyRef m = PyRef::steal(PyImport_ImportModule("roraruva._fastaccess"));
    if (!m || capi::ImportFunction<ct::_FindStringEndNonNested_capi>(
                  m.get(), &c._FindStringEndNonNested) < 0)
      return -1;
  }
  {
    PyRef m = PyRef::steal(PyImport_ImportModule("roraruva.symbolinfo"));
    // mod is read before the null test. It is used only after !m has ruled out a failed import.
    PyObject *mod = m.get();
    if (!m || capi::ImportFunction<ct::FullyScopedName_capi>(mod, &c.FullyScopedName) < 0 ||
        capi::ImportFunction<ct::JoinTwoScopeNames_capi>(mod, &c.JoinTwoScopeNames) < 0 ||
        capi::ImportFunction<ct::ParentScopeName_capi>(mod, &c.ParentScopeName) < 0 ||
        capi::ImportFunction<ct::IsInstanceScope_capi>(mod, &c.IsInstanceScope) < 0 ||
        capi::ImportFunction<ct::GetInstanceNameForClass_capi>(mod, &c.GetInstanceNameForClass) <
            0 ||
        capi::ImportFunction<ct::GetClassForInstanceName_capi>(mod, &c.GetClassForInstanceName) <
            0 ||
        capi::ImportFunction<ct::SplitScopeNameFromSuffixes_capi>(
            mod, &c.SplitScopeNameFromSuffixes) < 0 ||
        capi::ImportFunction<ct::UnpackLiteralInfo_capi>(mod, &c.UnpackLiteralInfo) < 0 ||
        capi::ImportFunction<ct::UnpackDefInfoStr_capi>(mod, &c.UnpackDefInfoStr) < 0 ||
        capi::ImportFunction<ct::IsPrivateName_capi>(mod, &c.IsPrivateName) < 0 ||
        capi::ImportFunction<ct::IsSemiPrivateName_capi>(mod, &c.IsSemiPrivateName) < 0 ||
        capi::ImportFunction<ct::_NonInlineNextNonNestedUtf8PtrIndex_capi>(
            mod, &c._NonInlineNextNonNestedUtf8PtrIndex) < 0)
      return -1;
  }
  {
    // From this module only FinishedWithNode is taken.
    PyRef m = PyRef::steal(PyImport_ImportModule("roraruva.pgeninspect"));
    if (!m || capi::ImportFunction<ct::FinishedWithNode_capi>(m.get(), &c.FinishedWithNode) < 0)
      return -1;
  }
  PyRef m = PyRef::steal(PyImport_ImportModule("roraruva.inferenceiterators"));
  // The last binding. The module reference is released on return, while the function pointer stays
  // in contract.
  if (!m || capi::ImportFunction<ct::InfoBytesIter_capi>(m.get(), &c.InfoBytesIter) < 0) return -1;
  return 0;
}

}  // namespace

// Classes come first, then constants, then functions, and any failure stops the later steps.
// Nothing already bound is undone, so a failed call leaves contract partly filled.
int BindContract() {
  if (BindAllClasses() < 0) return -1;
  if (BindConstants() < 0) return -1;
  return BindFunctions();
}

}  // namespace roraruva::completionsbuilder

// CCompletionsBuilder: the cheap first pass over one scope record's names.
//
// Names are dropped by set and string tests before anything costlier runs;
// a name already admitted during this build is never looked at again, so
// the first record (in iterator order) that admits a name decides it.
#include "builder/completions_builder.hpp"
#include "frame/args.hpp"

namespace roraruva::completionsbuilder::builder {

namespace {

// Whether a record belongs to a base class of the iteration's leaf.
int IsFromBaseClass(CScopeInfoIterObject *info_iter, CScopeInfoObject *info) {
  if (!info_iter->fLeafIsClass && !info_iter->fLeafIsInstance) return 0;
  if (IsNone(info)) {
    RaiseNoneAttribute("for_scope");
    return -1;
  }
  // Held across both comparisons, which may run code that re-initialises
  // the record or the iterator.
  const PyRef for_scope = HeldField(info->for_scope);
  const PyRef leaf_scope = HeldField(info_iter->fLeafScope);
  const int from_other_scope = Compare(for_scope.get(), leaf_scope.get(), Py_NE);
  if (from_other_scope <= 0) return from_other_scope;
  PyObject *module_level = RORARUVA_NAME("");
  if (module_level == nullptr) return -1;
  return Compare(for_scope.get(), module_level, Py_NE);
}

// Names that are never completions: dotted or subscripted entries, the
// function-result pseudo-name and the empty name.  1 to drop, 0, or -1.
int IsNeverAName(PyObject *name) {
  if (name == Py_None) {
    RaiseNoneNotIterable();
    return -1;
  }
  const Py_ssize_t len = PyUnicode_GET_LENGTH(name);
  for (Py_UCS4 c : {Py_UCS4('.'), Py_UCS4('[')}) {
    const Py_ssize_t at = PyUnicode_FindChar(name, c, 0, len, 1);
    if (at == -2) return -1;
    if (at >= 0) return 1;
  }
  return len == 0 || PyUnicode_CompareWithASCIIString(name, "return") == 0;
}

// The cheap tests for one name, in order; 1 when the name goes on to the
// single-name decision, 0 when it is dropped, -1 on error.
int PassesCheapTests(CCompletionsBuilderObject *self, CScopeInfoObject *info, PyObject *name,
                     PyObject *compound_ibytes, int include_private) {
  if (self->_fOnlyTheseNames != nullptr && self->_fOnlyTheseNames != Py_None) {
    PyRef only = PyRef::borrow(self->_fOnlyTheseNames);
    const int wanted = PySet_Contains(only.get(), name);
    if (wanted <= 0) return wanted;
  }
  const int never = IsNeverAName(name);
  if (never != 0) return never < 0 ? -1 : 0;
  if (compound_ibytes == Py_None) return 0;

  PyRef str_name = PyRef::steal(contract.AsStr(name));
  if (!str_name) return -1;
  PyRef completions = HeldField(self->_fCompletionsDict);
  if (completions.IsNone()) {
    RaiseNoneNotIterable();
    return -1;
  }
  const int admitted = PyDict_Contains(completions.get(), str_name.get());
  if (admitted != 0) return admitted < 0 ? -1 : 0;

  if (!include_private) {
    const int is_private = TruthOfTriState(contract.IsPrivateName(name));
    if (is_private != 0) return is_private < 0 ? -1 : 0;
  }
  const int filtered = TruthOfTriState(Ops(info)->_IsNameFilteredOut(info, name));
  if (filtered != 0) return filtered < 0 ? -1 : 0;
  return 1;
}

}  // namespace

PyObject *AddNamesFromInfoBytesDict(CCompletionsBuilderObject *self,
                                    CScopeInfoIterObject *info_iter, CScopeInfoObject *info,
                                    int inst_names, int include_private, PyObject *imported,
                                    PyObject *ctx, int) {
  if (IsNone(info_iter)) {
    RaiseNoneAttribute("fLeafIsClass");
    return nullptr;
  }
  const int from_base_cls = IsFromBaseClass(info_iter, info);
  if (from_base_cls < 0) return nullptr;

  PyRef equivs;
  if (NameTableOf(info, inst_names, &equivs) < 0) return nullptr;
  if (equivs.IsNone()) Py_RETURN_NONE;

  // Class and module names met while the leaf is an instance live in the
  // class scope.
  const auto key = KeyOf(info, "for_scope");
  if (!key) return nullptr;
  PyRef scope;
  if (NameScopeOf(key, inst_names, &scope) < 0) return nullptr;

  DictWalk names(std::move(equivs));
  // Held: the decision below may run code that changes the dictionary.
  PyRef name, compound_ibytes;
  for (int more; (more = names.Next(&name, &compound_ibytes)) != 0;) {
    if (more < 0) return nullptr;
    if (ExpectUnicode(name.get()) < 0) return nullptr;

    const int passes =
        PassesCheapTests(self, info, name.get(), compound_ibytes.get(), include_private);
    if (passes < 0) return nullptr;
    if (!passes) continue;
    if (ExpectInstance(ctx, contract.CInferContext) < 0) return nullptr;
    PyRef ignored = PyRef::steal(Ops(self)->_MaybeAddSingleName(
        self, info_iter, info, name.get(), compound_ibytes.get(), inst_names ? Py_True : Py_False,
        scope.get(), imported, from_base_cls ? Py_True : Py_False,
        AsLayout<CInferContextObject>(ctx), 1));
    if (!ignored) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *AddNamesFromInfoBytesDictMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                          PyObject *kwnames) {
  static const Signature sig{
      "_AddNamesFromInfoBytesDict",
      {"info_iter", "info", "inst_names", "include_private", "imported", "ctx"},
      6};
  PyObject *a[6];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  if (ExpectArgument(a[0], contract.CScopeInfoIter, "info_iter") < 0 ||
      ExpectArgument(a[1], contract.CScopeInfo, "info") < 0) {
    return nullptr;
  }
  const int inst_names = PyObject_IsTrue(a[2]);
  if (inst_names < 0) return nullptr;
  const int include_private = PyObject_IsTrue(a[3]);
  if (include_private < 0) return nullptr;
  return AddNamesFromInfoBytesDict(AsBuilder(self), AsLayout<CScopeInfoIterObject>(a[0]),
                                   AsLayout<CScopeInfoObject>(a[1]), inst_names,
                                   include_private, a[4], a[5], 1);
}

}  // namespace roraruva::completionsbuilder::builder

// CCompletionsBuilder: the constructor, with the defaults it derives, and the
// result accessor.
#include "builder/completions_builder.hpp"
#include "builder/completions_builder_fields.hpp"
#include "frame/args.hpp"
#include "frame/destroyable.hpp"
#include "isdefined/is_defined_support.hpp"

namespace roraruva::completionsbuilder::builder {

namespace {

// The truth value of `value`, negated when `negate`, as a new bool.
PyObject *TruthObject(PyObject *value, bool negate) {
  // The truth test may run the value's own methods and fail, which returns null with the exception
  // set.
  const int truth = PyObject_IsTrue(value);
  if (truth < 0) return nullptr;
  // `PyBool_FromLong` gives a new reference to True or False.
  return PyBool_FromLong(negate ? !truth : truth);
}

}  // namespace

int Init(PyObject *py_self, PyObject *args, PyObject *kwds) {
  // Only `engine` is required; options not passed stay null in `a` and take their defaults through
  // `given`.
  static const Signature sig{"__init__",
                             {"engine", "visible_from", "for_attrib", "leaf_only",
                              "invocation_keyword_args_only", "include_builtins", "include_used",
                              "fully_scoped_dict", "resolved_dict", "incomplete_dict",
                              "rewrite_scope_if_instance_scope", "is_defined_support"},
                             1,
                             /*keyword_only=*/1};
  PyObject *a[12];
  if (ParseArgsTuple(sig, args, kwds, a) < 0) return -1;
  // The fallback is borrowed, so no reference has to be released on any return path.
  auto given = [&](int i, PyObject *fallback) { return a[i] != nullptr ? a[i] : fallback; };
  PyObject *engine = a[0];
  PyObject *visible_from = given(1, Py_None);
  PyObject *keyword_args_only = given(4, Py_False);
  PyObject *include_used = given(6, Py_False);
  PyObject *fully_scoped_dict = given(7, Py_None);
  PyObject *resolved_dict = given(8, Py_None);
  PyObject *incomplete_dict = given(9, Py_None);
  PyObject *rewrite = given(10, Py_True);

  // The CDestroyable part is set up before any of the builder's own fields are stored.
  if (InitAsDestroyable(py_self) < 0) return -1;

  // Unset options follow from invocation_keyword_args_only: completing a
  // call's keyword arguments looks at the callee alone (leaf only), not as an
  // attribute, and with builtins; anything else is an attribute completion.
  PyRef for_attrib = PyRef::borrow(given(2, Py_None));
  // An explicit None counts as unset. With invocation_keyword_args_only true, for_attrib becomes
  // False, leaf_only becomes True and, from for_attrib, include_builtins becomes True.
  if (for_attrib.IsNone()) {
    for_attrib.reset(TruthObject(keyword_args_only, true));
    if (!for_attrib) return -1;
  }
  PyRef leaf_only = PyRef::borrow(given(3, Py_None));
  if (leaf_only.IsNone()) {
    leaf_only.reset(TruthObject(keyword_args_only, false));
    if (!leaf_only) return -1;
  }
  PyRef include_builtins = PyRef::borrow(given(5, Py_None));
  if (include_builtins.IsNone()) {
    // Derived from for_attrib after its default is settled, so this step must stay after that one.
    include_builtins.reset(TruthObject(for_attrib.get(), true));
    if (!include_builtins) return -1;
  }

  constexpr const auto &kFields = kCompletionsBuilderFields;
  // `_fOnlyTheseNames` is reset to None, which the keyword-argument narrowing reads as no
  // restriction yet.
  if (StoreFields(py_self, {{kFields["_fEngine"], engine},
                            {kFields["_fVisibleFrom"], visible_from},
                            {kFields["_fForAttrib"], for_attrib.get()},
                            {kFields["_fLeafOnly"], leaf_only.get()},
                            {kFields["_fInvocationKeywordArgsOnly"], keyword_args_only},
                            {kFields["_fIncludeBuiltins"], include_builtins.get()},
                            {kFields["_fIncludeUsed"], include_used},
                            {kFields["_fFullyScopedDict"], fully_scoped_dict},
                            {kFields["_fResolvedDict"], resolved_dict},
                            {kFields["_fIncompleteDict"], incomplete_dict},
                            {kFields["_fRewriteScopesIfInstanceScope"], rewrite},
                            {kFields["_fOnlyTheseNames"], Py_None}}) < 0) {
    return -1;
  }

  // `a[11]` is null when is_defined_support was not passed.
  PyRef is_def = PyRef::steal(SharedOrNewIsDefinedSupport(engine, a[11]));
  if (!is_def || StoreField(py_self, kFields["_fIsDefinedSupport"], is_def.get()) < 0) return -1;

  // Every construction stores a new empty dictionary, so each builder collects its completions
  // apart from others.
  PyRef completions = PyRef::steal(PyDict_New());
  if (!completions) return -1;
  return StoreField(py_self, kFields["_fCompletionsDict"], completions.get());
}

PyObject *GetCompletionsDict(CCompletionsBuilderObject *self, int) {
  // Returns the builder's own dictionary, not a copy, so later additions show up in what the
  // caller holds.
  return Py_NewRef(FieldOrNone(self->_fCompletionsDict));
}

PyObject *GetCompletionsDictMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames) {
  // Takes no arguments.
  static const Signature sig{"GetCompletionsDict", {}, 0};
  if (ParseArgs(sig, args, nargs, kwnames, nullptr) < 0) return nullptr;
  return GetCompletionsDict(AsBuilder(self), 1);
}

}  // namespace roraruva::completionsbuilder::builder

// CCompletionsBuilder: the entry point of a completion request and the
// driver that walks a set of resolved symbols.
#include "builder/completions_builder.hpp"
#include "frame/args.hpp"

namespace roraruva::completionsbuilder::builder {

namespace {

// `depth == 0`, with numbers compared by value.  1, 0, or -1 on error.
int IsTopDepth(PyObject *depth) {
  // Exact ints are compared without running user code; one beyond the C long range sets `overflow`
  // and cannot be zero. For example, 0 gives 1 and 2**70 gives 0.
  if (PyLong_CheckExact(depth)) {
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(depth, &overflow);
    if (value == -1 && PyErr_Occurred()) return -1;
    return !overflow && value == 0;
  }
  // An exact float counts as top depth when it equals zero, so 0.0 and -0.0 both give 1.
  if (PyFloat_CheckExact(depth)) return PyFloat_AS_DOUBLE(depth) == 0.0;
  // Any other object, such as False or an int subclass, goes through general equality with 0,
  // which may run its own comparison and can fail.
  PyRef zero = PyRef::steal(PyLong_FromLong(0));
  if (!zero) return -1;
  return Equals(depth, zero.get());
}

// Narrows the admissible names to the keyword parameters of the callee; a
// second request on the same builder keeps only names allowed by both.
int RestrictToKeywordArgs(CCompletionsBuilderObject *self, PyObject *reduced, PyObject *ctx) {
  // The callee's keyword names must come back as a set, or the call fails before the builder is
  // touched.
  PyRef names = PyRef::steal(Ops(self)->_FindInvocationKeywordArgs(self, reduced, ctx, 1));
  if (!names || ExpectSet(names.get()) < 0) return -1;
  // Held while the intersection runs, since that call may replace the field. None means no earlier
  // request has narrowed the names, so the first result is stored as it is.
  const PyRef only = HeldField(self->_fOnlyTheseNames);
  if (only.IsNone()) {
    SetField(self->_fOnlyTheseNames, names.get());
    return 0;
  }
  // A later request keeps the common names: stored {a, b} and callee names {b, c} leave {b}.
  PyRef both = PyRef::steal(CallMethod(only.get(), RORARUVA_NAME("intersection"), names.get()));
  if (!both || ExpectSet(both.get()) < 0) return -1;
  SetField(self->_fOnlyTheseNames, both.get());
  return 0;
}

// Lets the engine's special-cased types support add the completions it knows.
int AddSpecialCasedCompletions(CCompletionsBuilderObject *self, PyObject *reduced,
                               PyObject *ctx) {
  const PyRef engine = HeldField(self->_fEngine);
  PyRef found = PyRef::steal(GetAttr(engine.get(), RORARUVA_NAME("_fSpecialCasedTypesSupport")));
  // A None support passes the instance check but cannot take the call, so it raises the
  // AttributeError that looking up AddCompletions on None would raise.
  if (!found || ExpectInstance(found.get(), contract.CSpecialCasedTypesSupport) < 0) return -1;
  if (found.IsNone()) {
    RaiseNoneAttribute("AddCompletions");
    return -1;
  }
  const auto support = std::move(found).As<ct::CSpecialCasedTypesSupportObject>();
  const PyRef ignored =
      PyRef::steal(Ops(support)->AddCompletions(support.get(), reduced, AsObject(self), ctx));
  // The support's return value is dropped; only its failure matters.
  return ignored ? 0 : -1;
}

}  // namespace

PyObject *Build(CCompletionsBuilderObject *self, PyObject *resolved, PyObject *ctx, int) {
  PyRef context = PyRef::borrow(ctx);
  // Without a caller context a fresh one comes from the engine, and `context` holds it until the
  // walk ends.
  if (ctx == Py_None) {
    const auto engine = EngineFor(self, "NewContext");
    if (!engine) return nullptr;
    context = PyRef::steal(Ops(engine)->NewContext(engine.get()));
    if (!context) return nullptr;
  }
  // Build always starts at depth 0, so the keyword-argument narrowing in the walk applies to this
  // call.
  PyRef zero = PyRef::steal(PyLong_FromLong(0));
  if (!zero) return nullptr;
  PyRef ignored = PyRef::steal(
      Ops(self)->_AddAllNamesFromResolved(self, resolved, zero.get(), context.get(), 1));
  if (!ignored) return nullptr;
  Py_RETURN_NONE;
}

PyObject *AddAllNamesFromResolved(CCompletionsBuilderObject *self, PyObject *resolved,
                                  PyObject *depth, PyObject *ctx, int) {
  if (ExpectSet(resolved) < 0 || ExpectInstance(ctx, contract.CInferContext) < 0) return nullptr;
  const auto engine = EngineFor(self, "ReduceResolved");
  if (!engine) return nullptr;
  const ct::ReduceResolvedOptArgs opt{3, 0, 0, ctx};
  PyRef reduced = PyRef::steal(Ops(engine)->ReduceResolved(engine.get(), resolved, &opt));
  if (!reduced || ExpectSet(reduced.get()) < 0) return nullptr;
  // None passes the set check but is then refused, with the error that taking its length would
  // give.
  if (reduced.IsNone()) {
    RaiseNoneHasNoLen();
    return nullptr;
  }
  // An empty reduction is returned itself, an empty set rather than None, and nothing is added,
  // not even the special-cased completions.
  if (PySet_GET_SIZE(reduced.get()) == 0) return reduced.release();

  // Narrowing happens only at top depth, so nested walks at other depths add names without
  // touching `_fOnlyTheseNames`.
  if (self->_fInvocationKeywordArgsOnly) {
    const int top = IsTopDepth(depth);
    if (top < 0 || (top && RestrictToKeywordArgs(self, reduced.get(), ctx) < 0)) return nullptr;
  }
  // Special-cased completions are added once per call, before any record's scopes are walked.
  if (AddSpecialCasedCompletions(self, reduced.get(), ctx) < 0) return nullptr;

  Walk records;
  if (records.Start(reduced.get()) < 0) return nullptr;
  PyRef single_r;
  // `Next` gives a positive value with `single_r` set for each record, 0 at the end, and a
  // negative value on error.
  for (int more; (more = records.Next(&single_r)) != 0;) {
    if (more < 0) return nullptr;
    // Looked up on the builder: it has no direct entry.
    PyRef scope_iter = PyRef::steal(
        CallMethod(AsObject(self), RORARUVA_NAME("_GetScopeIter"), single_r.get(), ctx));
    if (!scope_iter) return nullptr;
    // A record without scopes to iterate yields None and is skipped.
    if (scope_iter.IsNone()) continue;
    PyRef ignored =
        PyRef::steal(Ops(self)->_AddToCompletionNames(self, scope_iter.get(), ctx, 1));
    if (!ignored) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *BuildMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  // Both arguments are required.
  static const Signature sig{"Build", {"resolved", "ctx"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  // The trailing 1 is `skip_dispatch`, which is never used.
  return Build(AsBuilder(self), a[0], a[1], 1);
}

PyObject *AddAllNamesFromResolvedMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                        PyObject *kwnames) {
  static const Signature sig{"_AddAllNamesFromResolved", {"resolved", "depth", "ctx"}, 3};
  PyObject *a[3];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  return AddAllNamesFromResolved(AsBuilder(self), a[0], a[1], a[2], 1);
}

}  // namespace roraruva::completionsbuilder::builder

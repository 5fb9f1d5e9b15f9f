// CCompletionsBuilder: the entry point of a completion request and the
// driver that walks a set of resolved symbols.
#include "frame/args.hpp"
#include "builder/completions_builder.hpp"

namespace roraruva::completionsbuilder::builder {

namespace {

// `depth == 0`, with numbers compared by value.  1, 0, or -1 on error.
int IsTopDepth(PyObject *depth) {
  if (PyLong_CheckExact(depth)) {
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(depth, &overflow);
    if (value == -1 && PyErr_Occurred()) return -1;
    return !overflow && value == 0;
  }
  if (PyFloat_CheckExact(depth)) return PyFloat_AS_DOUBLE(depth) == 0.0;
  PyRef zero = PyRef::steal(PyLong_FromLong(0));
  if (!zero) return -1;
  return Equals(depth, zero.get());
}

// Narrows the admissible names to the keyword parameters of the callee; a
// second request on the same builder keeps only names allowed by both.
int RestrictToKeywordArgs(CCompletionsBuilderObject *self, PyObject *reduced, PyObject *ctx) {
  PyRef names = PyRef::steal(Ops(self)->_FindInvocationKeywordArgs(self, reduced, ctx, 1));
  if (!names || ExpectSet(names.get()) < 0) return -1;
  if (self->_fOnlyTheseNames == nullptr || self->_fOnlyTheseNames == Py_None) {
    SetField(self->_fOnlyTheseNames, names.get());
    return 0;
  }
  PyRef only = PyRef::borrow(self->_fOnlyTheseNames);
  PyRef both = PyRef::steal(CallMethod(only.get(), RORARUVA_NAME("intersection"), names.get()));
  if (!both || ExpectSet(both.get()) < 0) return -1;
  SetField(self->_fOnlyTheseNames, both.get());
  return 0;
}

// Lets the engine's special-cased types support add the completions it knows.
int AddSpecialCasedCompletions(CCompletionsBuilderObject *self, PyObject *reduced,
                               PyObject *ctx) {
  const PyRef engine = HeldField(self->_fEngine);
  PyRef support =
      PyRef::steal(GetAttr(engine.get(), RORARUVA_NAME("_fSpecialCasedTypesSupport")));
  if (!support || ExpectInstance(support.get(), contract.CSpecialCasedTypesSupport) < 0) return -1;
  if (support.get() == Py_None) {
    RaiseNoneAttribute("AddCompletions");
    return -1;
  }
  auto *s = support.as<ct::CSpecialCasedTypesSupportObject>();
  PyRef ignored = PyRef::steal(
      VTableOf(s)->AddCompletions(s, reduced, reinterpret_cast<PyObject *>(self), ctx));
  return ignored ? 0 : -1;
}

}  // namespace

PyObject *Build(CCompletionsBuilderObject *self, PyObject *resolved, PyObject *ctx, int) {
  PyRef context = PyRef::borrow(ctx);
  if (ctx == Py_None) {
    ct::CInferenceEngineObject *engine = EngineFor(self, "NewContext");
    if (engine == nullptr) return nullptr;
    PyRef engine_ref = PyRef::borrow(reinterpret_cast<PyObject *>(engine));
    context = PyRef::steal(VTableOf(engine)->NewContext(engine));
    if (!context) return nullptr;
  }
  PyRef zero = PyRef::steal(PyLong_FromLong(0));
  if (!zero) return nullptr;
  PyRef ignored =
      PyRef::steal(Ops(self)->_AddAllNamesFromResolved(self, resolved, zero.get(), context.get(), 1));
  if (!ignored) return nullptr;
  Py_RETURN_NONE;
}

PyObject *AddAllNamesFromResolved(CCompletionsBuilderObject *self, PyObject *resolved,
                                  PyObject *depth, PyObject *ctx, int) {
  if (ExpectSet(resolved) < 0 || ExpectInstance(ctx, contract.CInferContext) < 0) return nullptr;
  ct::CInferenceEngineObject *engine = EngineFor(self, "ReduceResolved");
  if (engine == nullptr) return nullptr;
  PyRef engine_ref = PyRef::borrow(reinterpret_cast<PyObject *>(engine));
  const ct::ReduceResolvedOptArgs opt{3, 0, 0, ctx};
  PyRef reduced = PyRef::steal(VTableOf(engine)->ReduceResolved(engine, resolved, &opt));
  if (!reduced || ExpectSet(reduced.get()) < 0) return nullptr;
  if (reduced.get() == Py_None) {
    RaiseNoneHasNoLen();
    return nullptr;
  }
  if (PySet_GET_SIZE(reduced.get()) == 0) return reduced.release();

  if (self->_fInvocationKeywordArgsOnly) {
    const int top = IsTopDepth(depth);
    if (top < 0 || (top && RestrictToKeywordArgs(self, reduced.get(), ctx) < 0)) return nullptr;
  }
  if (AddSpecialCasedCompletions(self, reduced.get(), ctx) < 0) return nullptr;

  Walk records;
  if (records.Start(reduced.get()) < 0) return nullptr;
  PyRef single_r;
  for (int more; (more = records.Next(&single_r)) != 0;) {
    if (more < 0) return nullptr;
    // Looked up on the builder: it has no direct entry.
    PyRef scope_iter = PyRef::steal(
        CallMethod(reinterpret_cast<PyObject *>(self), RORARUVA_NAME("_GetScopeIter"),
                   single_r.get(), ctx));
    if (!scope_iter) return nullptr;
    if (scope_iter.get() == Py_None) continue;
    PyRef ignored =
        PyRef::steal(Ops(self)->_AddToCompletionNames(self, scope_iter.get(), ctx, 1));
    if (!ignored) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *BuildMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"Build", {"resolved", "ctx"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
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

// CCompletionsBuilder: the parameter names a call may pass by keyword.
#include "builder/completions_builder.hpp"
#include "frame/args.hpp"
#include "roraruva/symbolinfo.hpp"

namespace roraruva::completionsbuilder::builder {

namespace {

// The bytes of an info-bytes value, as a conversion to a C string sees them.
const char *BytesPointer(PyObject *ibytes) {
  if (PyBytes_Check(ibytes)) return PyBytes_AS_STRING(ibytes);
  if (PyByteArray_Check(ibytes)) return PyByteArray_AS_STRING(ibytes);
  PyErr_Format(PyExc_TypeError, "expected bytes, %.200s found", Py_TYPE(ibytes)->tp_name);
  return nullptr;
}

// 1 when `single` is reached as a bound method (its first parameter is the
// instance and cannot be passed); 0 otherwise.
int IsBoundMethod(PyObject *single) {
  PyRef ibytes = PyRef::steal(GetAttr(single, RORARUVA_NAME("ibytes")));
  if (!ibytes) return -1;
  const char *ptr = BytesPointer(ibytes.get());
  if (ptr == nullptr) return -1;
  return GetInfoBytesKind(ptr) == *contract.kMethodKind;
}

// Adds the keyword-capable parameters of one definition record to `names`.
int AddParametersOf(PyObject *engine, PyObject *definition, bool is_method, PyObject *names) {
  if (definition == Py_None) {
    RaiseNoneAttribute("loc");
    return -1;
  }
  if (ExpectInstance(definition, contract.CSingleResolvedInfo) < 0) return -1;
  auto *s = AsLayout<ct::CSingleResolvedInfoObject>(definition);
  // The record's fields are held across the location cache's calls.
  const PyRef loc = HeldField(s->loc);
  const PyRef ibytes = HeldField(s->ibytes);
  const int is_pyi = EngineIsPyiLocation(engine, loc.get());
  if (is_pyi < 0) return -1;
  const int is_builtin = EngineIsBuiltinLoc(engine, loc.get());
  if (is_builtin < 0) return -1;

  const ct::UnpackDefInfoStrOptArgs opt{3, Py_True, is_pyi ? Py_True : Py_False,
                                        is_builtin ? Py_True : Py_False};
  PyRef def_info = PyRef::steal(contract.UnpackDefInfoStr(ibytes.get(), &opt));
  if (!def_info) return -1;
  if (def_info.IsNone()) {
    RaiseNoneAttribute("arg_info_list");
    return -1;
  }
  if (ExpectInstance(def_info.get(), contract.CDefInfo) < 0) return -1;
  const PyRef arg_list = HeldField(def_info.as<ct::CDefInfoObject>()->arg_info_list);
  PyRef params = PyRef::steal(PyObject_GetIter(arg_list.get()));
  if (!params) return -1;

  while (PyRef arg_info = PyRef::steal(PyIter_Next(params.get()))) {
    if (arg_info.IsNone()) {
      RaiseNoneAttribute("name");
      return -1;
    }
    if (ExpectInstance(arg_info.get(), contract.CArgTextInfo) < 0) return -1;
    auto *arg = arg_info.as<ct::CArgTextInfoObject>();
    // *args and **kw, position-only parameters and a bound method's self
    // cannot be given by keyword.
    if (FieldOrNone(arg->name) == Py_None || FieldOrNone(arg->star) != Py_None || arg->pos_only ||
        (is_method && arg->pos_index == 0)) {
      continue;
    }
    // Held while a str subclass's hash and comparison run.
    if (PySet_Add(names, HeldField(arg->name).get()) < 0) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

// Every definition of the callee that `single` names, in the engine's order.
PyObject *DefinitionsOf(PyObject *engine, PyObject *single, PyObject *ctx) {
  PyRef typing = PyRef::steal(GetAttr(engine, RORARUVA_NAME("_fTypingSupportImpl")));
  if (!typing) return nullptr;
  PyRef find = PyRef::steal(GetAttr(typing.get(), RORARUVA_NAME("_FindAllClsOrDefSingles")));
  if (!find) return nullptr;
  PyRef loc = PyRef::steal(GetAttr(single, RORARUVA_NAME("loc")));
  if (!loc) return nullptr;
  PyRef scope_name = PyRef::steal(CallMethod(single, RORARUVA_NAME("GetDefinedScopeName")));
  if (!scope_name) return nullptr;
  PyRef kind = PyRef::steal(GetAttr(single, RORARUVA_NAME("kind")));
  if (!kind) return nullptr;
  PyRef singles = PyRef::steal(Call(find.get(), loc.get(), scope_name.get(), kind.get(), ctx));
  if (!singles || ExpectList(singles.get()) < 0) return nullptr;
  if (singles.IsNone()) {
    RaiseNoneNotIterable();
    return nullptr;
  }
  return singles.release();
}

}  // namespace

PyObject *FindInvocationKeywordArgs(CCompletionsBuilderObject *self, PyObject *reduced,
                                    PyObject *ctx, int) {
  PyRef names = PyRef::steal(PySet_New(nullptr));
  if (!names) return nullptr;
  Walk records;
  if (records.Start(reduced) < 0) return nullptr;
  PyRef single;
  for (int more; (more = records.Next(&single)) != 0;) {
    if (more < 0) return nullptr;
    const int is_def = CallMethodTruth(single.get(), RORARUVA_NAME("IsDef"));
    if (is_def < 0) return nullptr;
    if (!is_def) continue;
    const int is_method = IsBoundMethod(single.get());
    if (is_method < 0) return nullptr;

    PyRef engine = HeldField(self->_fEngine);
    PyRef singles = PyRef::steal(DefinitionsOf(engine.get(), single.get(), ctx));
    if (!singles) return nullptr;
    // The list may change under a callback: index it afresh each time.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(singles.get()); ++i) {
      PyRef definition = PyRef::borrow(PyList_GET_ITEM(singles.get(), i));
      if (AddParametersOf(engine.get(), definition.get(), is_method, names.get()) < 0) {
        return nullptr;
      }
    }
  }
  return names.release();
}

PyObject *FindInvocationKeywordArgsMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                          PyObject *kwnames) {
  static const Signature sig{"_FindInvocationKeywordArgs", {"reduced", "ctx"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  if (ExpectArgument(a[0], &PySet_Type, "reduced", /*exact=*/true) < 0) return nullptr;
  return FindInvocationKeywordArgs(AsBuilder(self), a[0], a[1], 1);
}

}  // namespace roraruva::completionsbuilder::builder

// The direct operations of CInferenceEngine and their interpreter forms:
// NewContext, ReduceResolved, _SingleResolvedInfo and Resolve.
#include "module.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferenceengine {
namespace {

using roraruva::PyRef;

CInferenceEngineObject *AsEngine(PyObject *self) {
  return reinterpret_cast<CInferenceEngineObject *>(self);
}

PyObject *NewContext(CInferenceEngineObject *self) {
  if (FaultPoint("CInferenceEngine.NewContext") < 0) return nullptr;
  return PyObject_CallOneArg(reinterpret_cast<PyObject *>(bound.CInferContext),
                             reinterpret_cast<PyObject *>(self));
}

// A new set holding the items of `resolved` other than None; None gives an
// empty set.
PyObject *ReduceResolved(CInferenceEngineObject *, PyObject *resolved,
                         const ct::ReduceResolvedOptArgs *) {
  if (FaultPoint("CInferenceEngine.ReduceResolved") < 0) return nullptr;
  PyRef reduced = PyRef::steal(PySet_New(nullptr));
  if (!reduced || resolved == Py_None) return reduced.release();
  if (!PyAnySet_Check(resolved)) {
    PyErr_Format(PyExc_TypeError, "ReduceResolved() needs a set or None, not %.200s",
                 Py_TYPE(resolved)->tp_name);
    return nullptr;
  }
  PyRef iter = PyRef::steal(PyObject_GetIter(resolved));
  if (!iter) return nullptr;
  while (PyRef item = PyRef::steal(PyIter_Next(iter.get()))) {
    if (item.get() != Py_None && PySet_Add(reduced.get(), item.get()) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  return reduced.release();
}

// The engine's location cache, checked.  Held: the lookups made through it
// may run code that replaces the engine's cache.
PyRef LocationCacheOf(CInferenceEngineObject *self) {
  PyRef cache = PyRef::borrow(self->_fLocCache);
  if (!PyObject_TypeCheck(cache.get(), bound.CLocationCache)) {
    PyErr_Format(PyExc_TypeError, "the engine's _fLocCache must be a CLocationCache, not %.200s",
                 Py_TYPE(cache.get())->tp_name);
    return {};
  }
  return cache;
}

// The location a module entry (":M" + location text) names, through the
// cache so that it is the canonical object.
PyObject *ModuleLocation(CInferenceEngineObject *self, PyObject *ibytes) {
  const PyRef held_cache = LocationCacheOf(self);
  if (!held_cache) return nullptr;
  auto *cache = held_cache.as<ct::CLocationCacheObject>();
  const Py_ssize_t prefix_len = 2;
  const Py_ssize_t text_len = PyBytes_GET_SIZE(ibytes) - prefix_len;
  if (text_len <= 0) {
    PyErr_Format(PyExc_ValueError, "module entry %R names no location", ibytes);
    return nullptr;
  }
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(ibytes) + prefix_len, text_len, "strict"));
  if (!text) return nullptr;
  return cache->__pyx_vtab->GetLocation(cache, text.get());
}

// A CSingleResolvedInfo made from one entry: its kind as GetInfoBytesKind
// reads it (None counts as a plain equivalence); a module entry gets the
// module's own location.
PyObject *SingleResolvedInfo(CInferenceEngineObject *self, PyObject *ibytes, PyObject *loc,
                             PyObject *scope, const ct::SingleResolvedInfoOptArgs *) {
  if (FaultPoint("CInferenceEngine._SingleResolvedInfo") < 0) return nullptr;
  char kind = *bound.kPlainEquivKind;
  if (ibytes != Py_None) {
    if (!PyBytes_Check(ibytes)) {
      PyErr_Format(PyExc_TypeError, "_SingleResolvedInfo() needs bytes or None, not %.200s",
                   Py_TYPE(ibytes)->tp_name);
      return nullptr;
    }
    const char *data = PyBytes_AS_STRING(ibytes);
    if (PyBytes_GET_SIZE(ibytes) >= 2 && data[0] == ':' && data[1] != '\0') kind = data[1];
  }
  PyRef record_loc = (kind == *bound.kModuleKind) ? PyRef::steal(ModuleLocation(self, ibytes))
                                                   : PyRef::borrow(loc);
  if (!record_loc) return nullptr;
  PyRef kind_code = PyRef::steal(PyLong_FromLong(static_cast<signed char>(kind)));
  if (!kind_code) return nullptr;
  PyObject *args[] = {record_loc.get(), kind_code.get(), ibytes, scope};
  return PyObject_Vectorcall(reinterpret_cast<PyObject *>(bound.CSingleResolvedInfo), args, 4, nullptr);
}

PyObject *InternedResolve() {
  static PyObject *name = PyUnicode_InternFromString("Resolve");
  return name;
}

// The registry's answer for a fully scoped name: a set (for the default
// registry a new one, empty when nothing is registered) and an incomplete
// reason, which is left in the context given.
PyObject *Resolve(CInferenceEngineObject *self, PyObject *fully_scoped, const ct::ResolveOptArgs *opt) {
  if (FaultPoint("CInferenceEngine.Resolve") < 0) return nullptr;
  if (!PyObject_TypeCheck(fully_scoped, bound.CFullyScopedName)) {
    PyErr_Format(PyExc_TypeError, "Resolve() needs a CFullyScopedName, not %.200s",
                 Py_TYPE(fully_scoped)->tp_name);
    return nullptr;
  }
  PyObject *ctx = (opt != nullptr && opt->n >= 1 && opt->ctx != nullptr) ? opt->ctx : Py_None;
  if (ctx != Py_None && !PyObject_TypeCheck(ctx, bound.CInferContext)) {
    PyErr_Format(PyExc_TypeError, "Resolve() needs a CInferContext or None as ctx, not %.200s",
                 Py_TYPE(ctx)->tp_name);
    return nullptr;
  }
  // Held for the call, which may re-run the engine's __init__.  The registry
  // gets the engine (as every forwarded call does) and the context, so that a
  // registry answering for real code can check the time budget and make
  // sub-contexts of its own.
  const PyRef registry = PyRef::borrow(RegistryOf(self));
  if (!registry || InternedResolve() == nullptr) return nullptr;
  PyRef method = PyRef::steal(PyObject_GetAttr(registry.get(), InternedResolve()));
  if (!method) return nullptr;
  PyObject *call_args[] = {reinterpret_cast<PyObject *>(self), fully_scoped, ctx};
  PyRef answer = PyRef::steal(PyObject_Vectorcall(method.get(), call_args, 3, nullptr));
  if (!answer) return nullptr;
  if (!PyTuple_Check(answer.get()) || PyTuple_GET_SIZE(answer.get()) != 2 ||
      !PyAnySet_Check(PyTuple_GET_ITEM(answer.get(), 0))) {
    PyErr_SetString(PyExc_TypeError, "the engine registry's Resolve() must answer (set, reason)");
    return nullptr;
  }
  if (ctx != Py_None) {
    roraruva::SetField(reinterpret_cast<ct::CInferContextObject *>(ctx)->fReasonIncomplete,
                       PyTuple_GET_ITEM(answer.get(), 1));
  }
  return Py_NewRef(PyTuple_GET_ITEM(answer.get(), 0));
}

}  // namespace

CInferenceEngineVTable g_vtable{};

void FillVTable(CInferenceEngineVTable *vtable) {
  vtable->NewContext = NewContext;
  vtable->ReduceResolved = ReduceResolved;
  vtable->_SingleResolvedInfo = SingleResolvedInfo;
  vtable->Resolve = Resolve;
}

// ---- interpreter forms ----------------------------------------------------

PyObject *PyNewContext(PyObject *self, PyObject *) { return g_vtable.NewContext(AsEngine(self)); }

// ReduceResolved(resolved, option1=0, option2=0, ctx=None)
PyObject *PyReduceResolved(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"resolved", "option1", "option2", "ctx", nullptr};
  ct::ReduceResolvedOptArgs opt{3, 0, 0, Py_None};
  PyObject *resolved = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|iiO:ReduceResolved", const_cast<char **>(kwlist),
                                   &resolved, &opt.option1, &opt.option2, &opt.ctx)) {
    return nullptr;
  }
  return g_vtable.ReduceResolved(AsEngine(self), resolved, &opt);
}

// _SingleResolvedInfo(ibytes, loc, scope, extra=None)
PyObject *PySingleResolvedInfo(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"ibytes", "loc", "scope", "extra", nullptr};
  PyObject *ibytes, *loc, *scope;
  ct::SingleResolvedInfoOptArgs opt{1, Py_None};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|O:_SingleResolvedInfo", const_cast<char **>(kwlist),
                                   &ibytes, &loc, &scope, &opt.extra)) {
    return nullptr;
  }
  return g_vtable._SingleResolvedInfo(AsEngine(self), ibytes, loc, scope, &opt);
}

// Resolve(fully_scoped, ctx=None)
PyObject *PyResolve(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"fully_scoped", "ctx", nullptr};
  PyObject *fully_scoped;
  ct::ResolveOptArgs opt{1, Py_None};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:Resolve", const_cast<char **>(kwlist),
                                   &fully_scoped, &opt.ctx)) {
    return nullptr;
  }
  return g_vtable.Resolve(AsEngine(self), fully_scoped, &opt);
}

}  // namespace siblings::inferenceengine

// CLocationCache: one canonical str object per location text, so that
// locations can be compared by identity, and the builtins location.
#include <Python.h>
#include <structmember.h>

#include <string_view>

#include "module_support.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"
#include "module.hpp"

namespace siblings::symbolinfo {
namespace {

using roraruva::PyRef;
using ct::CLocationCacheObject;
using ct::CLocationCacheVTable;

constexpr const char *kBuiltinText = "<builtins>/builtins.py";
constexpr const char *kBuiltinPyiText = "<builtins>/builtins.pyi";

CLocationCacheObject *AsCache(PyObject *o) { return reinterpret_cast<CLocationCacheObject *>(o); }

// The canonical object for `text` (str, or bytes taken as UTF-8): the first
// object stored for that text.  New reference, or null.
PyObject *CanonicalLocation(CLocationCacheObject *self, PyObject *text) {
  PyRef key;
  if (PyUnicode_Check(text)) {
    key = PyRef::borrow(text);
  } else if (PyBytes_Check(text)) {
    key = PyRef::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text), nullptr));
    if (!key) return nullptr;
  } else {
    PyErr_Format(PyExc_TypeError, "GetLocation() needs a str location text, not %.200s",
                 Py_TYPE(text)->tp_name);
    return nullptr;
  }
  // The dict is held for the lookup, which may run a stored str subclass's
  // __eq__.
  const PyRef locations = PyRef::borrow(self->fLocations);
  PyObject *stored = PyDict_SetDefault(locations.get(), key.get(), key.get());  // borrowed
  return Py_XNewRef(stored);
}

// 1 when `loc` is a str equal to `text`.
bool StrEquals(PyObject *loc, PyObject *text) {
  return loc == text || (PyUnicode_Check(loc) && PyUnicode_Compare(loc, text) == 0);
}

// ---- direct operations ------------------------------------------------------

int IsPyiLocation(CLocationCacheObject *, PyObject *loc) {
  if (FaultPoint("CLocationCache.IsPyiLocation") < 0) return -2;
  if (!PyUnicode_Check(loc)) return 0;
  // Compared code point by code point, not as UTF-8: a path the file system
  // gave with bytes that are no UTF-8 holds lone surrogates, which cannot be
  // encoded.  Nothing is allocated on this path of every is-defined scan.
  constexpr std::string_view kSuffix = ".pyi";
  const Py_ssize_t length = PyUnicode_GET_LENGTH(loc);
  if (length < static_cast<Py_ssize_t>(kSuffix.size())) return 0;
  const Py_ssize_t start = length - static_cast<Py_ssize_t>(kSuffix.size());
  for (size_t i = 0; i < kSuffix.size(); ++i) {
    if (PyUnicode_READ_CHAR(loc, start + static_cast<Py_ssize_t>(i)) != static_cast<Py_UCS4>(kSuffix[i])) return 0;
  }
  return 1;
}

int IsBuiltinLoc(CLocationCacheObject *self, PyObject *loc) {
  if (FaultPoint("CLocationCache.IsBuiltinLoc") < 0) return -2;
  return StrEquals(loc, self->fBuiltinText) || StrEquals(loc, self->fBuiltinPyiText);
}

// The hook, when set, is called with the cache and its result becomes the
// builtins location (None leaves it unset).
PyObject *ComputeBuiltinLoc(CLocationCacheObject *self) {
  if (FaultPoint("CLocationCache._ComputeBuiltinLoc") < 0) return nullptr;
  // Held for the call: the hook may replace itself.
  const PyRef hook = PyRef::borrow(self->fComputeHook);
  PyRef loc = hook.get() != Py_None
                  ? PyRef::steal(PyObject_CallOneArg(hook.get(), reinterpret_cast<PyObject *>(self)))
                  : PyRef::steal(CanonicalLocation(self, self->fBuiltinText));
  if (!loc) return nullptr;
  Py_XSETREF(self->fBuiltinLoc, loc.release());
  Py_RETURN_NONE;
}

PyObject *GetLocation(CLocationCacheObject *self, PyObject *text) {
  if (FaultPoint("CLocationCache.GetLocation") < 0) return nullptr;
  return CanonicalLocation(self, text);
}

CLocationCacheVTable vtable = {IsPyiLocation, IsBuiltinLoc, ComputeBuiltinLoc, GetLocation};

// ---- slots --------------------------------------------------------------------------

int SetHook(CLocationCacheObject *self, PyObject *hook) {
  if (hook != Py_None && !PyCallable_Check(hook)) {
    PyErr_Format(PyExc_TypeError, "the compute hook must be callable or None, not %.200s",
                 Py_TYPE(hook)->tp_name);
    return -1;
  }
  Py_XSETREF(self->fComputeHook, Py_NewRef(hook));
  return 0;
}

PyObject *New(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"compute_hook", nullptr};
  PyObject *hook = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:CLocationCache", const_cast<char **>(kwlist),
                                   &hook)) {
    return nullptr;
  }
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  CLocationCacheObject *self = obj.as<CLocationCacheObject>();
  self->__pyx_vtab = &vtable;
  self->fBuiltinLoc = Py_NewRef(Py_None);
  self->fComputeHook = Py_NewRef(Py_None);
  self->fLocations = PyDict_New();
  self->fBuiltinText = PyUnicode_FromString(kBuiltinText);
  self->fBuiltinPyiText = PyUnicode_FromString(kBuiltinPyiText);
  if (!self->fLocations || !self->fBuiltinText || !self->fBuiltinPyiText) return nullptr;
  if (SetHook(self, hook) < 0) return nullptr;
  return obj.release();
}

int Traverse(PyObject *o, visitproc visit, void *arg) {
  CLocationCacheObject *self = AsCache(o);
  Py_VISIT(self->fBuiltinLoc);
  Py_VISIT(self->fLocations);
  Py_VISIT(self->fComputeHook);
  return 0;
}

// Only the builtins location and the hook can lead back to the cache; the
// texts and the dict of locations hold str objects alone, and stay so that
// the operations keep working on a cleared cache.
int Clear(PyObject *o) {
  CLocationCacheObject *self = AsCache(o);
  Py_XSETREF(self->fBuiltinLoc, Py_NewRef(Py_None));
  Py_XSETREF(self->fComputeHook, Py_NewRef(Py_None));
  return 0;
}

void Dealloc(PyObject *o) {
  PyObject_GC_UnTrack(o);
  CLocationCacheObject *self = AsCache(o);
  Py_CLEAR(self->fBuiltinLoc);
  Py_CLEAR(self->fLocations);
  Py_CLEAR(self->fBuiltinText);
  Py_CLEAR(self->fBuiltinPyiText);
  Py_CLEAR(self->fComputeHook);
  Py_TYPE(o)->tp_free(o);
}

// ---- interpreter methods -------------------------------------------------------

template <int (*Op)(CLocationCacheObject *, PyObject *)>
PyObject *CallTruth(PyObject *self, PyObject *loc) {
  int r = Op(AsCache(self), loc);
  return r < 0 ? nullptr : PyBool_FromLong(r);
}

PyObject *CallComputeBuiltinLoc(PyObject *self, PyObject *) { return ComputeBuiltinLoc(AsCache(self)); }

PyObject *CallGetLocation(PyObject *self, PyObject *text) { return GetLocation(AsCache(self), text); }

PyObject *CallSetComputeHook(PyObject *self, PyObject *hook) {
  if (SetHook(AsCache(self), hook) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
    {"IsPyiLocation", CallTruth<IsPyiLocation>, METH_O, "Whether loc is a stub (.pyi) location."},
    {"IsBuiltinLoc", CallTruth<IsBuiltinLoc>, METH_O,
     "Whether loc is the builtins location or its stub."},
    {"_ComputeBuiltinLoc", CallComputeBuiltinLoc, METH_NOARGS, "Fill fBuiltinLoc."},
    {"GetLocation", CallGetLocation, METH_O, "The canonical location object for a location text."},
    {"SetComputeHook", CallSetComputeHook, METH_O,
     "SetComputeHook(hook): hook(cache) replaces the computation of the builtins location "
     "(None: the default)."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef kMembers[] = {
    {"fBuiltinLoc", T_OBJECT, offsetof(CLocationCacheObject, fBuiltinLoc), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

PyTypeObject CLocationCacheType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.symbolinfo.CLocationCache",
    .tp_basicsize = sizeof(CLocationCacheObject),
    .tp_dealloc = Dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "CLocationCache(compute_hook=None)\n--\n\n"
              "One canonical object per location text, and the builtins location.",
    .tp_traverse = Traverse,
    .tp_clear = Clear,
    .tp_methods = kMethods,
    .tp_members = kMembers,
    .tp_new = New,
};

int AddLocationCache(PyObject *module) {
  return AddStaticType(module, &CLocationCacheType, &vtable);
}

}  // namespace siblings::symbolinfo

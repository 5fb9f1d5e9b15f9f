// CInfoBytesIter: walks compound info bytes entry by entry.
//
// Entries are joined by b"\n".  An entry that starts with "@" carries a
// location marker, "@" + location text + "\t"; the iterator reports that
// location through the engine's location cache (so it is the canonical
// object) and hands out the entry without the marker.  Empty entries (and a
// marker with nothing after it) record no fact and are passed over.  With a
// kind filter, only entries whose kind passes the filter's table are handed
// out.  A malformed marker raises ValueError; no input reads outside the
// bytes object.
//
// The control block counts iterators opened and finished (Done, counted
// once), so tests can prove that every scan finishes its iterator.
#include "module.hpp"

#include <structmember.h>

#include <array>
#include <cstring>

#include "heap_object_fields.hpp"
#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferenceiterators {
namespace {

using roraruva::PyRef;

CInfoBytesIterObject *AsIter(PyObject *self) { return reinterpret_cast<CInfoBytesIterObject *>(self); }

CInfoBytesIterVTable g_vtable{};

// Where one entry lies in the bytes: its marker's location text (when it has
// a marker) and its body, the entry without the marker.
struct EntrySpan {
  bool has_marker;
  Py_ssize_t loc_start;
  Py_ssize_t loc_end;
  Py_ssize_t body_start;
  Py_ssize_t end;
};

// The longest part of a bad entry quoted in an error message.
constexpr Py_ssize_t kQuotedEntryMax = 200;

void RaiseBadEntry(const char *problem, const char *data, Py_ssize_t start, Py_ssize_t end) {
  Py_ssize_t len = end - start < kQuotedEntryMax ? end - start : kQuotedEntryMax;
  PyRef entry = PyRef::steal(PyBytes_FromStringAndSize(data + start, len));
  if (!entry) return;
  PyErr_Format(PyExc_ValueError, "%s in info bytes entry %R", problem, entry.get());
}

// Splits the entry [start, end) into its marker and body.  0, or -1 with a
// ValueError for a marker without a tab or naming no location.
int SplitEntry(const char *data, Py_ssize_t start, Py_ssize_t end, EntrySpan *span) {
  *span = EntrySpan{false, 0, 0, start, end};
  if (start == end || data[start] != '@') return 0;
  const void *tab = std::memchr(data + start + 1, '\t', static_cast<size_t>(end - start - 1));
  if (tab == nullptr) {
    RaiseBadEntry("location marker without a tab", data, start, end);
    return -1;
  }
  Py_ssize_t tab_pos = static_cast<const char *>(tab) - data;
  if (tab_pos == start + 1) {
    RaiseBadEntry("location marker naming no location", data, start, end);
    return -1;
  }
  *span = EntrySpan{true, start + 1, tab_pos, tab_pos + 1, end};
  return 0;
}

// The kind of an entry body, as GetInfoBytesKind reads it: ":" and a
// second byte other than NUL give that byte; anything else is a plain
// equivalence.
char EntryKind(const char *body, Py_ssize_t len) {
  if (len >= 2 && body[0] == ':' && body[1] != '\0') return body[1];
  return *bound.kPlainEquivKind;
}

// The canonical location for a marker's text, from the engine's cache.
PyObject *CanonicalLocation(CInfoBytesIterObject *self, const char *text, Py_ssize_t len) {
  if (!PyObject_TypeCheck(self->fEngine, bound.CInferenceEngine)) {
    PyErr_Format(PyExc_TypeError, "a location marker in info bytes needs an engine, got %.200s",
                 Py_TYPE(self->fEngine)->tp_name);
    return nullptr;
  }
  PyObject *cache = reinterpret_cast<ct::CInferenceEngineObject *>(self->fEngine)->_fLocCache;
  if (!PyObject_TypeCheck(cache, bound.CLocationCache)) {
    PyErr_Format(PyExc_TypeError,
                 "a location marker in info bytes needs the engine's CLocationCache, got %.200s",
                 Py_TYPE(cache)->tp_name);
    return nullptr;
  }
  // Held for the lookup, whose comparisons may run code that replaces the
  // engine's cache.
  const PyRef held_cache = PyRef::borrow(cache);
  PyRef loc_text = PyRef::steal(PyUnicode_DecodeUTF8(text, len, "strict"));
  if (!loc_text) return nullptr;
  auto *loc_cache = held_cache.as<ct::CLocationCacheObject>();
  return loc_cache->__pyx_vtab->GetLocation(loc_cache, loc_text.get());
}

bool KindPasses(PyObject *kind_filter, char kind) {
  if (kind_filter == Py_None) return true;
  return reinterpret_cast<ct::CKindFilterObject *>(kind_filter)->fTable[static_cast<unsigned char>(kind)] != 0;
}

void ForgetCurrent(CInfoBytesIterObject *self) {
  self->fCurrKind = 0;
  self->fCurrStart = self->fCurrEnd = 0;
  if (self->fCurrLoc != Py_None) Py_XSETREF(self->fCurrLoc, Py_NewRef(Py_None));
}

// 0 when positioned on an entry; -1 with a ValueError otherwise.  A current
// entry's kind is never 0 (a NUL after ":" reads as a plain equivalence).
int RequireCurrent(CInfoBytesIterObject *self) {
  if (self->fCurrKind != 0) return 0;
  PyErr_SetString(PyExc_ValueError, "the info-bytes iterator is not positioned on an entry");
  return -1;
}

// ---- direct operations --------------------------------------------------

int AdvanceToNext(CInfoBytesIterObject *self) {
  if (FaultPoint("CInfoBytesIter.AdvanceToNext") < 0) return -2;
  ForgetCurrent(self);
  if (self->fDone) return 0;
  const char *data = PyBytes_AS_STRING(self->fIBytes);
  const Py_ssize_t size = PyBytes_GET_SIZE(self->fIBytes);
  while (self->fPos < size) {
    const Py_ssize_t start = self->fPos;
    const void *newline = std::memchr(data + start, '\n', static_cast<size_t>(size - start));
    const Py_ssize_t end = newline ? static_cast<const char *>(newline) - data : size;
    self->fPos = newline ? end + 1 : size;

    EntrySpan span;
    if (SplitEntry(data, start, end, &span) < 0) return -2;
    if (span.body_start == span.end) continue;
    const char kind = EntryKind(data + span.body_start, span.end - span.body_start);
    if (!KindPasses(self->fKindFilter, kind)) continue;

    PyObject *loc = span.has_marker
                        ? CanonicalLocation(self, data + span.loc_start, span.loc_end - span.loc_start)
                        : Py_NewRef(self->fForLoc);
    if (loc == nullptr) return -2;
    Py_XSETREF(self->fCurrLoc, loc);
    self->fCurrStart = span.body_start;
    self->fCurrEnd = span.end;
    self->fCurrKind = kind;
    return 1;
  }
  return 0;
}

char GetCurrentKind(CInfoBytesIterObject *self) {
  if (FaultPoint("CInfoBytesIter.GetCurrentKind") < 0 || RequireCurrent(self) < 0) return 0;
  return self->fCurrKind;
}

PyObject *GetCurrentLocation(CInfoBytesIterObject *self) {
  if (FaultPoint("CInfoBytesIter.GetCurrentLocation") < 0 || RequireCurrent(self) < 0) return nullptr;
  return Py_NewRef(self->fCurrLoc);
}

PyObject *GetCurrentScope(CInfoBytesIterObject *self) {
  if (FaultPoint("CInfoBytesIter.GetCurrentScope") < 0 || RequireCurrent(self) < 0) return nullptr;
  return Py_NewRef(self->fForScope);
}

PyObject *GetCurrentInfoBytes(CInfoBytesIterObject *self) {
  if (FaultPoint("CInfoBytesIter.GetCurrentInfoBytes") < 0 || RequireCurrent(self) < 0) return nullptr;
  return PyBytes_FromStringAndSize(PyBytes_AS_STRING(self->fIBytes) + self->fCurrStart,
                                   self->fCurrEnd - self->fCurrStart);
}

// Finishing comes before the fault point: a Done that is made to fail still
// finishes the iterator, so an injected fault never shows as an iterator
// left unfinished by its caller.
PyObject *Done(CInfoBytesIterObject *self) {
  if (!self->fDone) {
    self->fDone = 1;
    ForgetCurrent(self);
    if (g_control != nullptr) g_control->iters_finished++;
  }
  if (FaultPoint("CInfoBytesIter.Done") < 0) return nullptr;
  Py_RETURN_NONE;
}

// ---- object lifecycle ---------------------------------------------------

// The object fields, the bytes first, in the order the collector visits them.
std::array<PyObject **, 7> FieldsOf(CInfoBytesIterObject *it) {
  return {&it->fIBytes, &it->fForLoc,      &it->fForScope, &it->fEngine,
          &it->fCtx,    &it->fKindFilter, &it->fCurrLoc};
}

int Traverse(PyObject *self, visitproc visit, void *arg) {
  return VisitTypeAndFields(self, visit, arg, FieldsOf(AsIter(self)));
}

// Cycle collection ends the walk; the bytes are kept (they hold no
// references) so that the offsets stay valid.
int Clear(PyObject *self) {
  CInfoBytesIterObject *it = AsIter(self);
  it->fPos = PyBytes_GET_SIZE(it->fIBytes);
  it->fCurrKind = 0;
  ResetFieldsToNone(
      {&it->fForLoc, &it->fForScope, &it->fEngine, &it->fCtx, &it->fKindFilter, &it->fCurrLoc});
  return 0;
}

void Dealloc(PyObject *self) { DeallocHeapObject(self, FieldsOf(AsIter(self))); }

// ---- interpreter methods ------------------------------------------------

PyObject *PyAdvanceToNext(PyObject *self, PyObject *) {
  int r = g_vtable.AdvanceToNext(AsIter(self));
  if (r == -2) return nullptr;
  return PyBool_FromLong(r);
}

// The kind as an integer code, with the sign of a C char like the other
// kind codes of the engine.
PyObject *PyGetCurrentKind(PyObject *self, PyObject *) {
  char kind = g_vtable.GetCurrentKind(AsIter(self));
  if (kind == 0) return nullptr;
  return PyLong_FromLong(static_cast<signed char>(kind));
}

PyObject *PyGetCurrentLocation(PyObject *self, PyObject *) {
  return g_vtable.GetCurrentLocation(AsIter(self));
}
PyObject *PyGetCurrentScope(PyObject *self, PyObject *) { return g_vtable.GetCurrentScope(AsIter(self)); }
PyObject *PyGetCurrentInfoBytes(PyObject *self, PyObject *) {
  return g_vtable.GetCurrentInfoBytes(AsIter(self));
}
PyObject *PyDone(PyObject *self, PyObject *) { return g_vtable.Done(AsIter(self)); }

PyObject *GetDoneFlag(PyObject *self, void *) { return PyBool_FromLong(AsIter(self)->fDone); }

PyMethodDef kMethods[] = {
    {"AdvanceToNext", PyAdvanceToNext, METH_NOARGS, "Moves to the next entry; False at the end."},
    {"GetCurrentKind", PyGetCurrentKind, METH_NOARGS, "The current entry's kind code."},
    {"GetCurrentLocation", PyGetCurrentLocation, METH_NOARGS, "The current entry's location."},
    {"GetCurrentScope", PyGetCurrentScope, METH_NOARGS, "The scope of the entries."},
    {"GetCurrentInfoBytes", PyGetCurrentInfoBytes, METH_NOARGS,
     "The current entry without its location marker."},
    {"Done", PyDone, METH_NOARGS, "Finishes the iterator."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef kMembers[] = {
    {"fIBytes", T_OBJECT, offsetof(CInfoBytesIterObject, fIBytes), READONLY, nullptr},
    {"fForLoc", T_OBJECT, offsetof(CInfoBytesIterObject, fForLoc), READONLY, nullptr},
    {"fForScope", T_OBJECT, offsetof(CInfoBytesIterObject, fForScope), READONLY, nullptr},
    {"fEngine", T_OBJECT, offsetof(CInfoBytesIterObject, fEngine), READONLY, nullptr},
    {"fCtx", T_OBJECT, offsetof(CInfoBytesIterObject, fCtx), READONLY, nullptr},
    {"fKindFilter", T_OBJECT, offsetof(CInfoBytesIterObject, fKindFilter), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef kGetSet[] = {
    {"fDone", GetDoneFlag, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char *>("Walks compound info bytes entry by entry; made by InfoBytesIter().")},
    {Py_tp_dealloc, reinterpret_cast<void *>(Dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(Traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(Clear)},
    {Py_tp_methods, kMethods},
    {Py_tp_members, kMembers},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "roraruva.inferenceiterators.CInfoBytesIter",
    sizeof(CInfoBytesIterObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

// InfoBytesIter(ibytes, for_loc, for_scope, engine, ctx, kind_filter=None)
PyObject *PyInfoBytesIter(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"ibytes", "for_loc", "for_scope", "engine", "ctx", "kind_filter",
                                 nullptr};
  PyObject *ibytes, *for_loc, *for_scope, *engine, *ctx;
  PyObject *kind_filter = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOO|O:InfoBytesIter", const_cast<char **>(kwlist),
                                   &ibytes, &for_loc, &for_scope, &engine, &ctx, &kind_filter)) {
    return nullptr;
  }
  ct::InfoBytesIterOptArgs opt{1, kind_filter};
  return InfoBytesIter(ibytes, for_loc, for_scope, engine, ctx, &opt);
}

}  // namespace

PyObject *InfoBytesIter(PyObject *ibytes, PyObject *for_loc, PyObject *for_scope, PyObject *engine,
                        PyObject *ctx, const ct::InfoBytesIterOptArgs *opt) {
  if (FaultPoint("InfoBytesIter") < 0) return nullptr;
  if (!PyBytes_Check(ibytes)) {
    PyErr_Format(PyExc_TypeError, "InfoBytesIter() argument 'ibytes' must be bytes, not %.200s",
                 Py_TYPE(ibytes)->tp_name);
    return nullptr;
  }
  PyObject *kind_filter = (opt != nullptr && opt->n >= 1 && opt->kind_filter != nullptr)
                              ? opt->kind_filter
                              : Py_None;
  if (kind_filter != Py_None && !PyObject_TypeCheck(kind_filter, bound.CKindFilter)) {
    PyErr_Format(PyExc_TypeError,
                 "InfoBytesIter() argument 'kind_filter' must be a CKindFilter or None, not %.200s",
                 Py_TYPE(kind_filter)->tp_name);
    return nullptr;
  }
  if (engine != Py_None && !PyObject_TypeCheck(engine, bound.CInferenceEngine)) {
    PyErr_Format(PyExc_TypeError,
                 "InfoBytesIter() argument 'engine' must be a CInferenceEngine or None, not %.200s",
                 Py_TYPE(engine)->tp_name);
    return nullptr;
  }
  PyTypeObject *type = bound.CInfoBytesIter;
  PyObject *self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  CInfoBytesIterObject *it = AsIter(self);
  it->__pyx_vtab = &g_vtable;
  it->fIBytes = Py_NewRef(ibytes);
  it->fForLoc = Py_NewRef(for_loc);
  it->fForScope = Py_NewRef(for_scope);
  it->fEngine = Py_NewRef(engine);
  it->fCtx = Py_NewRef(ctx);
  it->fKindFilter = Py_NewRef(kind_filter);
  it->fCurrLoc = Py_NewRef(Py_None);
  if (g_control != nullptr) g_control->iters_opened++;
  return self;
}

PyMethodDef kInfoBytesIterFunction = {
    "InfoBytesIter", AsPyCFunction(PyInfoBytesIter), METH_VARARGS | METH_KEYWORDS,
    "InfoBytesIter(ibytes, for_loc, for_scope, engine, ctx, kind_filter=None): an iterator over\n"
    "the entries of compound info bytes."};

PyTypeObject *MakeInfoBytesIterType() {
  g_vtable.AdvanceToNext = AdvanceToNext;
  g_vtable.GetCurrentKind = GetCurrentKind;
  g_vtable.GetCurrentLocation = GetCurrentLocation;
  g_vtable.GetCurrentScope = GetCurrentScope;
  g_vtable.GetCurrentInfoBytes = GetCurrentInfoBytes;
  g_vtable.Done = Done;
  return MakeHeapType(&kSpec, &g_vtable);
}

}  // namespace siblings::inferenceiterators

// CScopeInfoKey: (for_loc, for_scope, scanned_scope), an immutable value that
// compares and hashes by its three fields, so keys work as dict keys.
#include "module.hpp"

#include <structmember.h>

#include <array>

#include "heap_object_fields.hpp"
#include "roraruva/contract/pyref.hpp"

namespace siblings::scopeinfo {
namespace {

using roraruva::PyRef;

CScopeInfoKeyObject *AsKey(PyObject *self) { return reinterpret_cast<CScopeInfoKeyObject *>(self); }

// The object fields, in the order the collector visits them.
std::array<PyObject **, 3> FieldsOf(CScopeInfoKeyObject *key) {
  return {&key->for_loc, &key->for_scope, &key->scanned_scope};
}

int Traverse(PyObject *self, visitproc visit, void *arg) {
  return VisitTypeAndFields(self, visit, arg, FieldsOf(AsKey(self)));
}

// Fields go back to None rather than null, so that comparing or hashing a
// key cleared during cycle collection stays safe.
int Clear(PyObject *self) {
  ResetFieldsToNone(FieldsOf(AsKey(self)));
  return 0;
}

void Dealloc(PyObject *self) { DeallocHeapObject(self, FieldsOf(AsKey(self))); }

// CScopeInfoKey(for_loc, for_scope, scanned_scope="")
PyObject *New(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  // Every field is set here and the type has no tp_init slot, so a key's fields are fixed once it
  // is made; the members are read-only as well.
  static const char *kwlist[] = {"for_loc", "for_scope", "scanned_scope", nullptr};
  PyObject *for_loc = nullptr;
  PyObject *for_scope = nullptr;
  PyObject *scanned_scope = nullptr;
  // for_loc and for_scope accept any object, while scanned_scope, when given, must be a str
  // (format U).
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|U:CScopeInfoKey", const_cast<char **>(kwlist),
                                   &for_loc, &for_scope, &scanned_scope)) {
    return nullptr;
  }
  PyRef self = PyRef::steal(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  CScopeInfoKeyObject *key = self.as<CScopeInfoKeyObject>();
  key->for_loc = Py_NewRef(for_loc);
  key->for_scope = Py_NewRef(for_scope);
  // An omitted scanned_scope becomes a new empty string, and this is the only allocation after
  // tp_alloc that can fail; returning null lets the PyRef release the half-built object.
  key->scanned_scope = scanned_scope ? Py_NewRef(scanned_scope) : PyUnicode_FromString("");
  if (key->scanned_scope == nullptr) return nullptr;
  return self.release();
}

PyObject *RichCompare(PyObject *self, PyObject *other, int op) {
  // Only == and != between two keys are answered here; for anything else Python tries the
  // reflected operation, and for == and != it falls back to identity.
  if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, g_key_type)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  CScopeInfoKeyObject *a = AsKey(self);
  CScopeInfoKeyObject *b = AsKey(other);
  PyObject *const left[] = {a->for_loc, a->for_scope, a->scanned_scope};
  PyObject *const right[] = {b->for_loc, b->for_scope, b->scanned_scope};
  bool equal = true;
  // Fields are compared pairwise and the loop stops at the first unequal pair; an error from a
  // field's __eq__ returns null. For keys (1, 'm', '') and (1, 'n', '') it stops after the second
  // pair with equal false.
  for (int i = 0; i < 3 && equal; i++) {
    int r = PyObject_RichCompareBool(left[i], right[i], Py_EQ);
    if (r < 0) return nullptr;
    equal = r == 1;
  }
  // One boolean serves both operators: equal keys give True for == and False for !=, unequal keys
  // the reverse.
  return PyBool_FromLong(equal == (op == Py_EQ));
}

// Mixes the three field hashes the way a tuple of them would be mixed, without
// building the tuple.
Py_hash_t Hash(PyObject *self) {
  // Equal keys hash alike as long as each field's hash agrees with its own __eq__, since equality
  // and hashing read the same three fields in the same order.
  CScopeInfoKeyObject *key = AsKey(self);
  PyObject *const fields[] = {key->for_loc, key->for_scope, key->scanned_scope};
  Py_uhash_t acc = 0x27D4EB2F165667C5ULL;
  // Each field's hash is multiplied into the accumulator, which is then rotated left by 31 bits
  // and multiplied again; unsigned arithmetic makes every overflow wrap.
  for (PyObject *field : fields) {
    Py_hash_t h = PyObject_Hash(field);
    // A field that cannot be hashed, such as a list, makes the whole key unhashable, and the
    // field's exception propagates.
    if (h == -1) return -1;
    acc += static_cast<Py_uhash_t>(h) * 0xC2B2AE3D27D4EB4FULL;
    acc = (acc << 31) | (acc >> 33);
    acc *= 0x9E3779B185EBCA87ULL;
  }
  Py_hash_t result = static_cast<Py_hash_t>(acc);
  // tp_hash reserves -1 to signal an error, so a mixed value of exactly -1 is swapped for a fixed
  // non-negative value.
  return result == -1 ? 1546275796 : result;
}

PyObject *Repr(PyObject *self) {
  CScopeInfoKeyObject *key = AsKey(self);
  return PyUnicode_FromFormat("CScopeInfoKey(%R, %R, %R)", key->for_loc, key->for_scope,
                              key->scanned_scope);
}

PyMemberDef kMembers[] = {
    {"for_loc", T_OBJECT, offsetof(CScopeInfoKeyObject, for_loc), READONLY, nullptr},
    {"for_scope", T_OBJECT, offsetof(CScopeInfoKeyObject, for_scope), READONLY, nullptr},
    {"scanned_scope", T_OBJECT, offsetof(CScopeInfoKeyObject, scanned_scope), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char *>("Key of a scope-information record: location, scope, scan mark.")},
    {Py_tp_new, reinterpret_cast<void *>(New)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(Traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(Clear)},
    {Py_tp_richcompare, reinterpret_cast<void *>(RichCompare)},
    {Py_tp_hash, reinterpret_cast<void *>(Hash)},
    {Py_tp_repr, reinterpret_cast<void *>(Repr)},
    {Py_tp_members, kMembers},
    {0, nullptr},
};

// The flags lack Py_TPFLAGS_BASETYPE, so the class cannot be subclassed from Python.
PyType_Spec kSpec = {
    "roraruva.scopeinfo.CScopeInfoKey",
    sizeof(CScopeInfoKeyObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    kSlots,
};

}  // namespace

PyTypeObject *MakeScopeInfoKeyType() {
  // PyType_FromSpec returns a new reference to a new type object on each call, or null with an
  // exception set.
  return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kSpec));
}

}  // namespace siblings::scopeinfo

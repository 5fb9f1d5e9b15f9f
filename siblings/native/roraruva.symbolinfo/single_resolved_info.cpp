// CSingleResolvedInfo: one resolved symbol, (loc, kind, ibytes, scope).
// `ibytes` is the one entry the record was made from and `kind` its kind
// code; the accessors read the entry's payload.  Records compare and hash by
// value so that sets of them behave.
#include <Python.h>
#include <structmember.h>

#include <string_view>

#include "module_support.hpp"
#include "name_text.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"
#include "module.hpp"
#include "vocabulary.hpp"

namespace siblings::symbolinfo {
namespace {

using roraruva::PyRef;
using ct::CSingleResolvedInfoObject;

// Plain cast with no type check; it is only applied to objects reaching this type's own slots and
// methods, or, in RichCompare, after a type check.
CSingleResolvedInfoObject *AsInfo(PyObject *o) {
  return reinterpret_cast<CSingleResolvedInfoObject *>(o);
}

// Compares the stored kind code with one kind character from the vocabulary.
bool HasKind(CSingleResolvedInfoObject *self, char kind) { return self->kind == kind; }

// The entry's payload (after ":" and the kind), or false without bytes.
bool Payload(CSingleResolvedInfoObject *self, std::string_view *out) {
  // A record whose ibytes is None (the constructor's default) has no payload, so every accessor
  // below returns None for it.
  if (!PyBytes_Check(self->ibytes)) return false;
  // Views the bytes in place without copying. An entry shorter than kPrefixLen gives an empty
  // payload, and a longer one drops ":" and the kind, e.g. b":cFoo(x)" gives "Foo(x)".
  std::string_view entry(PyBytes_AS_STRING(self->ibytes),
                         static_cast<size_t>(PyBytes_GET_SIZE(self->ibytes)));
  *out = entry.size() >= kinds::kPrefixLen ? entry.substr(kinds::kPrefixLen) : std::string_view();
  // True even for an empty payload; only a missing bytes object gives false.
  return true;
}

// ---- kind tests ------------------------------------------------------------------

constexpr char kIsModule[] = "CSingleResolvedInfo.IsModule";
// Operation names handed to FaultPoint; they are namespace-scope arrays so that they can serve as
// template arguments.
constexpr char kIsLiteral[] = "CSingleResolvedInfo.IsLiteral";
constexpr char kIsInstance[] = "CSingleResolvedInfo.IsInstance";
constexpr char kIsTypeHint[] = "CSingleResolvedInfo.IsTypeHint";

// Kind and Operation are fixed at compile time, so each kMethods entry gets its own instance with
// its own fault-point name.
template <char Kind, const char *Operation>
PyObject *TestKind(PyObject *self, PyObject *) {
  // A negative FaultPoint result makes the method fail with NULL before the kind is read.
  if (FaultPoint(Operation) < 0) return nullptr;
  return PyBool_FromLong(HasKind(AsInfo(self), Kind));
}

PyObject *IsDef(PyObject *self, PyObject *) {
  if (FaultPoint("CSingleResolvedInfo.IsDef") < 0) return nullptr;
  // True for the function, method and unbound-method kinds, as IsDefKind lists them.
  return PyBool_FromLong(kinds::IsDefKind(static_cast<char>(AsInfo(self)->kind)));
}

// ---- payload accessors -------------------------------------------------------------

// The scope a class or definition record defines (its name inside the
// record's scope); the payload of a def-line record; None otherwise.
PyObject *GetDefinedScopeName(PyObject *o, PyObject *) {
  if (FaultPoint("CSingleResolvedInfo.GetDefinedScopeName") < 0) return nullptr;
  CSingleResolvedInfoObject *self = AsInfo(o);
  std::string_view payload;
  // Without bytes the result is None for every kind, even a class or definition.
  if (!Payload(self, &payload)) Py_RETURN_NONE;
  // A def-line record's payload is already a scope name, so it is returned whole and not joined
  // with the record's scope.
  if (HasKind(self, kinds::kDefLineScope)) return NewStr(payload);
  // Only class and definition kinds go on; any other kind (get, set, instance and so on) gives
  // None.
  if (!HasKind(self, kinds::kClass) && !kinds::IsDefKind(static_cast<char>(self->kind))) {
    Py_RETURN_NONE;
  }
  // The name ends at the first "("; find returns npos when there is none, and substr then keeps
  // the whole payload, so "f(a, b)" gives "f" and "C" gives "C".
  PyRef name = PyRef::steal(NewStr(payload.substr(0, payload.find('('))));
  if (!name) return nullptr;
  // The defined scope is the record's own scope joined with that name through JoinScopeNames.
  return JoinScopeNames(self->scope, name.get());
}

PyObject *GetClassNameOfInstance(PyObject *o, PyObject *) {
  if (FaultPoint("CSingleResolvedInfo.GetClassNameOfInstance") < 0) return nullptr;
  std::string_view payload;
  // Both the instance kind and bytes are required; the payload is returned as a str.
  if (!HasKind(AsInfo(o), kinds::kInstance) || !Payload(AsInfo(o), &payload)) Py_RETURN_NONE;
  return NewStr(payload);
}

PyObject *GetTypeHintBytes(PyObject *o, PyObject *) {
  if (FaultPoint("CSingleResolvedInfo.GetTypeHintBytes") < 0) return nullptr;
  std::string_view payload;
  if (!HasKind(AsInfo(o), kinds::kSetTypeHint) || !Payload(AsInfo(o), &payload)) Py_RETURN_NONE;
  // Unlike the other accessors, the hint stays bytes; the payload view is copied into a new bytes
  // object.
  return PyBytes_FromStringAndSize(payload.data(), static_cast<Py_ssize_t>(payload.size()));
}

// ---- slots -------------------------------------------------------------------------

PyObject *New(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  // loc and kind are required; ibytes defaults to None and scope to the module scope name.
  static const char *kwlist[] = {"loc", "kind", "ibytes", "scope", nullptr};
  PyObject *loc = nullptr;
  int kind = 0;
  PyObject *ibytes = Py_None;
  PyObject *scope = nullptr;
  // "i" accepts any Python int that fits a C int; the narrower range is checked next.
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "Oi|OO:CSingleResolvedInfo",
                                   const_cast<char **>(kwlist), &loc, &kind, &ibytes, &scope)) {
    return nullptr;
  }
  // kind must lie in the signed-char range, e.g. 300 raises OverflowError here instead of being
  // stored.
  if (kind < -128 || kind > 127) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
    return nullptr;
  }
  // Only bytes or None are accepted, so Payload sees either real bytes or None; loc and scope are
  // not type-checked.
  if (ibytes != Py_None && !PyBytes_Check(ibytes)) {
    PyErr_Format(PyExc_TypeError, "CSingleResolvedInfo ibytes must be bytes or None, not %.200s",
                 Py_TYPE(ibytes)->tp_name);
    return nullptr;
  }
  // PyRef owns the new object, so an early return releases it; release() hands the reference to
  // the caller.
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  CSingleResolvedInfoObject *self = obj.as<CSingleResolvedInfoObject>();
  self->loc = Py_NewRef(loc);
  self->kind = kind;
  self->ibytes = Py_NewRef(ibytes);
  // Each field holds its own strong reference. kModuleScopeName is made by AddVocabulary, which
  // the module runs before this type is published.
  self->scope = Py_NewRef(scope != nullptr ? scope : kModuleScopeName);
  return obj.release();
}

// Visits all three object fields for the cycle collector; kind is a plain value.
int Traverse(PyObject *o, visitproc visit, void *arg) {
  Py_VISIT(AsInfo(o)->loc);
  Py_VISIT(AsInfo(o)->ibytes);
  Py_VISIT(AsInfo(o)->scope);
  return 0;
}

// Breaks cycles by putting None, not NULL, in each field, so members and accessors never meet a
// NULL field after clearing.
int Clear(PyObject *o) {
  Py_XSETREF(AsInfo(o)->loc, Py_NewRef(Py_None));
  Py_XSETREF(AsInfo(o)->ibytes, Py_NewRef(Py_None));
  Py_XSETREF(AsInfo(o)->scope, Py_NewRef(Py_None));
  return 0;
}

void Dealloc(PyObject *o) {
  // Untracked first so the collector cannot visit the object while its fields are released.
  PyObject_GC_UnTrack(o);
  Py_CLEAR(AsInfo(o)->loc);
  Py_CLEAR(AsInfo(o)->ibytes);
  Py_CLEAR(AsInfo(o)->scope);
  // tp_free pairs with the tp_alloc used in New.
  Py_TYPE(o)->tp_free(o);
}

PyObject *RichCompare(PyObject *a, PyObject *b, int op) {
  // Only == and != are defined; ordering, or comparing with another type, gives NotImplemented so
  // Python can try the reflected operation.
  if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, &CSingleResolvedInfoType)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  CSingleResolvedInfoObject *x = AsInfo(a);
  CSingleResolvedInfoObject *y = AsInfo(b);
  // kind is compared first as a cheap integer; loc, ibytes and scope follow in that order,
  // stopping at the first difference.
  int equal = x->kind == y->kind;
  PyObject *pairs[][2] = {{x->loc, y->loc}, {x->ibytes, y->ibytes}, {x->scope, y->scope}};
  for (auto &pair : pairs) {
    if (!equal) break;
    // An error from a field's comparison returns NULL at once.
    equal = PyObject_RichCompareBool(pair[0], pair[1], Py_EQ);
    if (equal < 0) return nullptr;
  }
  // For != the result is negated, e.g. two records differing only in scope give False for == and
  // True for !=.
  return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

Py_hash_t Hash(PyObject *o) {
  CSingleResolvedInfoObject *self = AsInfo(o);
  // kind becomes an int so the hash covers the same four values that equality compares; equal
  // records then hash equally, as sets need.
  PyRef kind = PyRef::steal(PyLong_FromLong(self->kind));
  if (!kind) return -1;
  PyRef key = PyRef::steal(PyTuple_Pack(4, self->loc, kind.get(), self->ibytes, self->scope));
  // An unhashable loc or scope makes hashing fail with -1 and the error set.
  return key ? PyObject_Hash(key.get()) : -1;
}

PyObject *Repr(PyObject *o) {
  CSingleResolvedInfoObject *self = AsInfo(o);
  return PyUnicode_FromFormat("CSingleResolvedInfo(%R, %d, %R, %R)", self->loc, self->kind,
                              self->ibytes, self->scope);
}

// Each kind test is a TestKind instance; kinds without a test here can still be checked through
// the kind member.
PyMethodDef kMethods[] = {
    {"IsModule", TestKind<kinds::kModule, kIsModule>, METH_NOARGS, "A module record."},
    {"IsLiteral", TestKind<kinds::kTypedLiteral, kIsLiteral>, METH_NOARGS, "A typed-literal record."},
    {"IsInstance", TestKind<kinds::kInstance, kIsInstance>, METH_NOARGS, "An instance record."},
    {"IsTypeHint", TestKind<kinds::kSetTypeHint, kIsTypeHint>, METH_NOARGS, "A binding with a type hint."},
    {"IsDef", IsDef, METH_NOARGS, "A function, method or unbound-method record."},
    {"GetDefinedScopeName", GetDefinedScopeName, METH_NOARGS,
     "The scope a class, definition or def-line record defines; None for others."},
    {"GetClassNameOfInstance", GetClassNameOfInstance, METH_NOARGS,
     "The class scope name of an instance record; None for others."},
    {"GetTypeHintBytes", GetTypeHintBytes, METH_NOARGS,
     "The hint of a type-hinted binding, as bytes; None for others."},
    {nullptr, nullptr, 0, nullptr},
};

// All four fields are read-only from Python, so a record keeps its hash once it is in a set.
PyMemberDef kMembers[] = {
    {"loc", T_OBJECT, offsetof(CSingleResolvedInfoObject, loc), READONLY, nullptr},
    {"kind", T_INT, offsetof(CSingleResolvedInfoObject, kind), READONLY, nullptr},
    {"ibytes", T_OBJECT, offsetof(CSingleResolvedInfoObject, ibytes), READONLY, nullptr},
    {"scope", T_OBJECT, offsetof(CSingleResolvedInfoObject, scope), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

// The GC flag goes with Traverse and Clear because loc and scope may hold any object, including
// one that refers back to the record.
PyTypeObject CSingleResolvedInfoType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.symbolinfo.CSingleResolvedInfo",
    .tp_basicsize = sizeof(CSingleResolvedInfoObject),
    .tp_dealloc = Dealloc,
    .tp_repr = Repr,
    .tp_hash = Hash,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "CSingleResolvedInfo(loc, kind, ibytes=None, scope=\"\")\n--\n\n"
              "One resolved symbol: where, its kind code, its entry and the scope it was found in.",
    .tp_traverse = Traverse,
    .tp_clear = Clear,
    .tp_richcompare = RichCompare,
    .tp_methods = kMethods,
    .tp_members = kMembers,
    .tp_new = New,
};

// Publishes the static type on the module through AddStaticType.
int AddSingleResolvedInfo(PyObject *module) {
  return AddStaticType(module, &CSingleResolvedInfoType);
}

}  // namespace siblings::symbolinfo

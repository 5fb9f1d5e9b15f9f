// One description per field.
//
// Each class lists its fields once, in declaration order (the list sits in
// the class's *_fields.hpp): for each, its name and place in the object (the
// C++ type comes from the member itself) and either what a store accepts
// (an object field: the interpreter type and how it is checked) or its value
// at creation (a boolean field).  Everything else is derived from the list:
//
// * creation: object fields None, boolean fields their initial value;
// * the collector's traverse and clear, and destruction, over the object
//   fields;
// * the class's read-only attributes: every field of its own list is one,
//   read as the stored object itself (None when unset) or a boolean as
//   True / False (the CDestroyable fields, described in destroyable.hpp, are
//   the base class's to publish);
// * typed stores, for the constructors and for state restore: a value of
//   the wrong type is refused before the field changes, a boolean field
//   takes the truth value of what is stored;
// * the state tuple: the fields of the base part and the class's own,
//   ordered by ascending name (persistence.cpp).
//
// A compile-time check (CoversLayout) proves that a list names every field
// of its struct, so that no field can miss the collector or the state.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

#include "frame/bound_contract.hpp"
#include "roraruva/contract/pyref.hpp"
#include "runtime/errors.hpp"

namespace roraruva::completionsbuilder {

// What a store into an object field accepts; None is always accepted.
struct StoreRule {
  enum Check : unsigned char { kAnyObject, kExactly, kInstanceOf };
  Check check;
  PyTypeObject *exact_type = nullptr;                     // kExactly: dict, list, set
  const char *type_word = nullptr;                        // kExactly: "dict", "list", "set"
  PyTypeObject *BoundContract::*bound_class = nullptr;    // kInstanceOf: a sibling class
  PyTypeObject *own_class = nullptr;                      // kInstanceOf: one of this module's
};

// Any object.
constexpr StoreRule AnyObject() { return {StoreRule::kAnyObject}; }
// Exactly a dict / list / set, no subclass ("Expected dict, got list").
constexpr StoreRule ExactDict() { return {StoreRule::kExactly, &PyDict_Type, "dict"}; }
constexpr StoreRule ExactList() { return {StoreRule::kExactly, &PyList_Type, "list"}; }
constexpr StoreRule ExactSet() { return {StoreRule::kExactly, &PySet_Type, "set"}; }
// An instance of a class bound from a sibling, or of one of the module's own
// classes, subclasses included ("Cannot convert int to ...").
constexpr StoreRule InstanceOf(PyTypeObject *BoundContract::*sibling_class) {
  return {StoreRule::kInstanceOf, nullptr, nullptr, sibling_class};
}
constexpr StoreRule InstanceOf(PyTypeObject *own_class) {
  return {StoreRule::kInstanceOf, nullptr, nullptr, nullptr, own_class};
}

// A member of an object struct: its name, its offset and, as the template
// argument, its C++ type.  Made by RORARUVA_MEMBER(Struct, member).
template <class Type>
struct Member {
  const char *name;
  Py_ssize_t offset;
};
#define RORARUVA_MEMBER(Struct, member)                          \
  ::roraruva::completionsbuilder::Member<decltype(Struct::member)> { \
    #member, static_cast<Py_ssize_t>(offsetof(Struct, member))   \
  }

struct Field {
  enum Kind : unsigned char { kObject, kFlag };
  const char *name;  // attribute name and state name
  Kind kind;         // kObject: PyObject *; kFlag: an int used as a boolean
  Py_ssize_t offset;
  StoreRule rule;    // kObject: what a store accepts
  bool initial;      // kFlag: the value at creation (object fields start as None)

  // The field in an object of the list's class (or a subclass).  The one
  // place a field is found by its offset, as the interpreter's own member
  // descriptors find theirs.
  PyObject *&ObjectIn(PyObject *self) const noexcept { return At<PyObject *>(self); }
  int &FlagIn(PyObject *self) const noexcept { return At<int>(self); }
  constexpr Py_ssize_t Size() const { return kind == kObject ? sizeof(PyObject *) : sizeof(int); }

 private:
  template <class T>
  T &At(PyObject *self) const noexcept {
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(self) + offset);
  }
};

// An object field and what a store into it accepts.
constexpr Field ObjectField(Member<PyObject *> member, StoreRule rule) {
  return {member.name, Field::kObject, member.offset, rule, false};
}
// A boolean field and its value at creation.
constexpr Field FlagField(Member<int> member, bool initial) {
  return {member.name, Field::kFlag, member.offset, AnyObject(), initial};
}

// A class's list of fields, in declaration order.  `list["name"]` finds a
// field at compile time (a name not in the list does not compile).
template <std::size_t N>
struct FieldList {
  Field fields[N];

  consteval const Field &operator[](std::string_view name) const {
    for (const Field &f : fields) {
      if (name == f.name) return f;
    }
    throw "no field of that name";
  }
  constexpr const Field *begin() const { return fields; }
  constexpr const Field *end() const { return fields + N; }
  static constexpr std::size_t size() { return N; }
};

// True when the fields of `list`, laid out from offset `first` in order of
// their offsets with the platform's alignment, fill the struct exactly up to
// `struct_size`: no member of the struct is left out of the list.
template <std::size_t N>
consteval bool CoversLayout(const FieldList<N> &list, Py_ssize_t first, Py_ssize_t struct_size) {
  std::array<const Field *, N> by_offset{};
  for (std::size_t i = 0; i < N; ++i) by_offset[i] = &list.fields[i];
  std::sort(by_offset.begin(), by_offset.end(),
            [](const Field *a, const Field *b) { return a->offset < b->offset; });
  auto align = [](Py_ssize_t at, Py_ssize_t to) { return (at + to - 1) / to * to; };
  Py_ssize_t at = first;
  for (const Field *f : by_offset) {
    if (f->offset != align(at, f->Size())) return false;
    at = f->offset + f->Size();
  }
  return align(at, alignof(PyObject *)) == struct_size;
}

// ---- what is derived ------------------------------------------------------------

// Creation: object fields a new reference to None, flags their initial value.
template <std::size_t N>
void InitFields(PyObject *self, const FieldList<N> &list) {
  for (const Field &f : list) {
    if (f.kind == Field::kObject) {
      f.ObjectIn(self) = Py_NewRef(Py_None);
    } else {
      f.FlagIn(self) = f.initial;
    }
  }
}

template <std::size_t N>
int VisitFields(PyObject *self, const FieldList<N> &list, visitproc visit, void *arg) {
  for (const Field &f : list) {
    if (f.kind == Field::kObject) Py_VISIT(f.ObjectIn(self));
  }
  return 0;
}

// Cycle clearing: every object field back to None, so no reader meets a null.
template <std::size_t N>
void ResetFieldsToNone(PyObject *self, const FieldList<N> &list) {
  for (const Field &f : list) {
    if (f.kind == Field::kObject) SetField(f.ObjectIn(self), Py_None);
  }
}

// Destruction: every object field released.
template <std::size_t N>
void ReleaseFields(PyObject *self, const FieldList<N> &list) {
  for (const Field &f : list) {
    if (f.kind == Field::kObject) Py_CLEAR(f.ObjectIn(self));
  }
}

// The value of a field as the interpreter reads it: the stored object (None
// when unset) or a boolean as True / False.  New reference.
inline PyObject *ReadField(PyObject *self, const Field &f) {
  if (f.kind == Field::kFlag) return PyBool_FromLong(f.FlagIn(self) != 0);
  PyObject *value = f.ObjectIn(self);
  return Py_NewRef(value != nullptr ? value : Py_None);
}

// A typed store: the value is checked first and the field is left untouched
// when the check fails, so a failed store never loses the old value.  0, or
// -1 with the exception set (TypeError, or the truth test's error).
inline int StoreField(PyObject *self, const Field &f, PyObject *value) {
  if (f.kind == Field::kFlag) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    f.FlagIn(self) = truth;
    return 0;
  }
  switch (f.rule.check) {
    case StoreRule::kAnyObject:
      break;
    case StoreRule::kExactly:
      if (ExpectExact(value, f.rule.exact_type, f.rule.type_word) < 0) return -1;
      break;
    case StoreRule::kInstanceOf: {
      PyTypeObject *type =
          f.rule.own_class != nullptr ? f.rule.own_class : contract.*f.rule.bound_class;
      if (ExpectInstance(value, type) < 0) return -1;
      break;
    }
  }
  SetField(f.ObjectIn(self), value);
  return 0;
}

// Typed stores into several fields, in order, up to the first refused value
// (the fields after it keep their values).  0, or -1 with the exception set.
struct FieldValue {
  const Field &field;
  PyObject *value;
};
inline int StoreFields(PyObject *self, std::initializer_list<FieldValue> stores) {
  for (const FieldValue &store : stores) {
    if (StoreField(self, store.field, store.value) < 0) return -1;
  }
  return 0;
}

// The getter of a read-only attribute; `closure` is the field's entry.
inline PyObject *GetFieldAttribute(PyObject *self, void *closure) {
  return ReadField(self, *static_cast<const Field *>(closure));
}

// A class's table of read-only attributes: one per field, ended by a zeroed
// entry.
template <const auto &List>
struct FieldAttributes {
  static inline auto table = [] {
    std::array<PyGetSetDef, List.size() + 1> defs{};
    for (std::size_t i = 0; i < List.size(); ++i) {
      const Field &f = List.fields[i];
      defs[i] = {f.name, GetFieldAttribute, nullptr, nullptr,
                 const_cast<void *>(static_cast<const void *>(&f))};
    }
    return defs;
  }();
};

// The fields of a state tuple, in ascending name order: those of the base
// part (for a class that has one) and the class's own.
template <std::size_t N>
consteval std::array<const Field *, N> ByName(std::array<const Field *, N> fields) {
  std::sort(fields.begin(), fields.end(), [](const Field *a, const Field *b) {
    return std::string_view(a->name) < std::string_view(b->name);
  });
  return fields;
}
template <std::size_t N>
consteval std::array<const Field *, N> StateOrder(const FieldList<N> &own) {
  std::array<const Field *, N> fields{};
  for (std::size_t i = 0; i < N; ++i) fields[i] = &own.fields[i];
  return ByName(fields);
}
template <std::size_t B, std::size_t N>
consteval std::array<const Field *, B + N> StateOrder(const FieldList<B> &base,
                                                      const FieldList<N> &own) {
  std::array<const Field *, B + N> fields{};
  for (std::size_t i = 0; i < B; ++i) fields[i] = &base.fields[i];
  for (std::size_t i = 0; i < N; ++i) fields[B + i] = &own.fields[i];
  return ByName(fields);
}

}  // namespace roraruva::completionsbuilder

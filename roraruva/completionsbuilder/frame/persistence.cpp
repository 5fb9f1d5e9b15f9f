// Saving and restoring object state (pickle and copy support).
//
// Each class's state is one StateLayout: its fields in state-tuple order,
// derived from the class's field list and, for the two derived classes, the
// CDestroyable fields in front (ascending field name, so the CDestroyable
// fields come first), and the class's layout checksums.  __reduce__,
// __setstate__ and the module-level restore functions are written once over
// that layout; a restored field goes through the same typed store as a
// constructor's, so it passes exactly the same type checks.
#include <Python.h>

#include <cstdio>
#include <span>
#include <utility>

#include "builder/completions_builder_fields.hpp"
#include "frame/args.hpp"
#include "frame/classes.hpp"
#include "frame/destroyable.hpp"
#include "frame/fields.hpp"
#include "frame/method_tables.hpp"
#include "frame/module_globals.hpp"
#include "isdefined/is_defined_support_fields.hpp"
#include "isdefined/name_finder_fields.hpp"
#include "roraruva/contract/pyref.hpp"
#include "runtime/calls.hpp"
#include "runtime/errors.hpp"
#include "runtime/interned.hpp"

namespace roraruva::completionsbuilder {
namespace {

struct StateLayout {
  PyTypeObject *type;
  std::span<const Field *const> fields;  // in state-tuple order
  long checksums[3];                      // the first one is written; all three are accepted
  const char *restore_name;               // module-level restore function
};

constexpr auto kIsDefinedSupportState = StateOrder(kIsDefinedSupportFields);
constexpr auto kCompletionsBuilderState =
    StateOrder(kDestroyableFields, kCompletionsBuilderFields);
constexpr auto kNameFinderState = StateOrder(kDestroyableFields, kNameFinderFields);

const StateLayout kIsDefinedSupportLayout{
    &CIsDefinedSupportType,
    kIsDefinedSupportState,
    {0x46c08c0, 0xa00f1f, 0xe0c114a},
    "__pyx_unpickle__CIsDefinedSupport",
};

const StateLayout kCompletionsBuilderLayout{
    &CCompletionsBuilderType,
    kCompletionsBuilderState,
    {0x178f39c, 0xce96e27, 0x4f088f5},
    "__pyx_unpickle_CCompletionsBuilder",
};

const StateLayout kNameFinderLayout{
    &CSingleScopeNameFinderType,
    kNameFinderState,
    {0x11206bf, 0x994da59, 0x94eebc3},
    "__pyx_unpickle_CSingleScopeNameFinder",
};

// The object's `__dict__` attribute, or an empty PyRef (no error) when it has
// none or it is None.  Errors other than AttributeError propagate: `*error`
// is set then.
PyRef InstanceDict(PyObject *self, bool *error) {
  *error = false;
  PyRef dict = PyRef::steal(GetAttr(self, RORARUVA_NAME("__dict__")));
  if (!dict) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      *error = true;
      return {};
    }
    PyErr_Clear();
  }
  if (dict.IsNone()) dict.reset();
  return dict;
}

// (restore function, (type, checksum, None), state) when the state must go
// through __setstate__, (restore function, (type, checksum, state)) when every
// object field is None and there is no instance dictionary.  The fields are
// read before `__dict__`: a redefined `__dict__` may run code that changes them.
PyObject *Reduce(PyObject *self, const StateLayout &layout, PyObject *restore_name) {
  const auto count = static_cast<Py_ssize_t>(layout.fields.size());
  PyRef state = PyRef::steal(PyTuple_New(count));
  if (!state) return nullptr;
  bool needs_set_state = false;
  for (Py_ssize_t i = 0; i < count; ++i) {
    const Field &field = *layout.fields[static_cast<size_t>(i)];
    PyObject *value = ReadField(self, field);
    if (value == nullptr) return nullptr;
    if (field.kind == Field::kObject && value != Py_None) needs_set_state = true;
    PyTuple_SET_ITEM(state.get(), i, value);
  }

  bool error;
  PyRef instance_dict = InstanceDict(self, &error);
  if (error) return nullptr;
  if (instance_dict) {
    // The fields, then the dictionary as one extra last item.
    PyRef with_dict = PyRef::steal(PyTuple_New(count + 1));
    if (!with_dict) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyTuple_SET_ITEM(with_dict.get(), i, Py_NewRef(PyTuple_GET_ITEM(state.get(), i)));
    }
    PyTuple_SET_ITEM(with_dict.get(), count, instance_dict.release());
    state = std::move(with_dict);
    needs_set_state = true;
  }

  PyRef restore = ModuleGlobal(restore_name);
  if (!restore) return nullptr;
  PyRef checksum = PyRef::steal(PyLong_FromLong(layout.checksums[0]));
  if (!checksum) return nullptr;
  PyObject *type = AsObject(Py_TYPE(self));
  if (needs_set_state) {
    return Py_BuildValue("(O(OOO)O)", restore.get(), type, checksum.get(), Py_None, state.get());
  }
  return Py_BuildValue("(O(OOO))", restore.get(), type, checksum.get(), state.get());
}

// Stores the items of `state` (exactly a tuple) into the fields, in order,
// then merges the item after the fields into the instance dictionary.  A
// failure leaves the fields stored before it assigned.
int AssignFields(PyObject *self, const StateLayout &layout, PyObject *state) {
  const Py_ssize_t size = PyTuple_GET_SIZE(state);
  const auto count = static_cast<Py_ssize_t>(layout.fields.size());
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (i >= size) {
      PyErr_SetString(PyExc_IndexError, "tuple index out of range");
      return -1;
    }
    // The caller's reference to the tuple keeps the item alive.
    if (StoreField(self, *layout.fields[static_cast<size_t>(i)], PyTuple_GET_ITEM(state, i)) < 0) {
      return -1;
    }
  }
  if (size <= count) return 0;

  // `obj.__dict__.update(item)` when the object has a `__dict__` attribute:
  // the dictionary's own update, which takes a mapping or key/value pairs.
  PyRef target = PyRef::steal(GetAttr(self, RORARUVA_NAME("__dict__")));
  if (!target) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    return 0;  // no instance dictionary: the extra item is ignored
  }
  PyRef merged =
      PyRef::steal(CallMethod(target.get(), RORARUVA_NAME("update"), PyTuple_GET_ITEM(state, count)));
  return merged ? 0 : -1;
}

PyObject *SetState(PyObject *self, PyObject *state, const StateLayout &layout) {
  if (state == Py_None) {
    RaiseNoneNotSubscriptable();
    return nullptr;
  }
  if (ExpectTuple(state) < 0 || AssignFields(self, layout, state) < 0) return nullptr;
  Py_RETURN_NONE;
}

// The layout's field names in state order, joined by ", ".  New reference,
// or null with the exception set.
PyObject *JoinedFieldNames(const StateLayout &layout) {
  const PyRef names = PyRef::steal(PyList_New(0));
  if (!names) return nullptr;
  for (const Field *field : layout.fields) {
    const PyRef name = PyRef::steal(PyUnicode_FromString(field->name));
    if (!name || PyList_Append(names.get(), name.get()) < 0) return nullptr;
  }
  const PyRef separator = PyRef::steal(PyUnicode_FromString(", "));
  return separator ? PyUnicode_Join(separator.get(), names.get()) : nullptr;
}

// pickle.PickleError "Incompatible checksums (0x<given> vs (<the three
// accepted checksums>) = (<the fields in state order>))"; the given checksum
// is printed the way "%x" formats a signed integer, the accepted ones in seven
// hex digits.
void RaiseIncompatibleChecksum(const StateLayout &layout, long checksum) {
  PyRef pickle = PyRef::steal(PyImport_ImportModule("pickle"));
  if (!pickle) return;
  PyRef pickle_error = PyRef::steal(GetAttr(pickle.get(), RORARUVA_NAME("PickleError")));
  if (!pickle_error) return;
  const unsigned long magnitude =
      checksum < 0 ? 0UL - static_cast<unsigned long>(checksum) : static_cast<unsigned long>(checksum);
  char digits[2 + 2 * sizeof(unsigned long)];
  std::snprintf(digits, sizeof digits, "%s%lx", checksum < 0 ? "-" : "", magnitude);
  char accepted[3 * (2 + 2 * sizeof(unsigned long)) + 8];
  std::snprintf(accepted, sizeof accepted, "0x%07lx, 0x%07lx, 0x%07lx",
                static_cast<unsigned long>(layout.checksums[0]),
                static_cast<unsigned long>(layout.checksums[1]),
                static_cast<unsigned long>(layout.checksums[2]));
  const PyRef field_names = PyRef::steal(JoinedFieldNames(layout));
  if (!field_names) return;
  PyRef message = PyRef::steal(PyUnicode_FromFormat("Incompatible checksums (0x%s vs (%s) = (%U))",
                                                    digits, accepted, field_names.get()));
  if (!message) return;
  PyErr_SetObject(pickle_error.get(), message.get());
}

// A bare object of `requested` (the layout's class or a subclass of it) made
// by the class's own creation step, so no constructor runs.  Anything else is
// refused as the class's `__new__` would refuse it: storing this class's
// fields into another layout would corrupt memory.
PyRef NewBareObject(PyTypeObject *cls, PyObject *requested) {
  if (!PyType_Check(requested)) {
    PyErr_Format(PyExc_TypeError, "%s.__new__(X): X is not a type object (%s)", cls->tp_name,
                 Py_TYPE(requested)->tp_name);
    return {};
  }
  auto *subtype = AsLayout<PyTypeObject>(requested);
  if (!PyType_IsSubtype(subtype, cls)) {
    PyErr_Format(PyExc_TypeError, "%s.__new__(%s): %s is not a subtype of %s", cls->tp_name,
                 subtype->tp_name, subtype->tp_name, cls->tp_name);
    return {};
  }
  if (cls->tp_new == nullptr) {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", cls->tp_name);
    return {};
  }
  PyRef no_args = PyRef::steal(PyTuple_New(0));
  if (!no_args) return {};
  return PyRef::steal(cls->tp_new(subtype, no_args.get(), nullptr));
}

PyObject *Restore(const StateLayout &layout, PyObject *const *args, Py_ssize_t nargs,
                  PyObject *kwnames) {
  const Signature signature{layout.restore_name, {"__pyx_type", "__pyx_checksum", "__pyx_state"}, 3};
  PyObject *given[3];  // borrowed
  if (ParseArgs(signature, args, nargs, kwnames, given) < 0) return nullptr;

  const long checksum = PyLong_AsLong(given[1]);
  if (checksum == -1 && PyErr_Occurred()) return nullptr;
  bool accepted = false;
  for (long known : layout.checksums) accepted = accepted || checksum == known;
  if (!accepted) {
    RaiseIncompatibleChecksum(layout, checksum);
    return nullptr;
  }

  PyRef result = NewBareObject(layout.type, given[0]);
  if (!result) return nullptr;
  PyObject *state = given[2];
  if (state != Py_None) {
    if (ExpectTuple(state) < 0 || AssignFields(result.get(), layout, state) < 0) return nullptr;
  }
  return result.release();
}

// ---- the interpreter-facing entry points, one set per class ---------------

// The restore function's name, interned once and kept for the process; null
// with the error set if making it failed (it is retried on the next call).
template <const StateLayout &Layout>
PyObject *RestoreName() {
  static PyObject *interned = nullptr;
  if (interned == nullptr) interned = PyUnicode_InternFromString(Layout.restore_name);
  return interned;
}

// The state methods take their arguments through the module's one parser,
// so argument errors read like those of every other method.
template <const StateLayout &Layout>
PyObject *ReduceMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kwnames) {
  static const Signature signature{"__reduce__", {}, 0};
  if (ParseArgs(signature, args, nargs, kwnames, nullptr) < 0) return nullptr;
  PyObject *restore_name = RestoreName<Layout>();
  if (restore_name == nullptr) return nullptr;
  return Reduce(self, Layout, restore_name);
}

template <const StateLayout &Layout>
PyObject *SetStateMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const Signature signature{"__setstate__", {"state"}, 1};
  PyObject *state;  // borrowed
  if (ParseArgs(signature, args, nargs, kwnames, &state) < 0) return nullptr;
  return SetState(self, state, Layout);
}

template <const StateLayout &Layout>
PyObject *RestoreFunction(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kwnames) {
  return Restore(Layout, args, nargs, kwnames);
}

}  // namespace

PyMethodDef kIsDefinedSupportStateMethods[] = {
    {"__reduce__", AsCFunction(ReduceMethod<kIsDefinedSupportLayout>), kFastCall, nullptr},
    {"__setstate__", AsCFunction(SetStateMethod<kIsDefinedSupportLayout>), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef kCompletionsBuilderStateMethods[] = {
    {"__reduce__", AsCFunction(ReduceMethod<kCompletionsBuilderLayout>), kFastCall, nullptr},
    {"__setstate__", AsCFunction(SetStateMethod<kCompletionsBuilderLayout>), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef kNameFinderStateMethods[] = {
    {"__reduce__", AsCFunction(ReduceMethod<kNameFinderLayout>), kFastCall, nullptr},
    {"__setstate__", AsCFunction(SetStateMethod<kNameFinderLayout>), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef kRestoreFunctions[] = {
    {"__pyx_unpickle__CIsDefinedSupport", AsCFunction(RestoreFunction<kIsDefinedSupportLayout>),
     kFastCall, nullptr},
    {"__pyx_unpickle_CCompletionsBuilder", AsCFunction(RestoreFunction<kCompletionsBuilderLayout>),
     kFastCall, nullptr},
    {"__pyx_unpickle_CSingleScopeNameFinder", AsCFunction(RestoreFunction<kNameFinderLayout>),
     kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace roraruva::completionsbuilder

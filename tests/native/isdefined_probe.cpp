// _isdefinedprobe: reaches the direct operations of _CIsDefinedSupport,
// CSingleScopeNameFinder and CCompletionsBuilder the way another engine
// module does (the tables published as `__pyx_vtable__` capsules or reached
// through the object's table pointer, plain records on the stack), and
// exposes them to the tests.  It also walks info bytes with the bare
// info-bytes iterator, the baseline of the name finder's benchmark.
//
// Options and loop data cross the boundary as dicts of flag name -> truth;
// absent flags are false.
#include <Python.h>

#include <cstddef>
#include <cstring>

#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/completionsbuilder.hpp"
#include "roraruva/contract/inferenceiterators.hpp"
#include "roraruva/contract/pyref.hpp"

namespace {

namespace ct = roraruva::contract;
using roraruva::PyRef;

using roraruva::AsLayout;
using roraruva::Ops;

// The imported types, the support class's operation table and the info-bytes iterator constructor;
// Exec fills them once and every exposed function reads them.
struct Bound {
  // The three types are used only to check arguments before they are cast.
  PyTypeObject *support_type;
  PyTypeObject *finder_type;
  PyTypeObject *builder_type;
  // Taken from the type through GetVTable; finder and builder calls read their table from each
  // object instead.
  ct::CIsDefinedSupportVTable *support_ops;
  // Constructor imported from roraruva.inferenceiterators by ImportFunction.
  ct::InfoBytesIter_capi::type InfoBytesIter;
};
// File-scope state, since the module definition keeps none (m_size 0); every module object shares
// it.
Bound bound{};

// ---- flag records <-> dicts -------------------------------------------------

struct FlagField {
  // The flag's key in the dict.
  const char *name;
  // Byte offset of the int flag inside its record, from offsetof.
  std::size_t offset;
};

// The option names a dict may carry; any other key raises KeyError.
constexpr FlagField kOptionFields[] = {
    {"include_used", offsetof(ct::tIsDefinedOptions, include_used)},
    {"local_only", offsetof(ct::tIsDefinedOptions, local_only)},
    {"pyi_only", offsetof(ct::tIsDefinedOptions, pyi_only)},
    {"include_names", offsetof(ct::tIsDefinedOptions, include_names)},
    {"include_type_params", offsetof(ct::tIsDefinedOptions, include_type_params)},
};

// The loop-data names; process_current_match reads them in and writes all eight back out.
constexpr FlagField kLoopDataFields[] = {
    {"set_seen", offsetof(ct::tIsDefinedLoopData, set_seen)},
    {"set_seen_in_pyi", offsetof(ct::tIsDefinedLoopData, set_seen_in_pyi)},
    {"nonlocal_seen", offsetof(ct::tIsDefinedLoopData, nonlocal_seen)},
    {"import_seen", offsetof(ct::tIsDefinedLoopData, import_seen)},
    {"import_as_seen", offsetof(ct::tIsDefinedLoopData, import_as_seen)},
    {"last_was_set_in_pyi", offsetof(ct::tIsDefinedLoopData, last_was_set_in_pyi)},
    {"pyi_file_only", offsetof(ct::tIsDefinedLoopData, pyi_file_only)},
    {"arg_seen", offsetof(ct::tIsDefinedLoopData, arg_seen)},
};

template <std::size_t N>
int ReadFlags(PyObject *dict, const FlagField (&fields)[N], void *record) {
  if (!PyDict_Check(dict)) {
    PyErr_SetString(PyExc_TypeError, "flags must be a dict");
    return -1;
  }
  // Zeroes N ints from the record's start so any flag absent from the dict reads false, e.g. {}
  // leaves every flag 0.
  std::memset(record, 0, sizeof(int) * N);
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  // Each key is matched by a linear scan over the field names.
  while (PyDict_Next(dict, &pos, &key, &value)) {
    const FlagField *field = nullptr;
    for (const FlagField &f : fields) {
      // Keys that are not str never match and so fail as unknown.
      if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, f.name) == 0) field = &f;
    }
    // The record may already be partly filled when an unknown key stops the read.
    if (field == nullptr) {
      PyErr_Format(PyExc_KeyError, "unknown flag %R", key);
      return -1;
    }
    // Stores 0 or 1 by Python truth, e.g. "yes" gives 1 and 0 gives 0; an error from the value's
    // truth test propagates.
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    *reinterpret_cast<int *>(static_cast<char *>(record) + field->offset) = truth;
  }
  return 0;
}

// Writes every field, set or not, as a Python int, e.g. loop data with only set_seen set gives
// set_seen 1 and the other seven 0.
template <std::size_t N>
PyObject *FlagsToDict(const FlagField (&fields)[N], const void *record) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const FlagField &f : fields) {
    const int value = *reinterpret_cast<const int *>(static_cast<const char *>(record) + f.offset);
    PyRef item = PyRef::steal(PyLong_FromLong(value));
    // On failure the partly built dict is released by PyRef.
    if (!item || PyDict_SetItemString(dict.get(), f.name, item.get()) < 0) return nullptr;
  }
  return dict.release();
}

// ---- argument checks -----------------------------------------------------------

ct::CIsDefinedSupportObject *AsSupport(PyObject *o) {
  // Subclasses pass the check; the error names the actual type.
  if (!PyObject_TypeCheck(o, bound.support_type)) {
    PyErr_Format(PyExc_TypeError, "expected _CIsDefinedSupport, got %.200s", Py_TYPE(o)->tp_name);
    return nullptr;
  }
  return AsLayout<ct::CIsDefinedSupportObject>(o);
}

ct::CSingleScopeNameFinderObject *AsFinder(PyObject *o) {
  if (!PyObject_TypeCheck(o, bound.finder_type)) {
    PyErr_Format(PyExc_TypeError, "expected CSingleScopeNameFinder, got %.200s",
                 Py_TYPE(o)->tp_name);
    return nullptr;
  }
  return AsLayout<ct::CSingleScopeNameFinderObject>(o);
}

ct::CCompletionsBuilderObject *AsBuilder(PyObject *o) {
  if (!PyObject_TypeCheck(o, bound.builder_type)) {
    PyErr_Format(PyExc_TypeError, "expected CCompletionsBuilder, got %.200s",
                 Py_TYPE(o)->tp_name);
    return nullptr;
  }
  return AsLayout<ct::CCompletionsBuilderObject>(o);
}

// ---- _CIsDefinedSupport -------------------------------------------------------------

// filter_index(support, options, for_completions) -> int
PyObject *filter_index(PyObject *, PyObject *args) {
  PyObject *support_obj, *options_obj;
  int for_completions;
  // "p" turns for_completions into 0 or 1 by truth.
  if (!PyArg_ParseTuple(args, "OOp", &support_obj, &options_obj, &for_completions)) return nullptr;
  ct::CIsDefinedSupportObject *support = AsSupport(support_obj);
  ct::tIsDefinedOptions options;
  if (support == nullptr || ReadFlags(options_obj, kOptionFields, &options) < 0) return nullptr;
  // Called through the table taken from the type in Exec.
  const int index = bound.support_ops->_GetInfoFilterIndex(support, &options, for_completions);
  // -2 means failure only while an error is pending; otherwise it is returned as an ordinary
  // index.
  if (index == -2 && PyErr_Occurred()) return nullptr;
  return PyLong_FromLong(index);
}

// get_info_filter(support, options, for_completions) / build_info_filter(...)
template <bool kBuild>
PyObject *info_filter(PyObject *, PyObject *args) {
  PyObject *support_obj, *options_obj, *for_completions;
  // Here for_completions is passed on as an object, not converted to a truth value.
  if (!PyArg_ParseTuple(args, "OOO", &support_obj, &options_obj, &for_completions)) return nullptr;
  ct::CIsDefinedSupportObject *support = AsSupport(support_obj);
  ct::tIsDefinedOptions options;
  if (support == nullptr || ReadFlags(options_obj, kOptionFields, &options) < 0) return nullptr;
  // kBuild picks the table entry at compile time; both entries take the same arguments.
  auto op = kBuild ? bound.support_ops->_BuildInfoFilter : bound.support_ops->_GetInfoFilter;
  return op(support, &options, for_completions);
}

// is_defined_in_bytes(support, fully_scoped, ibytes, info, options, ctx)
PyObject *is_defined_in_bytes(PyObject *, PyObject *args) {
  PyObject *support_obj, *fully_scoped, *ibytes, *info, *options_obj, *ctx;
  if (!PyArg_ParseTuple(args, "OOOOOO", &support_obj, &fully_scoped, &ibytes, &info, &options_obj,
                        &ctx)) {
    return nullptr;
  }
  ct::CIsDefinedSupportObject *support = AsSupport(support_obj);
  ct::tIsDefinedOptions options;
  if (support == nullptr || ReadFlags(options_obj, kOptionFields, &options) < 0) return nullptr;
  // Only support is type-checked; info must be a scope-info object, since it is read with that
  // layout.
  return bound.support_ops->_IsDefinedInBytes(
      support, fully_scoped, ibytes, AsLayout<ct::CScopeInfoObject>(info), &options, ctx);
}

// process_current_match(support, info_iter, for_loc, loop_data) -> (result, loop_data)
PyObject *process_current_match(PyObject *, PyObject *args) {
  PyObject *support_obj, *info_iter, *for_loc, *loop_obj;
  if (!PyArg_ParseTuple(args, "OOOO", &support_obj, &info_iter, &for_loc, &loop_obj)) {
    return nullptr;
  }
  ct::CIsDefinedSupportObject *support = AsSupport(support_obj);
  ct::tIsDefinedLoopData loop_data;
  // Loop data starts from the dict, with absent flags false, and the operation updates it in
  // place.
  if (support == nullptr || ReadFlags(loop_obj, kLoopDataFields, &loop_data) < 0) return nullptr;
  PyRef result = PyRef::steal(bound.support_ops->_IsDefinedProcessCurrentMatch(
      support, AsLayout<ct::CInfoBytesIterObject>(info_iter), for_loc, &loop_data));
  if (!result) return nullptr;
  PyRef loop_dict = PyRef::steal(FlagsToDict(kLoopDataFields, &loop_data));
  if (!loop_dict) return nullptr;
  // Returns the result with the updated loop data, e.g. passing {"set_seen": True} returns the
  // result and a dict of all eight flags after the match.
  return PyTuple_Pack(2, result.get(), loop_dict.get());
}

// from_complete_loop_data(support, name, key, other_loc, loop_data)
PyObject *from_complete_loop_data(PyObject *, PyObject *args) {
  PyObject *support_obj, *name, *key, *other_loc, *loop_obj;
  if (!PyArg_ParseTuple(args, "OOOOO", &support_obj, &name, &key, &other_loc, &loop_obj)) {
    return nullptr;
  }
  ct::CIsDefinedSupportObject *support = AsSupport(support_obj);
  ct::tIsDefinedLoopData loop_data;
  // Here the loop data is input only and is not returned.
  if (support == nullptr || ReadFlags(loop_obj, kLoopDataFields, &loop_data) < 0) return nullptr;
  // key must be a scope-info key object, since it is read with that layout.
  return bound.support_ops->_IsDefinedFromCompleteLoopData(
      support, name, AsLayout<ct::CScopeInfoKeyObject>(key), other_loc, &loop_data);
}

// ---- CSingleScopeNameFinder: direct calls through the object's table ------------
// skip_dispatch defaults to 0, as for a call made by another engine module.

// finder_find(finder, info, inst_names, ctx, skip_dispatch=0)
PyObject *finder_find(PyObject *, PyObject *args) {
  PyObject *finder_obj, *info, *inst_names, *ctx;
  // Defaults to 0, as another engine module passes it.
  int skip_dispatch = 0;
  if (!PyArg_ParseTuple(args, "OOOO|i", &finder_obj, &info, &inst_names, &ctx, &skip_dispatch)) {
    return nullptr;
  }
  ct::CSingleScopeNameFinderObject *finder = AsFinder(finder_obj);
  if (finder == nullptr) return nullptr;
  // Ops reads the operation table through the finder object's own table pointer, not through
  // bound.
  return Ops(finder)->Find(finder, AsLayout<ct::CScopeInfoObject>(info), inst_names, ctx,
                           skip_dispatch);
}

// finder_maybe_add_single_name(finder, info, name, compound_ibytes, scope, ctx, skip_dispatch=0)
PyObject *finder_maybe_add_single_name(PyObject *, PyObject *args) {
  PyObject *finder_obj, *info, *name, *compound_ibytes, *scope, *ctx;
  int skip_dispatch = 0;
  if (!PyArg_ParseTuple(args, "OOOOOO|i", &finder_obj, &info, &name, &compound_ibytes, &scope,
                        &ctx, &skip_dispatch)) {
    return nullptr;
  }
  ct::CSingleScopeNameFinderObject *finder = AsFinder(finder_obj);
  if (finder == nullptr) return nullptr;
  return Ops(finder)->_MaybeAddSingleName(finder, AsLayout<ct::CScopeInfoObject>(info), name,
                                          compound_ibytes, scope, ctx, skip_dispatch);
}

// finder_is_from_future_import_name(finder, ibytes, skip_dispatch=0) -> the raw int
PyObject *finder_is_from_future_import_name(PyObject *, PyObject *args) {
  PyObject *finder_obj, *ibytes;
  int skip_dispatch = 0;
  if (!PyArg_ParseTuple(args, "OO|i", &finder_obj, &ibytes, &skip_dispatch)) return nullptr;
  ct::CSingleScopeNameFinderObject *finder = AsFinder(finder_obj);
  if (finder == nullptr) return nullptr;
  // The raw int is returned, not a bool; -2 with an error pending is failure.
  const int r = Ops(finder)->_IsFromFutureImportName(finder, ibytes, skip_dispatch);
  if (r == -2 && PyErr_Occurred()) return nullptr;
  return PyLong_FromLong(r);
}

// set_finder_options(finder, include_dotted, include_subscripted, include_private):
// what a native client sets before Find.
PyObject *set_finder_options(PyObject *, PyObject *args) {
  PyObject *finder_obj;
  int dotted, subscripted, private_names;
  if (!PyArg_ParseTuple(args, "Oppp", &finder_obj, &dotted, &subscripted, &private_names)) {
    return nullptr;
  }
  ct::CSingleScopeNameFinderObject *finder = AsFinder(finder_obj);
  if (finder == nullptr) return nullptr;
  // Written straight into the finder's fields, each 0 or 1 from "p"; no operation is called.
  finder->_fIncludeDotted = dotted;
  finder->_fIncludeSubscripted = subscripted;
  finder->_fIncludePrivate = private_names;
  Py_RETURN_NONE;
}

// ---- CCompletionsBuilder: direct calls through the object's table ---------------
// The class is not subclassable, so skip_dispatch is passed as 0 and never
// matters.

// builder_build(builder, resolved, ctx)
PyObject *builder_build(PyObject *, PyObject *args) {
  PyObject *builder_obj, *resolved, *ctx;
  if (!PyArg_ParseTuple(args, "OOO", &builder_obj, &resolved, &ctx)) return nullptr;
  ct::CCompletionsBuilderObject *builder = AsBuilder(builder_obj);
  if (builder == nullptr) return nullptr;
  // skip_dispatch is the trailing 0.
  return Ops(builder)->Build(builder, resolved, ctx, 0);
}

// builder_find_invocation_keyword_args(builder, reduced, ctx)
PyObject *builder_find_invocation_keyword_args(PyObject *, PyObject *args) {
  PyObject *builder_obj, *reduced, *ctx;
  if (!PyArg_ParseTuple(args, "OOO", &builder_obj, &reduced, &ctx)) return nullptr;
  ct::CCompletionsBuilderObject *builder = AsBuilder(builder_obj);
  if (builder == nullptr) return nullptr;
  return Ops(builder)->_FindInvocationKeywordArgs(builder, reduced, ctx, 0);
}

// builder_add_fully_scoped_to_dicts(builder, fully_scoped, domains, resolved, incomplete_reason)
PyObject *builder_add_fully_scoped_to_dicts(PyObject *, PyObject *args) {
  PyObject *builder_obj, *fully_scoped, *domains, *resolved, *incomplete_reason;
  if (!PyArg_ParseTuple(args, "OOOOO", &builder_obj, &fully_scoped, &domains, &resolved,
                        &incomplete_reason)) {
    return nullptr;
  }
  ct::CCompletionsBuilderObject *builder = AsBuilder(builder_obj);
  if (builder == nullptr) return nullptr;
  return Ops(builder)->_AddFullyScopedToDicts(builder, fully_scoped, domains, resolved,
                                              incomplete_reason, 0);
}

// builder_add_to_domains(builder, domains, resolved)
PyObject *builder_add_to_domains(PyObject *, PyObject *args) {
  PyObject *builder_obj, *domains, *resolved;
  if (!PyArg_ParseTuple(args, "OOO", &builder_obj, &domains, &resolved)) return nullptr;
  ct::CCompletionsBuilderObject *builder = AsBuilder(builder_obj);
  if (builder == nullptr) return nullptr;
  return Ops(builder)->_AddToDomainsFromSingleNameResolved(builder, domains, resolved, 0);
}

// ---- the baseline walk -------------------------------------------------------------

// walk_info_bytes(equivs, for_loc, for_scope, engine, ctx) -> entries walked.
// Opens one bare iterator per name (no kind filter), reads every entry's
// kind and finishes the iterator: the least any per-name scan must do.
PyObject *walk_info_bytes(PyObject *, PyObject *args) {
  PyObject *equivs, *for_loc, *for_scope, *engine, *ctx;
  // "O!" requires equivs to be a dict or a dict subclass.
  if (!PyArg_ParseTuple(args, "O!OOOO", &PyDict_Type, &equivs, &for_loc, &for_scope, &engine,
                        &ctx)) {
    return nullptr;
  }
  // Counts entries across all names, not per name.
  long long entries = 0;
  Py_ssize_t pos = 0;
  PyObject *name, *ibytes;
  // Each value is the info bytes of its name; the name itself is not used.
  while (PyDict_Next(equivs, &pos, &name, &ibytes)) {
    // The trailing nullptr means no kind filter, so every entry is visited.
    PyRef iter = PyRef::steal(bound.InfoBytesIter(ibytes, for_loc, for_scope, engine, ctx, nullptr));
    if (!iter) return nullptr;
    auto *it = iter.as<ct::CInfoBytesIterObject>();
    int more;
    // 1 means there is a current entry; any other value ends the loop, and a negative one is
    // failure.
    while ((more = Ops(it)->AdvanceToNext(it)) == 1) {
      const char kind = Ops(it)->GetCurrentKind(it);
      // A kind of 0 is failure only while an error is pending; it is recorded as -2 so the check
      // after Done reports it.
      if (kind == 0 && PyErr_Occurred()) {
        more = -2;
        break;
      }
      ++entries;
    }
    // Done is called even after a failure, so each iterator is finished before the function
    // returns.
    PyRef done = PyRef::steal(Ops(it)->Done(it));
    // A failed walk or a failed Done returns NULL.
    if (more < 0 || !done) return nullptr;
  }
  // E.g. two names with three and zero entries give 3.
  return PyLong_FromLongLong(entries);
}

// Every function takes positional arguments only (METH_VARARGS).
PyMethodDef kMethods[] = {
    {"filter_index", filter_index, METH_VARARGS, nullptr},
    {"get_info_filter", info_filter<false>, METH_VARARGS, nullptr},
    {"build_info_filter", info_filter<true>, METH_VARARGS, nullptr},
    {"is_defined_in_bytes", is_defined_in_bytes, METH_VARARGS, nullptr},
    {"process_current_match", process_current_match, METH_VARARGS, nullptr},
    {"from_complete_loop_data", from_complete_loop_data, METH_VARARGS, nullptr},
    {"finder_find", finder_find, METH_VARARGS, nullptr},
    {"finder_maybe_add_single_name", finder_maybe_add_single_name, METH_VARARGS, nullptr},
    {"finder_is_from_future_import_name", finder_is_from_future_import_name, METH_VARARGS,
     nullptr},
    {"set_finder_options", set_finder_options, METH_VARARGS, nullptr},
    {"builder_build", builder_build, METH_VARARGS, nullptr},
    {"builder_find_invocation_keyword_args", builder_find_invocation_keyword_args, METH_VARARGS,
     nullptr},
    {"builder_add_fully_scoped_to_dicts", builder_add_fully_scoped_to_dicts, METH_VARARGS,
     nullptr},
    {"builder_add_to_domains", builder_add_to_domains, METH_VARARGS, nullptr},
    {"walk_info_bytes", walk_info_bytes, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int Exec(PyObject *) {
  // The three types and the support table come from roraruva.completionsbuilder and must be bound
  // before any exposed function runs.
  PyRef module = PyRef::steal(PyImport_ImportModule("roraruva.completionsbuilder"));
  if (!module) return -1;
  // ImportType is given the expected object size along with the type name.
  bound.support_type = roraruva::capi::ImportType(module.get(), "_CIsDefinedSupport",
                                                  sizeof(ct::CIsDefinedSupportObject));
  if (bound.support_type == nullptr) return -1;
  bound.finder_type = roraruva::capi::ImportType(module.get(), "CSingleScopeNameFinder",
                                                 sizeof(ct::CSingleScopeNameFinderObject));
  if (bound.finder_type == nullptr) return -1;
  bound.builder_type = roraruva::capi::ImportType(module.get(), "CCompletionsBuilder",
                                                  sizeof(ct::CCompletionsBuilderObject));
  if (bound.builder_type == nullptr) return -1;
  // The support table is read once from the type; the finder and builder tables are read per
  // object at each call.
  bound.support_ops =
      static_cast<ct::CIsDefinedSupportVTable *>(roraruva::capi::GetVTable(bound.support_type));
  if (bound.support_ops == nullptr) return -1;

  PyRef iterators = PyRef::steal(PyImport_ImportModule("roraruva.inferenceiterators"));
  if (!iterators) return -1;
  // A failure at any step fails the import, leaving bound filled only up to that step.
  return roraruva::capi::ImportFunction<ct::InfoBytesIter_capi>(iterators.get(),
                                                                &bound.InfoBytesIter);
}

// Exec runs as the Py_mod_exec step of multi-phase initialization.
PyModuleDef_Slot kSlots[] = {{Py_mod_exec, reinterpret_cast<void *>(Exec)}, {0, nullptr}};

// m_size is 0: the module keeps no per-module state, so everything lives in bound.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_isdefinedprobe",
    "Direct calls into the is-defined support, the name finder and the builder, for tests.", 0,
    kMethods,
    kSlots, nullptr, nullptr, nullptr};

}  // namespace

// Returns the definition for multi-phase initialization; Exec runs after the module object is
// created.
PyMODINIT_FUNC PyInit__isdefinedprobe() { return PyModuleDef_Init(&kModule); }

// CCompletionsBuilder: filing an admitted name into the result dictionaries,
// and the domain words that classify what a name refers to.
#include "builder/completions_builder.hpp"
#include "frame/args.hpp"
#include "frame/module_globals.hpp"

namespace roraruva::completionsbuilder::builder {

namespace {

// The first record of a name gives its domains; a later one adds its own,
// each word once (the order is then the set's).
int MergeDomains(PyObject *completions, PyObject *name, PyObject *domains) {
  // Held: the truth test and the concatenation may run code that replaces
  // the entry.
  const PyRef existing = PyRef::borrow(PyDict_GetItemWithError(completions, name));
  if (!existing && PyErr_Occurred()) return -1;
  int had_domains = 0;
  if (existing && !existing.IsNone()) {
    had_domains = PyObject_IsTrue(existing.get());
    if (had_domains < 0) return -1;
  }
  PyRef added = PyRef::steal(PySequence_Tuple(domains));
  if (!added) return -1;
  if (had_domains) {
    PyRef joined = PyRef::steal(PyNumber_Add(existing.get(), added.get()));
    if (!joined) return -1;
    PyRef distinct = PyRef::steal(PySet_New(joined.get()));
    if (!distinct) return -1;
    added.reset(PySequence_Tuple(distinct.get()));
    if (!added) return -1;
  }
  return PyDict_SetItem(completions, name, added.get());
}

// Later resolved records of a name go into the set stored first, which the
// caller of the builder may hold too.
int MergeResolved(PyObject *resolved_dict, PyObject *name, PyObject *resolved) {
  const PyRef prev = PyRef::borrow(PyDict_GetItemWithError(resolved_dict, name));
  if (!prev && PyErr_Occurred()) return -1;
  if (!prev || prev.IsNone()) return PyDict_SetItem(resolved_dict, name, resolved);
  const PyRef ignored = PyRef::steal(CallMethod(prev.get(), RORARUVA_NAME("update"), resolved));
  return ignored ? 0 : -1;
}

// A module record whose file is a package's __init__ module.
int IsPackageModule(PyObject *single) {
  // The module global `location`, looked up at each use.
  const PyRef location = ModuleGlobal(RORARUVA_NAME("location"));
  if (!location) return -1;
  PyRef loc = PyRef::steal(GetAttr(single, RORARUVA_NAME("loc")));
  if (!loc) return -1;
  PyRef local_name =
      PyRef::steal(CallMethod(location.get(), RORARUVA_NAME("GetLocalName"), loc.get()));
  if (!local_name) return -1;
  return StartsWith(local_name.get(), RORARUVA_NAME("__init__."));
}

// For a class or instance record of the builtins location: the word of a
// few builtin types ("list", "string", "exception", ...).
int AddBuiltinTypeWord(CCompletionsBuilderObject *self, PyObject *domains, PyObject *single,
                       PyObject *class_name) {
  PyRef loc = PyRef::steal(GetAttr(single, RORARUVA_NAME("loc")));
  if (!loc) return -1;
  const int builtin = EngineIsBuiltinLoc(HeldField(self->_fEngine).get(), loc.get());
  if (builtin <= 0) return builtin;

  PyRef parts = PyRef::steal(contract.SplitScopeNameFromSuffixes(class_name));
  if (!parts) return -1;
  if (parts.IsNone()) {
    RaiseNoneNotSubscriptable();
    return -1;
  }
  PyRef base = PyRef::steal(PySequence_GetItem(parts.get(), 0));
  if (!base) return -1;

  const int known = PySequence_Contains(FieldOrNone(globals.kBuiltinDomainNames), base.get());
  if (known < 0) return -1;
  if (known) return AddTo(domains, base.get());
  for (PyObject *str_name : {RORARUVA_NAME("str"), RORARUVA_NAME("unicode")}) {
    if (str_name == nullptr) return -1;
    const int is_str = Equals(base.get(), str_name);
    if (is_str != 0) return is_str < 0 ? -1 : AddTo(domains, RORARUVA_NAME("string"));
  }
  const int is_error = EndsWith(base.get(), RORARUVA_NAME("Error"));
  if (is_error <= 0) return is_error;
  return AddTo(domains, RORARUVA_NAME("exception"));
}

// The words for one resolved record.
int AddDomainsOfRecord(CCompletionsBuilderObject *self, PyObject *domains, PyObject *single) {
  PyRef kind_obj = PyRef::steal(GetAttr(single, RORARUVA_NAME("kind")));
  if (!kind_obj) return -1;
  long kind;
  if (KindCodeOf(kind_obj.get(), &kind) < 0) return -1;

  PyRef class_name;
  if (kind == CodeOf(contract.kMethodKind) || kind == CodeOf(contract.kUnboundMethodKind)) {
    return AddTo(domains, RORARUVA_NAME("method"));
  } else if (kind == CodeOf(contract.kFunctionKind)) {
    return AddTo(domains, RORARUVA_NAME("function"));
  } else if (kind == CodeOf(contract.kInstanceKind)) {
    if (AddTo(domains, RORARUVA_NAME("instance")) < 0) return -1;
    class_name.reset(CallMethod(single, RORARUVA_NAME("GetClassNameOfInstance")));
    if (!class_name) return -1;
  } else if (kind == CodeOf(contract.kClassKind)) {
    if (AddTo(domains, RORARUVA_NAME("class")) < 0) return -1;
    class_name.reset(CallMethod(single, RORARUVA_NAME("GetDefinedScopeName")));
    if (!class_name) return -1;
  } else if (kind == CodeOf(contract.kModuleKind)) {
    if (AddTo(domains, RORARUVA_NAME("module")) < 0) return -1;
    const int package = IsPackageModule(single);
    if (package <= 0) return package;
    return AddTo(domains, RORARUVA_NAME("package"));
  } else {
    return 0;
  }
  if (class_name.IsNone()) return 0;
  return AddBuiltinTypeWord(self, domains, single, class_name.get());
}

}  // namespace

PyObject *AddFullyScopedToDicts(CCompletionsBuilderObject *self, PyObject *fully_scoped,
                                PyObject *domains, PyObject *resolved,
                                PyObject *incomplete_reason, int) {
  PyRef raw_name = PyRef::steal(GetAttr(fully_scoped, RORARUVA_NAME("name")));
  if (!raw_name) return nullptr;
  PyRef name = PyRef::steal(contract.AsStr(raw_name.get()));
  if (!name) return nullptr;

  // Hold each dictionary while it is used: a key's comparison may run code
  // that replaces the field.
  PyRef completions = HeldField(self->_fCompletionsDict);
  if (completions.IsNone()) {
    RaiseNoneAttribute("get");
    return nullptr;
  }
  if (MergeDomains(completions.get(), name.get(), domains) < 0) return nullptr;

  PyRef fully_scoped_dict = HeldField(self->_fFullyScopedDict);
  if (!fully_scoped_dict.IsNone()) {
    // The first record of a name stays.
    PyObject *kept = PyDict_SetDefault(fully_scoped_dict.get(), name.get(), fully_scoped);
    if (kept == nullptr) return nullptr;
  }

  PyRef resolved_dict = HeldField(self->_fResolvedDict);
  if (!resolved_dict.IsNone() && resolved != Py_None) {
    if (MergeResolved(resolved_dict.get(), name.get(), resolved) < 0) return nullptr;
  }

  PyRef incomplete_dict = HeldField(self->_fIncompleteDict);
  if (!incomplete_dict.IsNone() && incomplete_reason != Py_None) {
    // The latest reason wins.
    if (PyDict_SetItem(incomplete_dict.get(), name.get(), incomplete_reason) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *AddToDomainsFromSingleNameResolved(CCompletionsBuilderObject *self, PyObject *domains,
                                             PyObject *resolved, int) {
  Walk records;
  if (records.Start(resolved) < 0) return nullptr;
  PyRef single;
  for (int more; (more = records.Next(&single)) != 0;) {
    if (more < 0 || AddDomainsOfRecord(self, domains, single.get()) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *AddFullyScopedToDictsMethod(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                      PyObject *kwnames) {
  static const Signature sig{
      "_AddFullyScopedToDicts", {"fully_scoped", "domains", "resolved", "incomplete_reason"}, 4};
  PyObject *a[4];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  return AddFullyScopedToDicts(AsBuilder(self), a[0], a[1], a[2], a[3], 1);
}

PyObject *AddToDomainsFromSingleNameResolvedMethod(PyObject *self, PyObject *const *args,
                                                   Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig{"_AddToDomainsFromSingleNameResolved", {"domains", "resolved"}, 2};
  PyObject *a[2];
  if (ParseArgs(sig, args, nargs, kwnames, a) < 0) return nullptr;
  return AddToDomainsFromSingleNameResolved(AsBuilder(self), a[0], a[1], 1);
}

}  // namespace roraruva::completionsbuilder::builder

// Scope-name functions.  Module scope is "", nested scopes join with ".",
// the instance scope of class scope X is "X()", and a def line's own scope
// ends with ".<defline>".  Scope names may carry a subscript ("Dict[str, int]")
// whose brackets can hold dots of their own.
#include <Python.h>

#include <string_view>

#include "name_text.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"
#include "module.hpp"

namespace siblings::symbolinfo {
namespace {

using roraruva::PyRef;
namespace capi = roraruva::capi;

constexpr std::string_view kInstanceSuffix = "()";
constexpr std::string_view kDefLineSuffix = ".<defline>";

bool IsOpener(char c) { return c == '(' || c == '[' || c == '{'; }
bool IsCloser(char c) { return c == ')' || c == ']' || c == '}'; }

// Offset of the last "." outside brackets, or npos.
size_t LastTopLevelDot(std::string_view scope) {
  // Dots inside any bracket kind are skipped, so "A.Dict[b.c, d]" yields offset 1.
  size_t found = std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i < scope.size(); ++i) {
    if (IsOpener(scope[i])) {
      ++depth;
    } else if (IsCloser(scope[i])) {
      // A stray closer drives depth negative, and dots stay ignored until a later opener brings it
      // back to zero.
      --depth;
    } else if (scope[i] == '.' && depth == 0) {
      found = i;
    }
  }
  return found;
}

// Offset of the "[" that opens the subscript closed by the "]" at the end of
// `text`, or npos when it is unbalanced.
size_t OpeningOfTrailingSubscript(std::string_view text) {
  int depth = 0;
  // Scans backwards, so closers raise the depth. "List[Dict[str, int]]" returns 4, the "[" that
  // balances the final "]".
  for (size_t i = text.size(); i-- > 0;) {
    if (IsCloser(text[i])) {
      ++depth;
    } else if (IsOpener(text[i]) && --depth == 0) {
      // The opener that balances the final closer decides: a "(" or "{" there yields npos, so a
      // trailing "(x]" is not taken as a subscript.
      return text[i] == '[' ? i : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// A None or "" scope makes scope_text empty, so both stand for the module scope; a bytes name is
// turned into str either way.
PyObject *JoinScopeNames(PyObject *scope, PyObject *name) {
  std::string_view scope_text, name_text;
  int has_scope = ReadNameText(scope, "JoinTwoScopeNames", &scope_text);
  if (has_scope < 0) return nullptr;
  int has_name = ReadNameText(name, "JoinTwoScopeNames", &name_text);
  if (has_name < 0) return nullptr;
  // Only the scope may be None; a missing name raises TypeError.
  if (has_name == 0) {
    PyErr_SetString(PyExc_TypeError, "JoinTwoScopeNames() needs a name, not None");
    return nullptr;
  }
  // None stands for the module scope, like "".
  if (scope_text.empty()) return StrOf(name, name_text, name_text);
  // Example: scope "A.B()" and name "f" give "A.B().f"; scope "" and name "f" give "f", the same
  // object when it is an exact str.
  return NewStrJoined({scope_text, ".", name_text});
}

PyObject *JoinTwoScopeNames(PyObject *scope, PyObject *name) {
  if (FaultPoint("symbolinfo.JoinTwoScopeNames") < 0) return nullptr;
  return JoinScopeNames(scope, name);
}

namespace {

PyObject *ParentScopeName(PyObject *scope) {
  if (FaultPoint("symbolinfo.ParentScopeName") < 0) return nullptr;
  std::string_view text;
  int has = ReadNameText(scope, "ParentScopeName", &text);
  // None passes through as None. "A.B().f" gives "A.B()", "A.Dict[b.c]" gives "A", and a name with
  // no top-level dot gives "".
  if (has <= 0) return has < 0 ? nullptr : Py_NewRef(Py_None);
  size_t dot = LastTopLevelDot(text);
  return NewStr(dot == std::string_view::npos ? std::string_view() : text.substr(0, dot));
}

int IsInstanceScope(PyObject *scope) {
  if (FaultPoint("symbolinfo.IsInstanceScope") < 0) return -2;
  std::string_view text;
  int has = ReadNameText(scope, "IsInstanceScope", &text);
  if (has < 0) return -2;
  // None is not an instance scope. The test is a plain suffix match, so "A.f()" also counts.
  return has > 0 && text.ends_with(kInstanceSuffix);
}

PyObject *GetInstanceNameForClass(PyObject *name) {
  if (FaultPoint("symbolinfo.GetInstanceNameForClass") < 0) return nullptr;
  std::string_view text;
  int has = ReadNameText(name, "GetInstanceNameForClass", &text);
  if (has < 0) return nullptr;
  if (has == 0) {
    PyErr_SetString(PyExc_TypeError, "GetInstanceNameForClass() needs a class name, not None");
    return nullptr;
  }
  // "A.B" gives "A.B()"; nothing checks that the name is not already an instance scope.
  return NewStrJoined({text, kInstanceSuffix});
}

// The class scope of an instance scope; a name without the instance suffix
// comes back unchanged.
PyObject *GetClassForInstanceName(PyObject *scope) {
  if (FaultPoint("symbolinfo.GetClassForInstanceName") < 0) return nullptr;
  std::string_view text;
  int has = ReadNameText(scope, "GetClassForInstanceName", &text);
  if (has < 0) return nullptr;
  if (has == 0) {
    PyErr_SetString(PyExc_TypeError, "GetClassForInstanceName() needs a scope name, not None");
    return nullptr;
  }
  std::string_view whole = text;
  // Only one "()" is removed: "A()()" gives "A()".
  if (text.ends_with(kInstanceSuffix)) text.remove_suffix(kInstanceSuffix.size());
  return StrOf(scope, whole, text);
}

// (base, suffix): the suffix gathers every trailing "()", "[...]" and
// ".<defline>", in any order; it is "" when there is none.
PyObject *SplitScopeNameFromSuffixes(PyObject *scope) {
  if (FaultPoint("symbolinfo.SplitScopeNameFromSuffixes") < 0) return nullptr;
  std::string_view text;
  int has = ReadNameText(scope, "SplitScopeNameFromSuffixes", &text);
  // None comes back as None, not as a tuple.
  if (has <= 0) return has < 0 ? nullptr : Py_NewRef(Py_None);
  std::string_view base = text;
  // Each pass strips one trailing suffix until none matches. Example: "A.B()[int].<defline>" loses
  // ".<defline>", then "[int]" (opener at 5), then "()", leaving base "A.B" and suffix
  // "()[int].<defline>".
  for (;;) {
    if (base.ends_with(kDefLineSuffix)) {
      base.remove_suffix(kDefLineSuffix.size());
    } else if (base.ends_with(kInstanceSuffix)) {
      base.remove_suffix(kInstanceSuffix.size());
    } else if (base.ends_with(']')) {
      size_t open = OpeningOfTrailingSubscript(base);
      // An unbalanced or non-square trailing group ends the loop, and it stays in the base.
      if (open == std::string_view::npos) break;
      base = base.substr(0, open);
    } else {
      break;
    }
  }
  // With no suffix stripped, an exact str scope is returned as the same object.
  PyRef base_str = PyRef::steal(StrOf(scope, text, base));
  if (!base_str) return nullptr;
  PyRef suffix = PyRef::steal(NewStr(text.substr(base.size())));
  if (!suffix) return nullptr;
  return PyTuple_Pack(2, base_str.get(), suffix.get());
}

// Starts with "__" and does not end with "__".
int IsPrivateName(PyObject *name) {
  if (FaultPoint("symbolinfo.IsPrivateName") < 0) return -2;
  std::string_view text;
  int has = ReadNameText(name, "IsPrivateName", &text);
  if (has < 0) return -2;
  // "__x" is private; "__init__" and "__" are not, since both also end with "__".
  return has > 0 && text.starts_with("__") && !text.ends_with("__");
}

// Starts with a single "_".
int IsSemiPrivateName(PyObject *name) {
  if (FaultPoint("symbolinfo.IsSemiPrivateName") < 0) return -2;
  std::string_view text;
  int has = ReadNameText(name, "IsSemiPrivateName", &text);
  if (has < 0) return -2;
  // "_x" and "_" are semi-private; "__x" is not.
  return has > 0 && text.starts_with('_') && !text.starts_with("__");
}

// ---- interpreter forms ------------------------------------------------------------

template <PyObject *(*Fn)(PyObject *)>
PyObject *CallUnary(PyObject *, PyObject *arg) {
  return Fn(arg);
}

template <int (*Fn)(PyObject *)>
PyObject *CallTruth(PyObject *, PyObject *arg) {
  // The truth functions return -2 on error, so any negative result means an exception is set.
  int r = Fn(arg);
  return r < 0 ? nullptr : PyBool_FromLong(r);
}

PyObject *CallJoin(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
  // METH_FASTCALL leaves the argument count unchecked, so it is checked here before indexing args.
  if (nargs != 2) {
    PyErr_Format(PyExc_TypeError, "JoinTwoScopeNames() takes exactly 2 arguments (%zd given)",
                 nargs);
    return nullptr;
  }
  return JoinTwoScopeNames(args[0], args[1]);
}

// True when `text` (str or bytes) is one plain identifier: a type hint that
// names a class directly.
PyObject *IsSingleNameToken(PyObject *, PyObject *text) {
  if (FaultPoint("symbolinfo.IsSingleNameToken") < 0) return nullptr;
  // None is answered with False instead of raising.
  if (text == Py_None) Py_RETURN_FALSE;
  PyRef str;
  if (PyBytes_Check(text)) {
    str = PyRef::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text),
                                            nullptr));
  } else if (PyUnicode_Check(text)) {
    str = PyRef::borrow(text);
  } else {
    PyErr_Format(PyExc_TypeError, "IsSingleNameToken() needs str or bytes, not %.200s",
                 Py_TYPE(text)->tp_name);
    return nullptr;
  }
  // Covers a failed UTF-8 decode of bytes input, which leaves an exception set.
  if (!str) return nullptr;
  // PyUnicode_IsIdentifier follows str.isidentifier, so keywords such as "class" also count and ""
  // does not.
  return PyBool_FromLong(PyUnicode_IsIdentifier(str.get()));
}

PyMethodDef kFunctions[] = {
    {"JoinTwoScopeNames", reinterpret_cast<PyCFunction>(CallJoin), METH_FASTCALL,
     "JoinTwoScopeNames(scope, name): name inside scope (\"\" or None: the module scope)."},
    {"ParentScopeName", CallUnary<ParentScopeName>, METH_O,
     "The enclosing scope name; chains end at \"\"."},
    {"IsInstanceScope", CallTruth<IsInstanceScope>, METH_O, "Whether scope ends with \"()\"."},
    {"GetInstanceNameForClass", CallUnary<GetInstanceNameForClass>, METH_O,
     "The instance scope name of a class scope name."},
    {"GetClassForInstanceName", CallUnary<GetClassForInstanceName>, METH_O,
     "The class scope name of an instance scope name."},
    {"SplitScopeNameFromSuffixes", CallUnary<SplitScopeNameFromSuffixes>, METH_O,
     "(base, suffix) where suffix gathers trailing \"()\", \"[...]\" and \".<defline>\"."},
    {"IsPrivateName", CallTruth<IsPrivateName>, METH_O,
     "Starts with \"__\" and does not end with \"__\"."},
    {"IsSemiPrivateName", CallTruth<IsSemiPrivateName>, METH_O, "Starts with a single \"_\"."},
    {"IsSingleNameToken", IsSingleNameToken, METH_O, "Whether text is one plain identifier."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int AddScopeNameFunctions(PyObject *module) {
  // The || chain stops at the first failed export; IsSingleNameToken is added only as a Python
  // function, not exported.
  if (capi::ExportFunction<ct::JoinTwoScopeNames_capi>(module, JoinTwoScopeNames) < 0 ||
      capi::ExportFunction<ct::ParentScopeName_capi>(module, ParentScopeName) < 0 ||
      capi::ExportFunction<ct::IsInstanceScope_capi>(module, IsInstanceScope) < 0 ||
      capi::ExportFunction<ct::GetInstanceNameForClass_capi>(module, GetInstanceNameForClass) < 0 ||
      capi::ExportFunction<ct::GetClassForInstanceName_capi>(module, GetClassForInstanceName) < 0 ||
      capi::ExportFunction<ct::SplitScopeNameFromSuffixes_capi>(module,
                                                               SplitScopeNameFromSuffixes) < 0 ||
      capi::ExportFunction<ct::IsPrivateName_capi>(module, IsPrivateName) < 0 ||
      capi::ExportFunction<ct::IsSemiPrivateName_capi>(module, IsSemiPrivateName) < 0) {
    return -1;
  }
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::symbolinfo

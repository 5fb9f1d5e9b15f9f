// UnpackDefInfoStr: decoding a definition entry (":f", ":m" or ":u" +
// "name(params)") into a CDefInfo.
//
// Parameters are comma separated: NAME, NAME= (has a default), *NAME,
// **NAME, a bare * (later parameters are keyword-only) and / (earlier
// parameters are position-only).  Neither * nor / is a parameter record of
// its own, so pos_index counts only real parameters.
#include <Python.h>

#include <string_view>

#include "name_text.hpp"
#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"
#include "module.hpp"
#include "vocabulary.hpp"

namespace siblings::symbolinfo {
namespace {

using roraruva::PyRef;
namespace capi = roraruva::capi;

std::string_view Trim(std::string_view text) {
  const char *kSpace = " \t";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The parameter text between the "(" at `open` and its closing ")" (or the
// end of the payload when it is missing).
std::string_view ParameterText(std::string_view payload, size_t open) {
  int depth = 0;
  for (size_t i = open; i < payload.size(); ++i) {
    if (payload[i] == '(' || payload[i] == '[' || payload[i] == '{') {
      ++depth;
    } else if ((payload[i] == ')' || payload[i] == ']' || payload[i] == '}') && --depth == 0) {
      return payload.substr(open + 1, i - open - 1);
    }
  }
  return payload.substr(open + 1);
}

// Splits off the next comma-separated item outside brackets.
std::string_view NextItem(std::string_view *rest) {
  int depth = 0;
  for (size_t i = 0; i < rest->size(); ++i) {
    const char c = (*rest)[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      std::string_view item = rest->substr(0, i);
      rest->remove_prefix(i + 1);
      return item;
    }
  }
  std::string_view item = *rest;
  *rest = {};
  return item;
}

struct DecodeFlags {
  bool with_args = true;
  bool is_pyi = false;
  // The builtins' signatures follow the same rules as any other; the flag is
  // part of the signature so callers can pass what they know.
  bool is_builtin = false;
};

int ReadFlags(const ct::UnpackDefInfoStrOptArgs *opt, DecodeFlags *flags) {
  if (opt == nullptr) return 0;
  PyObject *given[] = {opt->with_args, opt->is_pyi, opt->is_builtin};
  bool *targets[] = {&flags->with_args, &flags->is_pyi, &flags->is_builtin};
  for (int i = 0; i < opt->n && i < 3; ++i) {
    int truth = PyObject_IsTrue(given[i]);
    if (truth < 0) return -1;
    *targets[i] = truth != 0;
  }
  return 0;
}

// Builds the list of CArgTextInfo records for `params`.
PyObject *DecodeParameters(std::string_view params, const DecodeFlags &flags) {
  PyRef records = PyRef::steal(PyList_New(0));
  if (!records) return nullptr;
  bool keyword_only_from_here = false;
  Py_ssize_t pos_index = 0;
  while (!params.empty()) {
    std::string_view item = Trim(NextItem(&params));
    if (item.empty()) continue;
    if (item == "/") {
      // Everything before the marker is position-only.
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records.get()); ++i) {
        reinterpret_cast<ct::CArgTextInfoObject *>(PyList_GET_ITEM(records.get(), i))->pos_only = 1;
      }
      continue;
    }
    if (item == "*") {
      keyword_only_from_here = true;
      continue;
    }
    // "**" or "*" in front; a string literal, so star.data() ends in NUL.
    const std::string_view star = item.starts_with("**") ? "**" : item.starts_with('*') ? "*" : "";
    std::string_view name = Trim(item.substr(star.size()));
    size_t default_mark = name.find('=');
    const bool has_default = default_mark != std::string_view::npos;
    name = Trim(name.substr(0, has_default ? default_mark : name.size()));
    const bool kw_only = star.empty() && keyword_only_from_here;
    // Stubs written before "/" existed mark position-only parameters "__x".
    const bool pos_only = flags.is_pyi && star.empty() && !kw_only && name.starts_with("__") &&
                          !name.ends_with("__");
    PyRef name_obj = name.empty() ? PyRef::none() : PyRef::steal(NewStr(name));
    if (!name_obj) return nullptr;
    PyRef record = PyRef::steal(NewArgTextInfo(name_obj.get(), pos_index++,
                                               star.empty() ? nullptr : star.data(), has_default,
                                               pos_only, kw_only));
    if (!record || PyList_Append(records.get(), record.get()) < 0) return nullptr;
    if (star == "*") keyword_only_from_here = true;
  }
  return records.release();
}

// A CDefInfo for a function, method or unbound-method entry; None for None
// or any other entry.  Without with_args, arg_info_list is None.
PyObject *UnpackDefInfoStr(PyObject *ibytes, const ct::UnpackDefInfoStrOptArgs *opt) {
  if (FaultPoint("symbolinfo.UnpackDefInfoStr") < 0) return nullptr;
  DecodeFlags flags;
  if (ReadFlags(opt, &flags) < 0) return nullptr;
  if (ibytes == Py_None) Py_RETURN_NONE;
  if (!PyBytes_Check(ibytes)) {
    PyErr_Format(PyExc_TypeError, "UnpackDefInfoStr() needs bytes, not %.200s",
                 Py_TYPE(ibytes)->tp_name);
    return nullptr;
  }
  std::string_view entry(PyBytes_AS_STRING(ibytes), static_cast<size_t>(PyBytes_GET_SIZE(ibytes)));
  if (!kinds::IsDefKind(kinds::KindOfEntry(entry.data(), PyBytes_GET_SIZE(ibytes)))) {
    Py_RETURN_NONE;
  }
  std::string_view payload = entry.substr(kinds::kPrefixLen);
  size_t open = payload.find('(');
  PyRef name = PyRef::steal(NewStr(Trim(payload.substr(0, open))));
  if (!name) return nullptr;
  PyRef args = PyRef::none();
  if (flags.with_args) {
    std::string_view params =
        open == std::string_view::npos ? std::string_view() : ParameterText(payload, open);
    args = PyRef::steal(DecodeParameters(params, flags));
    if (!args) return nullptr;
  }
  return NewDefInfo(name.get(), args.get());
}

PyObject *CallUnpackDefInfoStr(PyObject *, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"ibytes", "with_args", "is_pyi", "is_builtin", nullptr};
  ct::UnpackDefInfoStrOptArgs opt = {3, Py_True, Py_False, Py_False};
  PyObject *ibytes = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|OOO:UnpackDefInfoStr", const_cast<char **>(kwlist),
                                   &ibytes, &opt.with_args, &opt.is_pyi, &opt.is_builtin)) {
    return nullptr;
  }
  return UnpackDefInfoStr(ibytes, &opt);
}

PyMethodDef kFunctions[] = {
    {"UnpackDefInfoStr", reinterpret_cast<PyCFunction>(CallUnpackDefInfoStr),
     METH_VARARGS | METH_KEYWORDS,
     "UnpackDefInfoStr(ibytes, with_args=True, is_pyi=False, is_builtin=False)\n--\n\n"
     "The CDefInfo of a definition entry, or None for any other entry."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int AddDefInfoParser(PyObject *module) {
  if (capi::ExportFunction<ct::UnpackDefInfoStr_capi>(module, UnpackDefInfoStr) < 0) return -1;
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::symbolinfo

// Typed-literal entries: ":L" + class name, optionally a space and the literal.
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

// (class name, literal text or None) as str; None when `ibytes` is None or
// not a typed-literal entry.
PyObject *UnpackLiteralInfo(PyObject *ibytes) {
  // UnpackLiteralInfo returns a tuple only for typed-literal entries; None, and bytes of any other
  // kind, give None rather than an error, so callers can pass any entry through it.
  if (FaultPoint("symbolinfo.UnpackLiteralInfo") < 0) return nullptr;
  if (ibytes == Py_None) Py_RETURN_NONE;
  if (!PyBytes_Check(ibytes)) {
    PyErr_Format(PyExc_TypeError, "UnpackLiteralInfo() needs bytes, not %.200s",
                 Py_TYPE(ibytes)->tp_name);
    return nullptr;
  }
  std::string_view entry(PyBytes_AS_STRING(ibytes), static_cast<size_t>(PyBytes_GET_SIZE(ibytes)));
  // The kind is read from the entry's leading bytes by the vocabulary's KindOfEntry, the same test
  // CKindFilter uses.
  if (kinds::KindOfEntry(entry.data(), PyBytes_GET_SIZE(ibytes)) != kinds::kTypedLiteral) {
    Py_RETURN_NONE;
  }
  std::string_view payload = entry.substr(kinds::kPrefixLen);
  // Only the first space splits, so a literal that itself holds spaces stays whole: payload "str a
  // b" gives ("str", "a b"); payload "int" gives ("int", None).
  size_t space = payload.find(' ');
  // NewStr decodes UTF-8, so bytes that are not valid UTF-8 raise UnicodeDecodeError here.
  PyRef class_name = PyRef::steal(NewStr(payload.substr(0, space)));
  if (!class_name) return nullptr;
  // A trailing space gives an empty str literal, not None: payload "int " gives ("int", "").
  PyRef literal = space == std::string_view::npos
                      ? PyRef::none()
                      : PyRef::steal(NewStr(payload.substr(space + 1)));
  if (!literal) return nullptr;
  return PyTuple_Pack(2, class_name.get(), literal.get());
}

PyObject *CallUnpackLiteralInfo(PyObject *, PyObject *ibytes) { return UnpackLiteralInfo(ibytes); }

PyMethodDef kFunctions[] = {
    {"UnpackLiteralInfo", CallUnpackLiteralInfo, METH_O,
     "(class name, literal or None) of a typed-literal entry; None for other entries."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int AddLiteralInfoFunctions(PyObject *module) {
  if (capi::ExportFunction<ct::UnpackLiteralInfo_capi>(module, UnpackLiteralInfo) < 0) return -1;
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::symbolinfo

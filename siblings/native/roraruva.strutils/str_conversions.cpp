// AsStr and Utf8Concat5: names and texts given as str or bytes.
#include <Python.h>

#include <cstring>

#include "roraruva/contract/capi.hpp"
#include "roraruva/contract/pyref.hpp"
#include "roraruva/contract/strutils.hpp"
#include "sibling_support.hpp"
#include "module.hpp"

namespace siblings::strutils {
namespace {

using roraruva::PyRef;
namespace capi = roraruva::capi;
namespace ct = roraruva::contract;

// `obj` itself for a str, the UTF-8 decoding of bytes, str(obj) otherwise.
PyObject *AsStr(PyObject *obj) {
  // A negative FaultPoint result ends the call with nullptr before the argument is even looked at;
  // every exported entry in this module starts with the same check.
  if (FaultPoint("strutils.AsStr") < 0) return nullptr;
  if (PyUnicode_Check(obj)) return Py_NewRef(obj);
  if (PyBytes_Check(obj)) {
    // The bytes are decoded with strict error handling, so invalid UTF-8 raises rather than being
    // replaced.
    return PyUnicode_DecodeUTF8(PyBytes_AS_STRING(obj), PyBytes_GET_SIZE(obj), nullptr);
  }
  // Any other object goes through str(), so an int 5 comes back as "5".
  return PyObject_Str(obj);
}

// The non-None arguments joined: a str when all are str, else bytes with
// each str taken as its UTF-8 form.
PyObject *Utf8Concat5(PyObject *s0, PyObject *s1, PyObject *s2, PyObject *s3, PyObject *s4) {
  // `given` keeps the argument order; `parts` gets only the accepted ones, packed to the front, so
  // `count` is how many of the five take part.
  if (FaultPoint("strutils.Utf8Concat5") < 0) return nullptr;
  PyObject *const given[] = {s0, s1, s2, s3, s4};
  PyObject *parts[5];
  int count = 0;
  bool all_str = true;
  for (PyObject *part : given) {
    // A null pointer counts the same as None, so C callers through the exported entry may leave
    // slots empty.
    if (part == nullptr || part == Py_None) continue;
    if (PyBytes_Check(part)) {
      all_str = false;
    } else if (!PyUnicode_Check(part)) {
      PyErr_Format(PyExc_TypeError, "Utf8Concat5() arguments must be str, bytes or None, not %.200s",
                   Py_TYPE(part)->tp_name);
      return nullptr;
    }
    parts[count++] = part;
  }
  // With no parts at all, `all_str` stays true and the join of an empty tuple gives an empty str,
  // not empty bytes.
  if (all_str) {
    PyRef empty = PyRef::steal(PyUnicode_FromStringAndSize("", 0));
    PyRef seq = PyRef::steal(PyTuple_New(count));
    if (!empty || !seq) return nullptr;
    // PyTuple_SET_ITEM steals a reference, so each borrowed part gets its own new reference first.
    for (int i = 0; i < count; ++i) PyTuple_SET_ITEM(seq.get(), i, Py_NewRef(parts[i]));
    return PyUnicode_Join(empty.get(), seq.get());
  }
  // Mixed case, for example ("ab", None, b"cd"): the first pass records pointers and sizes 2 and
  // 2, so total is 4; the second pass copies them into b"abcd".
  const char *data[5];
  Py_ssize_t sizes[5];
  Py_ssize_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (PyBytes_Check(parts[i])) {
      data[i] = PyBytes_AS_STRING(parts[i]);
      sizes[i] = PyBytes_GET_SIZE(parts[i]);
    } else {
      // The UTF-8 buffer belongs to the str and stays valid while the caller holds the argument; a
      // str that cannot be encoded, such as one with a lone surrogate, fails here.
      data[i] = PyUnicode_AsUTF8AndSize(parts[i], &sizes[i]);
      if (data[i] == nullptr) return nullptr;
    }
    total += sizes[i];
  }
  // A null source allocates bytes with undefined content, which the copy loop then fills
  // completely.
  PyRef result = PyRef::steal(PyBytes_FromStringAndSize(nullptr, total));
  if (!result) return nullptr;
  char *out = PyBytes_AS_STRING(result.get());
  for (int i = 0; i < count; ++i) {
    // Zero-length parts are not copied, but `out` still advances by their size of zero.
    if (sizes[i] > 0) memcpy(out, data[i], static_cast<size_t>(sizes[i]));
    out += sizes[i];
  }
  return result.release();
}

PyObject *CallAsStr(PyObject *, PyObject *obj) { return AsStr(obj); }

PyObject *CallUtf8Concat5(PyObject *, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"s0", "s1", "s2", "s3", "s4", nullptr};
  // Omitted arguments stay None and are skipped by Utf8Concat5.
  PyObject *s[5] = {Py_None, Py_None, Py_None, Py_None, Py_None};
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOOOO:Utf8Concat5", const_cast<char **>(kwlist),
                                   &s[0], &s[1], &s[2], &s[3], &s[4])) {
    return nullptr;
  }
  return Utf8Concat5(s[0], s[1], s[2], s[3], s[4]);
}

PyMethodDef kFunctions[] = {
    {"AsStr", CallAsStr, METH_O, "obj as a str (bytes decoded as UTF-8)."},
    {"Utf8Concat5", reinterpret_cast<PyCFunction>(CallUtf8Concat5), METH_VARARGS | METH_KEYWORDS,
     "Utf8Concat5(s0=None, s1=None, s2=None, s3=None, s4=None)\n--\n\n"
     "The non-None arguments joined: str when all are str, else bytes."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The C-level entry points are exported before the Python-level functions are added; any failure
// returns -1 at once.
int AddStrConversions(PyObject *module) {
  if (capi::ExportFunction<ct::AsStr_capi>(module, AsStr) < 0 ||
      capi::ExportFunction<ct::Utf8Concat5_capi>(module, Utf8Concat5) < 0) {
    return -1;
  }
  return PyModule_AddFunctions(module, kFunctions);
}

}  // namespace siblings::strutils

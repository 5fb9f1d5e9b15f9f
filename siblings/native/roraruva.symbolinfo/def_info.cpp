// CDefInfo and CArgTextInfo: a definition's name and the records of its
// parameters, as UnpackDefInfoStr decodes them.  Both are immutable.
#include <Python.h>
#include <structmember.h>

#include <initializer_list>

#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "module.hpp"

namespace siblings::symbolinfo {
namespace {

using roraruva::PyRef;
using ct::CArgTextInfoObject;
using ct::CDefInfoObject;

// ---- CArgTextInfo -----------------------------------------------------------------

CArgTextInfoObject *AsArgTextInfo(PyObject *o) { return reinterpret_cast<CArgTextInfoObject *>(o); }

// The fields hold only str and None, so the records cannot be part of a
// cycle and need no collector support.
PyObject *NewArgTextInfoOfType(PyTypeObject *type, PyObject *name, Py_ssize_t pos_index,
                               PyObject *star, bool has_default, bool pos_only, bool kw_only) {
  // The default tp_alloc returns zeroed memory, so a failure here leaves nothing to release.
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  CArgTextInfoObject *self = obj.as<CArgTextInfoObject>();
  // New references are taken, so the caller keeps ownership of its own name and star.
  self->name = Py_NewRef(name);
  self->pos_index = pos_index;
  self->star = Py_NewRef(star);
  self->has_default = has_default;
  self->pos_only = pos_only;
  self->kw_only = kw_only;
  return obj.release();
}

// Every argument is optional; "p" stores the truth value of any object as 0 or 1.
PyObject *ArgTextInfoNew(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"name", "pos_index", "star", "has_default", "pos_only",
                                 "kw_only", nullptr};
  PyObject *name = Py_None;
  Py_ssize_t pos_index = 0;
  PyObject *star = Py_None;
  int has_default = 0, pos_only = 0, kw_only = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OnOppp:CArgTextInfo", const_cast<char **>(kwlist),
                                   &name, &pos_index, &star, &has_default, &pos_only, &kw_only)) {
    return nullptr;
  }
  // Only str or None is allowed, matching what the decoder produces for a named or unnamed
  // parameter.
  if (name != Py_None && !PyUnicode_Check(name)) {
    PyErr_Format(PyExc_TypeError, "CArgTextInfo name must be str or None, not %.200s",
                 Py_TYPE(name)->tp_name);
    return nullptr;
  }
  // For example, "***" or b"*" raise ValueError here.
  if (star != Py_None && !(PyUnicode_Check(star) && (PyUnicode_CompareWithASCIIString(star, "*") == 0 ||
                                                     PyUnicode_CompareWithASCIIString(star, "**") == 0))) {
    PyErr_SetString(PyExc_ValueError, "CArgTextInfo star must be None, \"*\" or \"**\"");
    return nullptr;
  }
  return NewArgTextInfoOfType(type, name, pos_index, star, has_default, pos_only, kw_only);
}

// The type does not have Py_TPFLAGS_HAVE_GC, so there is no untracking before the fields are
// released.
void ArgTextInfoDealloc(PyObject *o) {
  Py_CLEAR(AsArgTextInfo(o)->name);
  Py_CLEAR(AsArgTextInfo(o)->star);
  Py_TYPE(o)->tp_free(o);
}

PyObject *ArgTextInfoRepr(PyObject *o) {
  CArgTextInfoObject *self = AsArgTextInfo(o);
  // The flags are spelled out as True or False so the repr reads like the constructor call.
  return PyUnicode_FromFormat(
      "CArgTextInfo(name=%R, pos_index=%zd, star=%R, has_default=%s, pos_only=%s, kw_only=%s)",
      self->name, self->pos_index, self->star, self->has_default ? "True" : "False",
      self->pos_only ? "True" : "False", self->kw_only ? "True" : "False");
}

// Only the object fields and pos_index are plain read-only members; the three flags go through
// GetFlag below so they read as bools.
PyMemberDef kArgTextInfoMembers[] = {
    {"name", T_OBJECT, offsetof(CArgTextInfoObject, name), READONLY, nullptr},
    {"pos_index", T_PYSSIZET, offsetof(CArgTextInfoObject, pos_index), READONLY, nullptr},
    {"star", T_OBJECT, offsetof(CArgTextInfoObject, star), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Reads an int flag field as True or False; `closure` is its offset.
PyObject *GetFlag(PyObject *self, void *closure) {
  // The byte offset is carried in the closure pointer, so one getter serves all three flags.
  auto offset = reinterpret_cast<Py_ssize_t>(closure);
  return PyBool_FromLong(*reinterpret_cast<int *>(reinterpret_cast<char *>(self) + offset));
}

// No setters are given, so the flags are read-only like the members.
PyGetSetDef kArgTextInfoGetSets[] = {
    {"has_default", GetFlag, nullptr, "The parameter has a default value.",
     reinterpret_cast<void *>(offsetof(CArgTextInfoObject, has_default))},
    {"pos_only", GetFlag, nullptr, "The parameter can only be passed by position.",
     reinterpret_cast<void *>(offsetof(CArgTextInfoObject, pos_only))},
    {"kw_only", GetFlag, nullptr, "The parameter can only be passed by keyword.",
     reinterpret_cast<void *>(offsetof(CArgTextInfoObject, kw_only))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- CDefInfo -------------------------------------------------------------------------

CDefInfoObject *AsDefInfo(PyObject *o) { return reinterpret_cast<CDefInfoObject *>(o); }

// No type checks are made here; only DefInfoNew validates arg_info_list before calling this.
PyObject *NewDefInfoOfType(PyTypeObject *type, PyObject *name, PyObject *arg_info_list) {
  PyRef obj = PyRef::steal(type->tp_alloc(type, 0));
  if (!obj) return nullptr;
  obj.as<CDefInfoObject>()->name = Py_NewRef(name);
  obj.as<CDefInfoObject>()->arg_info_list = Py_NewRef(arg_info_list);
  return obj.release();
}

// The name is stored as given; only arg_info_list is restricted, to a list or None.
PyObject *DefInfoNew(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  static const char *kwlist[] = {"name", "arg_info_list", nullptr};
  PyObject *name = Py_None;
  PyObject *arg_info_list = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OO:CDefInfo", const_cast<char **>(kwlist), &name,
                                   &arg_info_list)) {
    return nullptr;
  }
  if (arg_info_list != Py_None && !PyList_Check(arg_info_list)) {
    PyErr_Format(PyExc_TypeError, "CDefInfo arg_info_list must be a list or None, not %.200s",
                 Py_TYPE(arg_info_list)->tp_name);
    return nullptr;
  }
  return NewDefInfoOfType(type, name, arg_info_list);
}

// arg_info_list is a mutable list that can come to hold any object, even this record, which is why
// CDefInfo takes part in cycle collection.
int DefInfoTraverse(PyObject *o, visitproc visit, void *arg) {
  Py_VISIT(AsDefInfo(o)->name);
  Py_VISIT(AsDefInfo(o)->arg_info_list);
  return 0;
}

int DefInfoClear(PyObject *o) {
  // Py_CLEAR sets each field to NULL before dropping it, so a second call or a later dealloc finds
  // nothing to release.
  Py_CLEAR(AsDefInfo(o)->name);
  Py_CLEAR(AsDefInfo(o)->arg_info_list);
  return 0;
}

void DefInfoDealloc(PyObject *o) {
  // Untracking comes first so the collector never visits the object while its fields are being
  // cleared.
  PyObject_GC_UnTrack(o);
  DefInfoClear(o);
  Py_TYPE(o)->tp_free(o);
}

PyObject *DefInfoRepr(PyObject *o) {
  return PyUnicode_FromFormat("CDefInfo(name=%R, arg_info_list=%R)", AsDefInfo(o)->name,
                              AsDefInfo(o)->arg_info_list);
}

// Both are read-only; after a clear, T_OBJECT reads a NULL field as None.
PyMemberDef kDefInfoMembers[] = {
    {"name", T_OBJECT, offsetof(CDefInfoObject, name), READONLY, nullptr},
    {"arg_info_list", T_OBJECT, offsetof(CDefInfoObject, arg_info_list), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

// Without Py_TPFLAGS_BASETYPE this type cannot be subclassed from Python.
PyTypeObject CArgTextInfoType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.symbolinfo.CArgTextInfo",
    .tp_basicsize = sizeof(CArgTextInfoObject),
    .tp_dealloc = ArgTextInfoDealloc,
    .tp_repr = ArgTextInfoRepr,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "CArgTextInfo(name=None, pos_index=0, star=None, has_default=False, pos_only=False, "
              "kw_only=False)\n--\n\nOne parameter of a definition.",
    .tp_members = kArgTextInfoMembers,
    .tp_getset = kArgTextInfoGetSets,
    .tp_new = ArgTextInfoNew,
};

// Py_TPFLAGS_HAVE_GC makes the default tp_alloc return a tracked GC object, which DefInfoDealloc
// untracks.
PyTypeObject CDefInfoType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "roraruva.symbolinfo.CDefInfo",
    .tp_basicsize = sizeof(CDefInfoObject),
    .tp_dealloc = DefInfoDealloc,
    .tp_repr = DefInfoRepr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "CDefInfo(name=None, arg_info_list=None)\n--\n\n"
              "A definition's name and the list of its CArgTextInfo records.",
    .tp_traverse = DefInfoTraverse,
    .tp_clear = DefInfoClear,
    .tp_members = kDefInfoMembers,
    .tp_new = DefInfoNew,
};

// This is the C-level constructor used by the decoder; a null name becomes None, and star is
// copied into a new str or is None when null (for example "**" becomes "**"). It does not check
// that star is "*" or "**".
PyObject *NewArgTextInfo(PyObject *name, Py_ssize_t pos_index, const char *star, bool has_default,
                         bool pos_only, bool kw_only) {
  PyRef star_obj = star == nullptr ? PyRef::none() : PyRef::steal(PyUnicode_FromString(star));
  // The temporary star string is dropped by PyRef once the record has taken its own reference.
  if (!star_obj) return nullptr;
  return NewArgTextInfoOfType(&CArgTextInfoType, name ? name : Py_None, pos_index, star_obj.get(),
                              has_default, pos_only, kw_only);
}

// As with NewDefInfoOfType, neither argument is checked.
PyObject *NewDefInfo(PyObject *name, PyObject *arg_info_list) {
  return NewDefInfoOfType(&CDefInfoType, name, arg_info_list);
}

// Both types are added in one step, CArgTextInfo first.
int AddDefInfoClasses(PyObject *module) {
  return AddStaticTypes(module, {&CArgTextInfoType, &CDefInfoType});
}

}  // namespace siblings::symbolinfo

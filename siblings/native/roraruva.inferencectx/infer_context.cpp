// CInferContext: the state of one inference request.  A context made by
// SubContext inherits its parent's engine and out-of-time flag; the control
// block counts sub-contexts made and finished (and separately those made
// with flag 1, the resolution contexts), so tests can prove that every
// sub-context the completions module makes is finished.
//
// The class dict stays writable: the completions module stores its
// _CInferContext__Isolated helper there.
#include "module.hpp"

#include <structmember.h>

#include <array>

#include "heap_object_fields.hpp"
#include "module_support.hpp"
#include "roraruva/contract/pyref.hpp"
#include "sibling_support.hpp"

namespace siblings::inferencectx {
namespace {

using roraruva::PyRef;

CInferContextObject *AsContext(PyObject *self) {
  return reinterpret_cast<CInferContextObject *>(self);
}

// The object fields, in the order the collector visits them.
std::array<PyObject **, 5> FieldsOf(CInferContextObject *ctx) {
  // Each entry is the address of a field, so callers can both read and overwrite it. AllocContext,
  // Traverse, Clear and Dealloc all walk this one list, so an object field added here is handled
  // by all four.
  return {&ctx->fEngine, &ctx->fParent, &ctx->fWholeExpr, &ctx->fReasonIncomplete,
          &ctx->_CInferContext__fIsolationReasons};
}

// Zero until MakeInferContextType fills it. AllocContext stores its address in every object, and
// the Python methods call through it.
CInferContextVTable g_vtable{};

// The flag value that marks a resolution context.
constexpr int kResolveFlag = 1;

// A context with every object field None and every flag clear.
PyObject *AllocContext(PyTypeObject *type) {
  // tp_alloc zero-fills, so fOutOfTime, fDone, fSubContextFlag and the isolated marker start at 0.
  // Only the object fields need setting, to None, so that none of them is null.
  PyObject *self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  CInferContextObject *ctx = AsContext(self);
  ctx->__pyx_vtab = &g_vtable;
  for (PyObject **field : FieldsOf(ctx)) {
    *field = Py_NewRef(Py_None);
  }
  return self;
}

// ---- direct operations --------------------------------------------------

PyObject *SubContext(CInferContextObject *self, const SubContextOptArgs *opt) {
  if (FaultPoint("CInferContext.SubContext") < 0) return nullptr;
  // The flag is read only when opt->n is at least 1. PySubContext always passes n = 1, so
  // SubContext(flag=1) yields a resolution context.
  int flag = (opt != nullptr && opt->n >= 1) ? opt->flag : 0;
  // The sub-context is allocated from g_context_type, not from Py_TYPE(self).
  PyObject *sub_obj = AllocContext(g_context_type);
  if (sub_obj == nullptr) return nullptr;
  CInferContextObject *sub = AsContext(sub_obj);
  roraruva::SetField(sub->fEngine, self->fEngine);
  roraruva::SetField(sub->fParent, reinterpret_cast<PyObject *>(self));
  // The out-of-time flag is copied as a value when the sub-context is made, so setting the
  // parent's flag later does not reach an existing sub-context.
  sub->fOutOfTime = self->fOutOfTime;
  sub->fSubContextFlag = flag;
  // Counting is skipped when g_control is null. For example, flag 1 increments both contexts_made
  // and resolve_contexts_made, while flag 2 increments only contexts_made.
  if (g_control != nullptr) {
    g_control->contexts_made++;
    if (flag == kResolveFlag) g_control->resolve_contexts_made++;
  }
  return sub_obj;
}

PyObject *SetWholeExpr(CInferContextObject *self, PyObject *fully_scoped) {
  if (FaultPoint("CInferContext.SetWholeExpr") < 0) return nullptr;
  roraruva::SetField(self->fWholeExpr, fully_scoped);
  Py_RETURN_NONE;
}

int OutOfTime(CInferContextObject *self) {
  // -2 marks an error, which PyOutOfTime turns into a raised exception; otherwise the result is 0
  // or 1.
  if (FaultPoint("CInferContext.OutOfTime") < 0) return -2;
  return self->fOutOfTime != 0;
}

// Finishing comes before the fault point: a Done that is made to fail still
// releases the context, so an injected fault never shows as a context left
// unfinished by its caller.  Only the first Done of a sub-context counts.
PyObject *Done(CInferContextObject *self) {
  if (!self->fDone) {
    self->fDone = 1;
    // Only contexts with a parent are counted, matching SubContext as the only place that counts a
    // context as made. A context built by the constructor has fParent None, so finishing it
    // changes no counter.
    if (g_control != nullptr && self->fParent != Py_None) {
      g_control->contexts_finished++;
      if (self->fSubContextFlag == kResolveFlag) g_control->resolve_contexts_finished++;
    }
  }
  if (FaultPoint("CInferContext.Done") < 0) return nullptr;
  Py_RETURN_NONE;
}

// ---- object lifecycle ---------------------------------------------------

int Traverse(PyObject *self, visitproc visit, void *arg) {
  return VisitTypeAndFields(self, visit, arg, FieldsOf(AsContext(self)));
}

// Fields go back to None rather than null: the completions module reads
// them without checks, also from a finalizer during cycle collection.
int Clear(PyObject *self) {
  ResetFieldsToNone(FieldsOf(AsContext(self)));
  return 0;
}

void Dealloc(PyObject *self) { DeallocHeapObject(self, FieldsOf(AsContext(self))); }

// Ignores its arguments; Init parses them.
PyObject *New(PyTypeObject *type, PyObject *, PyObject *) { return AllocContext(type); }

// Init and the setter both go through this check, so the isolation reasons field only ever holds a
// dict or None.
int CheckReasons(PyObject *value) {
  if (value == Py_None || PyDict_Check(value)) return 0;
  PyErr_Format(PyExc_TypeError, "isolation reasons must be a dict or None, not %.200s",
               Py_TYPE(value)->tp_name);
  return -1;
}

// CInferContext(engine=None, out_of_time=False, reason_incomplete=None,
//               isolated=0, isolation_reasons=None)
int Init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"engine", "out_of_time", "reason_incomplete", "isolated",
                                 "isolation_reasons", nullptr};
  PyObject *engine = Py_None;
  int out_of_time = 0;
  PyObject *reason = Py_None;
  Py_ssize_t isolated = 0;
  PyObject *reasons = Py_None;
  // The format reads engine and reason_incomplete as any object, out_of_time by truth value ("p"),
  // isolated as a Py_ssize_t ("n") and isolation_reasons as any object. For example,
  // CInferContext(out_of_time=[1]) stores 1.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OpOnO:CInferContext", const_cast<char **>(kwlist),
                                   &engine, &out_of_time, &reason, &isolated, &reasons)) {
    return -1;
  }
  // The check runs before any field is written, so a failed __init__ leaves the object as it was.
  if (CheckReasons(reasons) < 0) return -1;
  CInferContextObject *ctx = AsContext(self);
  roraruva::SetField(ctx->fEngine, engine);
  // Init never touches fParent, fWholeExpr, fDone or fSubContextFlag, so calling __init__ again
  // keeps them.
  ctx->fOutOfTime = out_of_time;
  roraruva::SetField(ctx->fReasonIncomplete, reason);
  ctx->_CInferContext__fIsolated = isolated;
  roraruva::SetField(ctx->_CInferContext__fIsolationReasons, reasons);
  return 0;
}

// ---- interpreter methods ------------------------------------------------

PyObject *PySubContext(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"flag", nullptr};
  int flag = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:SubContext", const_cast<char **>(kwlist), &flag)) {
    return nullptr;
  }
  // n = 1 makes SubContext honour the flag, including the default 0.
  SubContextOptArgs opt{1, flag};
  return g_vtable.SubContext(AsContext(self), &opt);
}

PyObject *PySetWholeExpr(PyObject *self, PyObject *fully_scoped) {
  return g_vtable.SetWholeExpr(AsContext(self), fully_scoped);
}

PyObject *PyOutOfTime(PyObject *self, PyObject *) {
  int r = g_vtable.OutOfTime(AsContext(self));
  // -2 is the error sentinel from OutOfTime, so the exception it set is propagated.
  if (r == -2) return nullptr;
  return PyBool_FromLong(r);
}

PyObject *PyDone(PyObject *self, PyObject *) { return g_vtable.Done(AsContext(self)); }

// ---- attributes -----------------------------------------------------------

int RefuseDelete(PyObject *value, const char *name) {
  // A null value is how the interpreter asks a setter to delete the attribute.
  if (value != nullptr) return 0;
  PyErr_Format(PyExc_AttributeError, "cannot delete attribute '%s'", name);
  return -1;
}

PyObject *GetReasonIncomplete(PyObject *self, void *) {
  return Py_NewRef(AsContext(self)->fReasonIncomplete);
}
int SetReasonIncomplete(PyObject *self, PyObject *value, void *) {
  if (RefuseDelete(value, "fReasonIncomplete") < 0) return -1;
  roraruva::SetField(AsContext(self)->fReasonIncomplete, value);
  return 0;
}

PyObject *GetOutOfTimeFlag(PyObject *self, void *) { return PyBool_FromLong(AsContext(self)->fOutOfTime); }
int SetOutOfTimeFlag(PyObject *self, PyObject *value, void *) {
  if (RefuseDelete(value, "fOutOfTime") < 0) return -1;
  // Any object is accepted and reduced to its truth value; for example, ctx.fOutOfTime = [] stores
  // 0.
  int truth = PyObject_IsTrue(value);
  if (truth < 0) return -1;
  AsContext(self)->fOutOfTime = truth;
  return 0;
}

PyObject *GetIsolated(PyObject *self, void *) {
  return PyLong_FromSsize_t(AsContext(self)->_CInferContext__fIsolated);
}
int SetIsolated(PyObject *self, PyObject *value, void *) {
  if (RefuseDelete(value, "_CInferContext__fIsolated") < 0) return -1;
  Py_ssize_t marker = PyNumber_AsSsize_t(value, PyExc_OverflowError);
  // -1 is also a valid marker, so only a pending exception means failure; values outside the
  // Py_ssize_t range raise OverflowError.
  if (marker == -1 && PyErr_Occurred()) return -1;
  AsContext(self)->_CInferContext__fIsolated = marker;
  return 0;
}

PyObject *GetIsolationReasons(PyObject *self, void *) {
  return Py_NewRef(AsContext(self)->_CInferContext__fIsolationReasons);
}
int SetIsolationReasons(PyObject *self, PyObject *value, void *) {
  if (RefuseDelete(value, "_CInferContext__fIsolationReasons") < 0 || CheckReasons(value) < 0) return -1;
  roraruva::SetField(AsContext(self)->_CInferContext__fIsolationReasons, value);
  return 0;
}

// There is no setter, so only SubContext sets this flag.
PyObject *GetSubContextFlag(PyObject *self, void *) {
  return PyLong_FromLong(AsContext(self)->fSubContextFlag);
}
// There is no setter, so only Done can set fDone, and it never clears it.
PyObject *GetDone(PyObject *self, void *) { return PyBool_FromLong(AsContext(self)->fDone); }

PyMethodDef kMethods[] = {
    {"SubContext", AsPyCFunction(PySubContext), METH_VARARGS | METH_KEYWORDS,
     "SubContext(flag=0): a new context derived from this one."},
    {"SetWholeExpr", PySetWholeExpr, METH_O, "Records the expression being inferred."},
    {"OutOfTime", PyOutOfTime, METH_NOARGS, "Whether the time for inference is used up."},
    {"Done", PyDone, METH_NOARGS, "Releases the context."},
    {nullptr, nullptr, 0, nullptr},
};

// These are read-only from Python and change only through Init, SubContext and SetWholeExpr.
PyMemberDef kMembers[] = {
    {"fEngine", T_OBJECT, offsetof(CInferContextObject, fEngine), READONLY, nullptr},
    {"fParent", T_OBJECT, offsetof(CInferContextObject, fParent), READONLY, nullptr},
    {"fWholeExpr", T_OBJECT, offsetof(CInferContextObject, fWholeExpr), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef kGetSet[] = {
    {"fReasonIncomplete", GetReasonIncomplete, SetReasonIncomplete, nullptr, nullptr},
    {"fOutOfTime", GetOutOfTimeFlag, SetOutOfTimeFlag, nullptr, nullptr},
    {"_CInferContext__fIsolated", GetIsolated, SetIsolated, nullptr, nullptr},
    {"_CInferContext__fIsolationReasons", GetIsolationReasons, SetIsolationReasons, nullptr, nullptr},
    {"fSubContextFlag", GetSubContextFlag, nullptr, nullptr, nullptr},
    {"fDone", GetDone, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char *>("The state of one inference request.")},
    {Py_tp_new, reinterpret_cast<void *>(New)},
    {Py_tp_init, reinterpret_cast<void *>(Init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(Traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(Clear)},
    {Py_tp_methods, kMethods},
    {Py_tp_members, kMembers},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "roraruva.inferencectx.CInferContext",
    sizeof(CInferContextObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    kSlots,
};

}  // namespace

PyTypeObject *MakeInferContextType() {
  // The table is filled before the type is made, so every object allocated from the type finds
  // complete entries through its __pyx_vtab.
  g_vtable.SubContext = SubContext;
  g_vtable.SetWholeExpr = SetWholeExpr;
  g_vtable.OutOfTime = OutOfTime;
  g_vtable.Done = Done;
  return MakeHeapType(&kSpec, &g_vtable);
}

}  // namespace siblings::inferencectx

// What every owner of a definition scan shares: the kinds that make a name
// defined, making its _CIsDefinedSupport, opening the scan's info-bytes
// iterator, and the guard that finishes that iterator on every way out.
#pragma once

#include <Python.h>

#include <utility>

#include "frame/bound_contract.hpp"
#include "frame/classes.hpp"
#include "runtime/calls.hpp"
#include "runtime/errors.hpp"
#include "runtime/finally_call.hpp"
#include "runtime/interned.hpp"

namespace roraruva::completionsbuilder {

// Binding-like kinds (a use, a binding, an annotated binding, a type
// parameter): a match of one of these is what makes a name defined.
inline bool IsBindingLikeKind(char kind) noexcept {
  return kind == *contract.kGetKind || kind == *contract.kSetKind ||
         kind == *contract.kSetTypeHintKind || kind == *contract.kTypeParameterKind;
}

// `_CIsDefinedSupport(engine, engine._fLocCache)`.  New reference, or null
// with the exception set.
inline PyObject *NewIsDefinedSupport(PyObject *engine) {
  const PyRef loc_cache = PyRef::steal(GetAttr(engine, RORARUVA_NAME("_fLocCache")));
  if (!loc_cache) return nullptr;
  return Call(AsObject(&CIsDefinedSupportType), engine, loc_cache.get());
}

// The support a builder or a name finder keeps: `shared` when the caller gave
// one (the keyword-only `is_defined_support` of both constructors, so that
// the objects a caller makes for one engine share one support and its kind
// filters), else a new one as NewIsDefinedSupport makes it.  `shared` may be
// null (not given) or None (the same); anything else must be a
// _CIsDefinedSupport: TypeError "Cannot convert <type> to <support type>".
// New reference, or null with the exception set.
inline PyObject *SharedOrNewIsDefinedSupport(PyObject *engine, PyObject *shared) {
  if (shared == nullptr || shared == Py_None) return NewIsDefinedSupport(engine);
  if (ExpectInstance(shared, &CIsDefinedSupportType) < 0) return nullptr;
  return Py_NewRef(shared);
}

// `InfoBytesIter(...)` for a scan, checked to be a CInfoBytesIter that is not
// None (AttributeError "AdvanceToNext": the first call a scan makes).  Empty
// with the exception set on failure.
inline Ref<ct::CInfoBytesIterObject> OpenInfoBytesIter(PyObject *ibytes, PyObject *for_loc,
                                                       PyObject *for_scope, PyObject *engine,
                                                       PyObject *ctx,
                                                       const ct::InfoBytesIterOptArgs *opt) {
  PyRef iter = PyRef::steal(contract.InfoBytesIter(ibytes, for_loc, for_scope, engine, ctx, opt));
  if (!iter || ExpectInstance(iter.get(), contract.CInfoBytesIter) < 0) return {};
  if (iter.IsNone()) {
    RaiseNoneAttribute("AdvanceToNext");
    return {};
  }
  return std::move(iter).As<ct::CInfoBytesIterObject>();
}

// Owns one open info-bytes iterator and calls its Done exactly once.
//
// The success path calls Finish() and checks it; on any other way out the
// destructor finishes the iterator.  An exception already pending is kept
// across Done; if Done raises as well, Done's exception wins and carries the
// pending one as its context (the order a `finally` block gives).
class InfoIterScan {
 public:
  // Takes over `iter`, a CInfoBytesIter (never None: the caller checks).
  explicit InfoIterScan(Ref<ct::CInfoBytesIterObject> iter) noexcept : iter_(std::move(iter)) {}
  InfoIterScan(const InfoIterScan &) = delete;
  InfoIterScan &operator=(const InfoIterScan &) = delete;
  ~InfoIterScan() {
    if (iter_) (void)Finish();
  }

  ct::CInfoBytesIterObject *get() const noexcept { return iter_.get(); }
  ct::CInfoBytesIterVTable *ops() const noexcept { return Ops(iter_); }

  // 0, or -1 with an exception set (Done's own, or the one pending before).
  int Finish() noexcept {
    const Ref<ct::CInfoBytesIterObject> iter = std::move(iter_);
    if (!iter) return PyErr_Occurred() ? -1 : 0;
    return CallAsFinally([&iter] { return Ops(iter)->Done(iter.get()); });
  }

 private:
  Ref<ct::CInfoBytesIterObject> iter_;
};

}  // namespace roraruva::completionsbuilder

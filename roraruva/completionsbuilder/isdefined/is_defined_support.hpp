// What every owner of a definition scan shares: making its _CIsDefinedSupport,
// opening the scan's info-bytes iterator, and the guard that finishes that
// iterator on every way out.
#pragma once

#include <Python.h>

#include <utility>

#include "frame/bound_contract.hpp"
#include "frame/classes.hpp"
#include "runtime/errors.hpp"
#include "runtime/finally_call.hpp"
#include "runtime/interned.hpp"
#include "runtime/named_calls.hpp"

namespace roraruva::completionsbuilder {

// `_CIsDefinedSupport(engine, engine._fLocCache)`.  New reference, or null
// with the exception set.
inline PyObject *NewIsDefinedSupport(PyObject *engine) {
  roraruva::PyRef loc_cache = roraruva::PyRef::steal(GetAttr(engine, RORARUVA_NAME("_fLocCache")));
  if (!loc_cache) return nullptr;
  PyObject *args[] = {engine, loc_cache.get()};
  return PyObject_Vectorcall(reinterpret_cast<PyObject *>(&CIsDefinedSupportType), args, 2,
                             nullptr);
}

// `InfoBytesIter(...)` for a scan, checked to be a CInfoBytesIter that is not
// None (AttributeError "AdvanceToNext": the first call a scan makes).  Empty
// with the exception set on failure.
inline roraruva::PyRef OpenInfoBytesIter(PyObject *ibytes, PyObject *for_loc, PyObject *for_scope,
                                         PyObject *engine, PyObject *ctx,
                                         const ct::InfoBytesIterOptArgs *opt) {
  roraruva::PyRef iter = roraruva::PyRef::steal(
      contract.InfoBytesIter(ibytes, for_loc, for_scope, engine, ctx, opt));
  if (!iter || ExpectInstance(iter.get(), contract.CInfoBytesIter) < 0) return {};
  if (iter.get() == Py_None) {
    RaiseNoneAttribute("AdvanceToNext");
    return {};
  }
  return iter;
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
  explicit InfoIterScan(roraruva::PyRef iter) noexcept : iter_(std::move(iter)) {}
  InfoIterScan(const InfoIterScan &) = delete;
  InfoIterScan &operator=(const InfoIterScan &) = delete;
  ~InfoIterScan() {
    if (iter_) (void)Finish();
  }

  ct::CInfoBytesIterObject *get() const noexcept { return iter_.as<ct::CInfoBytesIterObject>(); }
  ct::CInfoBytesIterVTable *ops() const noexcept { return VTableOf(get()); }

  // 0, or -1 with an exception set (Done's own, or the one pending before).
  int Finish() noexcept {
    roraruva::PyRef iter = std::move(iter_);
    if (!iter) return PyErr_Occurred() ? -1 : 0;
    auto *it = iter.as<ct::CInfoBytesIterObject>();
    return CallAsFinally([it] { return VTableOf(it)->Done(it); });
  }

 private:
  roraruva::PyRef iter_;
};

}  // namespace roraruva::completionsbuilder

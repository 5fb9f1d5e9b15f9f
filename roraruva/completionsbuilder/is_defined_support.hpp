// What every owner of a definition scan shares: the guard that finishes the
// scan's info-bytes iterator on every way out.
#pragma once

#include <Python.h>

#include <utility>

#include "bound_contract.hpp"

namespace roraruva::completionsbuilder {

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
    PyObject *exc_type, *exc_value, *exc_tb;
    PyErr_Fetch(&exc_type, &exc_value, &exc_tb);
    auto *it = iter.as<ct::CInfoBytesIterObject>();
    roraruva::PyRef done = roraruva::PyRef::steal(VTableOf(it)->Done(it));
    if (exc_type == nullptr) return done ? 0 : -1;
    if (done) {
      PyErr_Restore(exc_type, exc_value, exc_tb);
    } else {
      _PyErr_ChainExceptions(exc_type, exc_value, exc_tb);
    }
    return -1;
  }

 private:
  roraruva::PyRef iter_;
};

}  // namespace roraruva::completionsbuilder

// Native form of the context helper shared with the engine's inference
// context module: the context's private isolation test.
#pragma once

#include <Python.h>

#include "roraruva/completionsbuilder/frame/bound_contract.hpp"
#include "roraruva/contract/pyref.hpp"

namespace roraruva::completionsbuilder {

// 1 when the context is isolated for `reason`: isolated at all, and either
// without recorded reasons, asked with no reason (None), or with `reason`
// among the recorded ones.  0 when it is not isolated.  -2 with the exception
// set when the membership test fails (an unhashable reason, for instance).
inline int _CInferContext__Isolated(ct::CInferContextObject *ctx, PyObject *reason) {
  if (ctx->_CInferContext__fIsolated == 0) return 0;
  const auto reasons = Borrowed<>::Of(ctx->_CInferContext__fIsolationReasons);
  if (!reasons || reasons.IsNone() || reason == Py_None) return 1;
  // Held while the reason's __hash__ / __eq__ run: they may replace the
  // context's reasons and so release the dictionary being searched.
  const PyRef held = reasons.Hold();
  const int found = PyDict_CheckExact(held.get()) ? PyDict_Contains(held.get(), reason)
                                                  : PySequence_Contains(held.get(), reason);
  return found < 0 ? -2 : found;
}

}  // namespace roraruva::completionsbuilder

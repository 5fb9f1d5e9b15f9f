// What every native sibling module shares: the control block of
// roraruva._siblingcontrol (the fault switch and the protocol counters that
// tests read), bound once when the sibling module initialises.
//
// Every operation that the completions module can call (direct operations,
// exported functions, interpreter-level methods) starts with
// `if (FaultPoint("Class.Op") < 0) return <sentinel>;` so that a fault sweep
// can make the Nth sibling call raise.
#pragma once

#include <Python.h>

namespace siblings {

struct ControlBlock {
  long long calls;          // sibling calls counted since the last reset
  long long fail_at;        // the call number that raises; 0: none
  PyObject *fail_type;      // exception class raised (owned by the control module)
  long long iters_opened;   // info-bytes iterators made
  long long iters_finished; // info-bytes iterators whose Done ran (first time)
  long long contexts_made;      // sub-contexts made (SubContext, any flag)
  long long contexts_finished;  // sub-contexts whose Done ran (first time)
  long long resolve_contexts_made;      // SubContext(1)
  long long resolve_contexts_finished;  // their Done
};

inline constexpr const char *kControlCapsuleName = "roraruva._siblingcontrol.ControlBlock";

// Per shared object; every copy points to the one block of the control module.
inline ControlBlock *g_control = nullptr;

// Imports roraruva._siblingcontrol and binds its block.  0, or -1 with an
// exception set.  Call from the sibling module's exec step.
inline int BindControl() {
  if (g_control != nullptr) return 0;
  // PyCapsule_Import walks the dotted path by attribute access, so the
  // submodule must be imported before it can be found.
  PyObject *control_module = PyImport_ImportModule("roraruva._siblingcontrol");
  if (control_module == nullptr) return -1;
  Py_DECREF(control_module);
  g_control = static_cast<ControlBlock *>(PyCapsule_Import(kControlCapsuleName, 0));
  return g_control != nullptr ? 0 : -1;
}

// Counts one sibling call and raises the injected fault when its number
// comes up.  0, or -1 with the exception set.
inline int FaultPoint(const char *operation) {
  ControlBlock *c = g_control;
  if (c == nullptr) return 0;
  c->calls++;
  if (c->fail_at != 0 && c->calls == c->fail_at) {
    PyErr_Format(c->fail_type ? c->fail_type : PyExc_RuntimeError,
                 "injected sibling fault at call %lld (%s)", c->calls, operation);
    return -1;
  }
  return 0;
}

}  // namespace siblings

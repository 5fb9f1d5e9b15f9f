// Declarations shared by the source files of roraruva.symbolinfo.  Each file
// holds one class or one group of functions and adds what it defines to the
// module through its Add... function (0, or -1 with an exception set).
#pragma once

#include <Python.h>

#include "roraruva/contract/symbolinfo.hpp"

namespace siblings::symbolinfo {

namespace ct = roraruva::contract;

extern PyTypeObject CLocationCacheType;
extern PyTypeObject CKindFilterType;
extern PyTypeObject CSingleResolvedInfoType;
extern PyTypeObject CFullyScopedNameType;
extern PyTypeObject CDefInfoType;
extern PyTypeObject CArgTextInfoType;
extern PyTypeObject CInfoBytesBuilderType;

// The scope-name constants (exported variables; made by AddVocabulary).
extern PyObject *kModuleScopeName;
extern PyObject *_kDotLineScopeName;

// JoinTwoScopeNames without counting a sibling call: `name` inside `scope`
// ("" or None: the module scope).
PyObject *JoinScopeNames(PyObject *scope, PyObject *name);
PyObject *JoinTwoScopeNames(PyObject *scope, PyObject *name);

// A new CArgTextInfo / CDefInfo from native values (`name` may be null for
// None).  New reference, or null with an exception set.
PyObject *NewArgTextInfo(PyObject *name, Py_ssize_t pos_index, const char *star, bool has_default,
                         bool pos_only, bool kw_only);
PyObject *NewDefInfo(PyObject *name, PyObject *arg_info_list);

int AddVocabulary(PyObject *module);
int AddScopeNameFunctions(PyObject *module);
int AddNestedTextFunctions(PyObject *module);
int AddLiteralInfoFunctions(PyObject *module);
int AddDefInfoClasses(PyObject *module);
int AddDefInfoParser(PyObject *module);
int AddLocationCache(PyObject *module);
int AddKindFilter(PyObject *module);
int AddSingleResolvedInfo(PyObject *module);
int AddFullyScopedName(PyObject *module);
int AddInfoBytesBuilder(PyObject *module);

}  // namespace siblings::symbolinfo

// The fields of _CIsDefinedSupport, described once (see frame/fields.hpp).
#pragma once

#include <Python.h>

#include <cstddef>

#include "frame/classes.hpp"
#include "frame/fields.hpp"

namespace roraruva::completionsbuilder {

inline constexpr FieldList kIsDefinedSupportFields{{
    ObjectField(RORARUVA_MEMBER(CIsDefinedSupportObject, _fEngine),
                InstanceOf(&BoundContract::CInferenceEngine)),
    ObjectField(RORARUVA_MEMBER(CIsDefinedSupportObject, _fLocCache),
                InstanceOf(&BoundContract::CLocationCache)),
    // The 32 info filters, built by the constructor.
    ObjectField(RORARUVA_MEMBER(CIsDefinedSupportObject, _fInfoFilterList), ExactList()),
}};
static_assert(CoversLayout(kIsDefinedSupportFields,
                           offsetof(CIsDefinedSupportObject, __pyx_vtab) + sizeof(void *),
                           sizeof(CIsDefinedSupportObject)));

}  // namespace roraruva::completionsbuilder

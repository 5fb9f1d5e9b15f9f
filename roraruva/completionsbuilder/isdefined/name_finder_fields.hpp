// The fields of CSingleScopeNameFinder, described once (see
// frame/fields.hpp).
#pragma once

#include <Python.h>

#include <cstddef>

#include "frame/classes.hpp"
#include "frame/fields.hpp"

namespace roraruva::completionsbuilder {

// Names a member of the finder's layout for the field list below; it is undefined again after the
// list so the short name does not reach files that include this header.
#define RORARUVA_FINDER_MEMBER(member) RORARUVA_MEMBER(CSingleScopeNameFinderObject, member)

// One entry per own field, in layout order. The second argument of each object field is what a
// store into that field checks (the engine's class, an exact set or list, the support class), and
// each flag field starts false.
inline constexpr FieldList kNameFinderFields{{
    ObjectField(RORARUVA_FINDER_MEMBER(_fEngine), InstanceOf(&BoundContract::CInferenceEngine)),
    ObjectField(RORARUVA_FINDER_MEMBER(fNamesUsed), ExactSet()),
    ObjectField(RORARUVA_FINDER_MEMBER(fDefinedNames), ExactSet()),
    ObjectField(RORARUVA_FINDER_MEMBER(fFromFutureNames), ExactSet()),
    ObjectField(RORARUVA_FINDER_MEMBER(_fNamesForKind), ExactList()),
    FlagField(RORARUVA_FINDER_MEMBER(_fIncludeDotted), false),
    FlagField(RORARUVA_FINDER_MEMBER(_fIncludeSubscripted), false),
    FlagField(RORARUVA_FINDER_MEMBER(_fIncludePrivate), false),
    ObjectField(RORARUVA_FINDER_MEMBER(_fNamesToSkip), ExactSet()),
    ObjectField(RORARUVA_FINDER_MEMBER(_fIsDefinedSupport), InstanceOf(&CIsDefinedSupportType)),
}};
// Checked at compile time against the span from the end of the CDestroyable part to the end of the
// finder, so the list has to be changed together with the struct.
static_assert(CoversLayout(kNameFinderFields, sizeof(ct::CDestroyableObject),
                           sizeof(CSingleScopeNameFinderObject)));
// The base part must sit at offset 0 so that a finder pointer can be used as a pointer to its
// CDestroyable base.
static_assert(offsetof(CSingleScopeNameFinderObject, base) == 0);

#undef RORARUVA_FINDER_MEMBER

}  // namespace roraruva::completionsbuilder

// The fields of CCompletionsBuilder, described once (see frame/fields.hpp).
#pragma once

#include <Python.h>

#include <cstddef>

#include "frame/classes.hpp"
#include "frame/fields.hpp"

namespace roraruva::completionsbuilder {

// Each entry takes the member's offset and type from CCompletionsBuilderObject, so the list stays
// tied to the struct.
#define RORARUVA_BUILDER_MEMBER(member) RORARUVA_MEMBER(CCompletionsBuilderObject, member)

// Object fields name the values they accept (instances of the bound engine or name classes, exact
// sets or dicts); flag fields start as false.
inline constexpr FieldList kCompletionsBuilderFields{{
    ObjectField(RORARUVA_BUILDER_MEMBER(_fEngine), InstanceOf(&BoundContract::CInferenceEngine)),
    ObjectField(RORARUVA_BUILDER_MEMBER(_fVisibleFrom),
                InstanceOf(&BoundContract::CFullyScopedName)),
    FlagField(RORARUVA_BUILDER_MEMBER(_fForAttrib), false),
    FlagField(RORARUVA_BUILDER_MEMBER(_fLeafOnly), false),
    FlagField(RORARUVA_BUILDER_MEMBER(_fInvocationKeywordArgsOnly), false),
    FlagField(RORARUVA_BUILDER_MEMBER(_fIncludeBuiltins), false),
    FlagField(RORARUVA_BUILDER_MEMBER(_fIncludeUsed), false),
    FlagField(RORARUVA_BUILDER_MEMBER(_fIncludePosOnlyArgs), false),
    ObjectField(RORARUVA_BUILDER_MEMBER(_fOnlyTheseNames), ExactSet()),
    ObjectField(RORARUVA_BUILDER_MEMBER(_fFullyScopedDict), ExactDict()),
    ObjectField(RORARUVA_BUILDER_MEMBER(_fResolvedDict), ExactDict()),
    ObjectField(RORARUVA_BUILDER_MEMBER(_fCompletionsDict), ExactDict()),
    ObjectField(RORARUVA_BUILDER_MEMBER(_fIncompleteDict), ExactDict()),
    FlagField(RORARUVA_BUILDER_MEMBER(_fRewriteScopesIfInstanceScope), false),
    // A _CIsDefinedSupport after construction, but a restored state may hold
    // anything here.
    ObjectField(RORARUVA_BUILDER_MEMBER(_fIsDefinedSupport), AnyObject()),
}};
// The build fails unless CoversLayout accepts the list over the span from the end of the
// CDestroyable part to the end of the builder, so a member added to the struct must be added here
// too.
static_assert(CoversLayout(kCompletionsBuilderFields, sizeof(ct::CDestroyableObject),
                           sizeof(CCompletionsBuilderObject)));
// The base at offset 0 lets a builder pointer serve as a pointer to its CDestroyable part.
static_assert(offsetof(CCompletionsBuilderObject, base) == 0);

#undef RORARUVA_BUILDER_MEMBER

}  // namespace roraruva::completionsbuilder

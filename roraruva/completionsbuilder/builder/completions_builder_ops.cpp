// CCompletionsBuilder: installation of its direct operations and methods.
#include "builder/completions_builder.hpp"
#include "frame/classes.hpp"
#include "frame/method_tables.hpp"

namespace roraruva::completionsbuilder {

// Fills the builder's table of direct operations and the type's constructor slot. The exec step
// runs it before the type is readied, since the table and base are known only once CDestroyable is
// bound.
int SetUpCompletionsBuilderOps(PyTypeObject *type, ct::CCompletionsBuilderVTable *vtable) {
  // The CDestroyable entries in front were copied by the caller and stay.
  vtable->Build = builder::Build;
  // Underscored entries are still table entries: Build and the domain and name code in sibling
  // files call them through `Ops(self)`.
  vtable->_FindInvocationKeywordArgs = builder::FindInvocationKeywordArgs;
  vtable->_AddAllNamesFromResolved = builder::AddAllNamesFromResolved;
  vtable->GetCompletionsDict = builder::GetCompletionsDict;
  vtable->_AddToCompletionNames = builder::AddToCompletionNames;
  vtable->_AddNamesFromInfoBytesDict = builder::AddNamesFromInfoBytesDict;
  vtable->_MaybeAddSingleName = builder::MaybeAddSingleName;
  vtable->_AddFullyScopedToDicts = builder::AddFullyScopedToDicts;
  vtable->_AddToDomainsFromSingleNameResolved = builder::AddToDomainsFromSingleNameResolved;
  // The constructor has no table entry; as `tp_init` it is reached by creating a builder from the
  // interpreter.
  type->tp_init = builder::Init;
  // Nothing here can fail.
  return 0;
}

// In the order the methods are bound into the class.
PyMethodDef kCompletionsBuilderMethods[] = {
    {"Build", AsCFunction(builder::BuildMethod), kFastCall,
     " Called to fill in the completion dict with names from resolved "},
    {"_FindInvocationKeywordArgs", AsCFunction(builder::FindInvocationKeywordArgsMethod),
     kFastCall,
     " Remove all arg names that can't be used as keyword= names when\n"
     "    invoking the a call: position only args, *<name>, **<kw> can't be\n"
     "    used.  In .pyi files __<name> args are considered position only -- this\n"
     "    is / was the typeshed convention before / syntax is used."},
    {"_AddAllNamesFromResolved", AsCFunction(builder::AddAllNamesFromResolvedMethod), kFastCall,
     " Add all names for all items in the resolved set "},
    {"GetCompletionsDict", AsCFunction(builder::GetCompletionsDictMethod), kFastCall,
     " Get the return dice.  Should be called after Build is complete "},
    {"_GetScopeIter", AsCFunction(builder::GetScopeIterMethod), kFastCall,
     " Returns scope iter for given SingleResolvedInfo or None if can't iterate\n"
     "    through scopes "},
    {"_AddToCompletionNames", AsCFunction(builder::AddToCompletionNamesMethod), kFastCall,
     " Add names defined by all scopes in the scope info iterator "},
    {"_AddNamesFromInfoBytesDict", AsCFunction(builder::AddNamesFromInfoBytesDictMethod),
     kFastCall, nullptr},
    {"_MaybeAddSingleName", AsCFunction(builder::MaybeAddSingleNameMethod), kFastCall,
     " Decide whether to add a name and add it if appropriate.  The name and\n"
     "    compound_ibytes come out of info and in turn info came from the info_iter.\n"
     "    The inst_names is true if the name came from info.inst_type_equivs. "},
    {"_AddFullyScopedToDicts", AsCFunction(builder::AddFullyScopedToDictsMethod), kFastCall,
     nullptr},
    {"_AddToDomainsFromSingleNameResolved",
     AsCFunction(builder::AddToDomainsFromSingleNameResolvedMethod), kFastCall, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace roraruva::completionsbuilder

// The info-bytes vocabulary: one ASCII kind character per kind of entry.
//
// An entry is ":" + kind + payload, or "=" + expression for a plain
// equivalence.  These values are fixed for the whole project; the exported
// `char` variables and prefix objects of the module are made from them.
#pragma once

#include <Python.h>

namespace siblings::symbolinfo::kinds {

inline constexpr char kGet = 'g';
inline constexpr char kSet = 's';
inline constexpr char kSetTypeHint = 'h';
inline constexpr char kTypeParameter = 'p';
inline constexpr char kGlobal = 'G';
inline constexpr char kNonlocal = 'N';
inline constexpr char kImport = 'i';
inline constexpr char kFromImport = 'F';
inline constexpr char kImportAsName = 'a';
inline constexpr char kArg = 'A';
inline constexpr char kFunction = 'f';
inline constexpr char kMethod = 'm';
inline constexpr char kUnboundMethod = 'u';
inline constexpr char kClass = 'c';
inline constexpr char kInstance = 'I';
inline constexpr char kModule = 'M';
inline constexpr char kTypedLiteral = 'L';
inline constexpr char kDefLineScope = 'D';
inline constexpr char kPlainEquiv = '=';

// Bytes in front of a kind's payload (":" and the kind character).
inline constexpr int kPrefixLen = 2;

// The kind of one entry, read the way every consumer reads it: the second
// byte after a leading ":", anything else a plain equivalence.
inline char KindOfEntry(const char *data, Py_ssize_t size) {
  return size >= 2 && data[0] == ':' && data[1] != '\0' ? data[1] : kPlainEquiv;
}

inline bool IsDefKind(char kind) {
  return kind == kFunction || kind == kMethod || kind == kUnboundMethod;
}

}  // namespace siblings::symbolinfo::kinds

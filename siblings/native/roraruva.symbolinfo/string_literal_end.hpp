// Skipping a string literal in UTF-8 source text.
#pragma once

#include <Python.h>

namespace siblings {

// Offset just after the string literal whose opening quote is at `pos`
// (single or triple quoted; a backslash escapes the byte after it).  An
// unterminated literal runs to `end`.
inline Py_ssize_t StringLiteralEnd(const char *text, Py_ssize_t pos, Py_ssize_t end) {
  const char quote = text[pos];
  const bool triple = pos + 2 < end && text[pos + 1] == quote && text[pos + 2] == quote;
  Py_ssize_t i = pos + (triple ? 3 : 1);
  while (i < end) {
    const char c = text[i];
    if (c == '\\') {
      i += 2;
    } else if (c != quote) {
      ++i;
    } else if (!triple) {
      return i + 1;
    } else if (i + 2 < end && text[i + 1] == quote && text[i + 2] == quote) {
      return i + 3;
    } else {
      ++i;
    }
  }
  return end;
}

}  // namespace siblings

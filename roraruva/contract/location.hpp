// Contract of kernlib.location.  The module reaches `GetLocalName` through
// the module global `location` by attribute lookup, so nothing is bound
// natively here; the header only names what is relied on.
//
//   location.GetLocalName(loc) -> str: the last path component of `loc`.
#pragma once

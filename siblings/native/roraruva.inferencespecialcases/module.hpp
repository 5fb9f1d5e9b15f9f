// The class of roraruva.inferencespecialcases.
#pragma once

#include <Python.h>

#include "roraruva/contract/inferencespecialcases.hpp"

namespace siblings::inferencespecialcases {

PyTypeObject *MakeSpecialCasedTypesSupportType();

}  // namespace siblings::inferencespecialcases

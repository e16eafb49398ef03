// The current Env, set from the start to the host's own by the host's part of the layer, so that
// the calls made before any other code runs find it.
#pragma once

#include "win/env.h"

namespace win::detail {

extern Env* g_env;

}  // namespace win::detail

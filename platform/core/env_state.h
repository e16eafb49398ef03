// The current Env, the host's own from the start (see env.cpp).
#pragma once

#include "win/env.h"

namespace win::detail {

extern Env* g_env;

}  // namespace win::detail

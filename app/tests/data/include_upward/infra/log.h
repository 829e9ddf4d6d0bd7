/*
 * Passes on the value of base/base.h unchanged, 1 here.
 */
#pragma once

#include "base/base.h"

inline int log_value() { return base_value(); }

/*
 * Adds the base and log values, 1 + 1 here.
 */
#pragma once

#include "base/base.h"
#include "infra/log.h"

inline int high_value() { return base_value() + log_value(); }

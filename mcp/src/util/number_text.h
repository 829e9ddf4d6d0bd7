#pragma once
// The common decimal texts of doubles (tessaly/common/number_text.h) under tessaly-mcp's names.

#include "tessaly/common/number_text.h"

namespace tessaly::mcp {

using common::append_decimal_text;
using common::decimal_text;

}  // namespace tessaly::mcp

#pragma once
// Silences every logger of our programs: the targets feed them bad input by the million, and
// each refusal would be a log line.

#include "tessaly/common/logging.h"

#include <spdlog/spdlog.h>

namespace fuzz_support {

inline void quiet_logs() {
  spdlog::set_level(spdlog::level::off);
  tessaly::common::init_logging(tessaly::common::LogFilter::parse("", spdlog::level::off));
}

}  // namespace fuzz_support

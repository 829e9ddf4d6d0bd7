#include "util/uuid_text.h"

#include <uuid/uuid.h>

namespace tessaly::mcp {

std::string random_uuid_text() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

}  // namespace tessaly::mcp

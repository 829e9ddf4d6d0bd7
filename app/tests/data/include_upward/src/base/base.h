#pragma once

// The lowest folder of src/ in this tree; infra/, meant to sit below all of src/, reaches up to it.
inline int base_value() { return 1; }

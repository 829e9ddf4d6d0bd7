#include "skill_manifest.h"
#include <gtest/gtest.h>
TEST(Manifest, Placeholder) { EXPECT_TRUE(tessaly::skill_host::parse_skill_md("").ok() == false); }

/*
 * Checks that the test runner has created a Qt application object.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(AppHarness, RunsWithAnApplicationObject) { EXPECT_NE(QCoreApplication::instance(), nullptr); }

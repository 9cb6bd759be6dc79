#pragma once

// Waits for a condition while Qt's events run, then asserts it through GoogleTest. Qt's own
// QTRY_ macros report a timeout to QTest's logger and return, which a GoogleTest test never
// sees: a test that timed out would pass.

#include <gtest/gtest.h>

#include <QTest>

#define QV_TRY_VERIFY(expr)                                      \
    do {                                                         \
        (void)QTest::qWaitFor([&] { return bool(expr); }, 5000); \
        ASSERT_TRUE(expr) << "still false after 5 s: " #expr;    \
    } while (0)

#define QV_TRY_COMPARE(actual, expected)                                     \
    do {                                                                     \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000); \
        ASSERT_EQ((actual), (expected)) << "after 5 s: " #actual;            \
    } while (0)

#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

// The main of a test group whose tests need a Qt event loop (and, for D-Bus, an application
// object before the first connection). Include it from exactly one source of the group.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

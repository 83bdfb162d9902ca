// SPDX-License-Identifier: MIT
// main() of the peer tests that open sockets: the process first moves into a network namespace
// of its own (see own_network.h), then runs the Qt Test class.
#pragma once

#include "own_network.h"

#include <QCoreApplication>
#include <QTest>
#include <cstdio>

#define KQ_PEER_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char** argv)                                                                   \
    {                                                                                                 \
        const QString netns = kq::test::enterOwnNetworkNamespace();                                   \
        if (!netns.isEmpty())                                                                         \
            std::fprintf(stderr, "note: %s; tests that need it are skipped\n", qPrintable(netns));    \
        QCoreApplication app(argc, argv);                                                             \
        TestClass test;                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                    \
        return QTest::qExec(&test, argc, argv);                                                       \
    }

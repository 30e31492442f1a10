#pragma once

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QRandomGenerator>

// The program accepts ports up to 32767 only (a larger one falls back to 110), while
// the system hands out free ports above that. Test servers therefore listen on a free
// loopback port below, found by trying from a random place in the range.
inline bool ListenOnLowPort(QTcpServer* server)
{
    constexpr int first = 20000, span = 32767 - first;
    const int start = int(QRandomGenerator::global()->bounded(span));
    for (int i = 0; i < span; ++i) {
        if (server->listen(QHostAddress::LocalHost, quint16(first + (start + i) % span)))
            return true;
    }
    return false;
}

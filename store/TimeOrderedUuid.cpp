// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimeOrderedUuid.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QtEndian>
#include <array>
#include <mutex>

namespace {

// The 74 bits after the time (12 of rand_a, 62 of rand_b) as one counter: a new millisecond
// starts it at a random value below half its range, and each UUID within the same millisecond
// adds one, as RFC 9562 allows (6.2, method 2). Should it run out, the time moves on by one.
struct Generator
{
    std::mutex lock;
    quint64 millis = 0;
    quint64 high = 0; // the 12 bits of rand_a
    quint64 low = 0;  // the 62 bits of rand_b
    QRandomGenerator random = QRandomGenerator::securelySeeded();
};

Generator &generator()
{
    static Generator shared;
    return shared;
}

} // namespace

QUuid TimeOrderedUuid::next()
{
    const std::array<uchar, 16> bytes = nextBytes();
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}

std::array<uchar, 16> TimeOrderedUuid::nextBytes()
{
    Generator &g = generator();
    const std::lock_guard<std::mutex> hold(g.lock);
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    if (now > g.millis) {
        g.millis = now;
        g.high = g.random.generate() & 0x7ff; // room to count up within the millisecond
        g.low = g.random.generate64() & 0x3fffffffffffffffULL;
    } else if (++g.low > 0x3fffffffffffffffULL) {
        g.low = 0;
        if (++g.high > 0xfff) {
            ++g.millis;
            g.high = 0;
        }
    }
    std::array<uchar, 16> bytes{};
    qToBigEndian<quint64>((g.millis << 16) | 0x7000 | g.high, bytes.data());
    qToBigEndian<quint64>(0x8000000000000000ULL | g.low, bytes.data() + 8);
    return bytes;
}

QString TimeOrderedUuid::nextText()
{
    return next().toString(QUuid::WithoutBraces);
}

#pragma once

// Damages recordings for the reader tests: overwrites the back part of a file with random
// bytes, as a disk fault or a torn write leaves it.

#include <QFile>
#include <QString>

#include <cstdint>
#include <random>

// Overwrites the file from vl_dFrom (a share of its length) to its end; false when the
// file cannot be written.
inline bool RecTestScramble(const QString &path, double vl_dFrom = 0.5, uint32_t seed = 7)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 nLen = f.size();
    const qint64 nFrom = static_cast<qint64>(nLen * vl_dFrom);
    QByteArray junk(nLen - nFrom, '\0');
    std::mt19937 rng(seed);
    for (char &c : junk)
        c = static_cast<char>(rng());
    return f.seek(nFrom) && f.write(junk) == junk.size();
}

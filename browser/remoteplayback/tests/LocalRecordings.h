#pragma once

// Record folders for the playback library's tests, written by the recorder's own test
// writer (in a program of its own) and reshaped here: old day folders without "UTC",
// text-track records, backup GOP index files whose uncopied GOPs have size 0.

#include "browser/remoteplayback/CRecFunc.h"
#include "browser/remoteplayback/CRecordProfile.h"

#include "record/stDef_RecordFile.h"

#include "testkit/QxTestKit.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace LocalServeTests
{
constexpr uint64_t kDay = 86400000ULL;
constexpr uint64_t kT0 = 20157ULL * kDay + 12 * 3600000ULL; // 2025-03-10 12:00 UTC

// Writes GOPs of 1 s with the recorder's writer; the image paths written.
inline QStringList WriteRecording(const QString &root, int ch, int kind, uint64_t start, int gops, int mode = 1)
{
    const std::string cmd = QxTest::BesideTest("rpb_fixture_writer") + " '" + root.toStdString() + "' " +
                            std::to_string(ch) + " " + std::to_string(kind) + " " + std::to_string(start) + " " +
                            std::to_string(gops) + " 1000 " + std::to_string(mode);
    return QString::fromStdString(QxTest::ShellOutput(cmd)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QString DatOf(const QString &img)
{
    return img.left(img.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".dat");
}

struct GopEntry
{
    uint32_t nOffset;
    uint64_t nTime;
};

// The entries of a version-0 GOP index file, start entry included.
inline std::vector<GopEntry> ReadDatV0(const QString &dat)
{
    const QByteArray raw = ReadAll(dat);
    std::vector<GopEntry> out;
    for (qsizetype i = 0; i + 12 <= raw.size(); i += 12)
    {
        GopEntry e{};
        std::memcpy(&e.nOffset, raw.constData() + i, 4);
        std::memcpy(&e.nTime, raw.constData() + i + 4, 8);
        out.push_back(e);
    }
    return out;
}

// The GOPs of an image as its version-0 GOP index gives them (after the start entry).
inline std::vector<QByteArray> GopSlices(const QString &img)
{
    const QByteArray bytes = ReadAll(img);
    const auto e = ReadDatV0(DatOf(img));
    std::vector<QByteArray> out;
    for (size_t i = 1; i < e.size(); ++i)
    {
        const uint32_t end = i + 1 < e.size() ? e[i + 1].nOffset : uint32_t(bytes.size());
        out.push_back(bytes.mid(e[i].nOffset, end - e[i].nOffset));
    }
    return out;
}

// Rewrites a version-0 GOP index file as a backup copy's version-1 file; GOPs [zeroFrom,
// zeroTo] (counted after the start entry) were not copied: size 0.
inline void MakeBackupDat(const QString &img, int zeroFrom, int zeroTo)
{
    const QString dat = DatOf(img);
    const auto e = ReadDatV0(dat);
    const qsizetype imgSize = QFile(img).size();
    nsRecord::stDef_FileInfo info{};
    nsRemotePlayback::CRecFunc::s_S_MakeFileInfo(&info, 1, nsRecord::vs_szKindDat);
    QByteArray out(reinterpret_cast<const char *>(&info), sizeof(info));
    for (size_t i = 0; i < e.size(); ++i)
    {
        const int gop = int(i) - 1;
        const uint32_t end = i + 1 < e.size() ? e[i + 1].nOffset : uint32_t(imgSize);
        uint32_t size = i == 0 ? 0 : end - e[i].nOffset;
        if (gop >= zeroFrom && gop <= zeroTo)
            size = 0;
        out.append(reinterpret_cast<const char *>(&e[i].nTime), 8);
        out.append(reinterpret_cast<const char *>(&e[i].nOffset), 4);
        out.append(reinterpret_cast<const char *>(&size), 4);
    }
    WriteAll(dat, out);
}

// Moves a channel folder of the current layout to the old layout ("yyyymmdd" without "UTC")
// under another root; old index files never begin with a file-info block.
inline bool MoveToOldLayout(const QString &fromRoot, const QString &toRoot, const QString &date, int ch)
{
    const QString chName = QString::asprintf("CH%03d", ch);
    const QString from = fromRoot + "/" + date + "UTC/" + chName, to = toRoot + "/" + date + "/" + chName;
    if (!QDir().mkpath(toRoot + "/" + date) || !QDir().rename(from, to))
        return false;
    for (const char *name : {"v_fileindex", "a_fileindex"})
    {
        const QString idx = to + "/" + name;
        const QByteArray raw = ReadAll(idx);
        if (raw.size() >= 16 && nsRemotePlayback::CRecFunc::s_F_b_ChkFileInfo(
                                    reinterpret_cast<const nsRecord::stDef_FileInfo *>(raw.constData()),
                                    nsRecord::vs_szKindFolderIdx))
            WriteAll(idx, raw.mid(16));
    }
    return true;
}

// A text-track record: image "TCH%03d<start>.img" with a header and n GOPs of 100 + i bytes,
// its version-0 GOP index and its record appended to "t_fileindex".
inline QString WriteTextTrack(const QString &root, int ch, uint64_t start, int n)
{
    const time_t t = time_t(start / 1000);
    tm u{};
    gmtime_r(&t, &u);
    const QString dir = root + QString::asprintf("/%04d%02d%02dUTC/CH%03d", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, ch);
    QDir().mkpath(dir);
    const QString img = dir + QString::asprintf("/TCH%03d%llu.img", ch, static_cast<unsigned long long>(start));
    nsRecord::stDef_FileHeader h{};
    std::strcpy(h.szDevName, "Cam");
    h.nRecMode = 1;
    std::memcpy(h.szCodec, "TEXT", 4);
    h.nFirstTime = start;
    h.nLastTime = start + uint64_t(n - 1) * 1000;
    QByteArray bytes(reinterpret_cast<const char *>(&h), sizeof(h));
    QByteArray dat;
    auto entry = [&](uint32_t off, uint64_t time) {
        dat.append(reinterpret_cast<const char *>(&off), 4);
        dat.append(reinterpret_cast<const char *>(&time), 8);
    };
    entry(96, start);
    for (int i = 0; i < n; ++i)
    {
        entry(uint32_t(bytes.size()), start + uint64_t(i) * 1000);
        bytes.append(QByteArray(100 + i, char('a' + i)));
    }
    WriteAll(img, bytes);
    WriteAll(DatOf(img), dat);
    nsRemotePlayback::CRecordProfile_T().m_F_b_AddRecord(img.toUtf8().constData(), &h, int(bytes.size()));
    return img;
}
}

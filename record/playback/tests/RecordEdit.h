/*
 * Loads whole files into memory, changes their bytes and puts them back, either by replacing the
 * file or by patching one record where it lies. Failures come back as false or as empty data, so a
 * test can assert that its edit took place before it judges the reader. The capture helper is
 * separate: it redirects stderr and sets an environment variable for the whole process while a
 * callback runs, then restores both.
 */
#pragma once

// Edits of written recordings for the reader tests: damage, the version-1 forms, a record
// still being written.

#include "record/CRecordFile.h"
#include "record/stDef_RecordFile.h"

#include "global/env/CGFunc.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace RecEdit
{
    // A file that can't be opened gives the same empty array as an empty file.
    inline QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    inline bool Write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }

    // Changes the record of an image file in its channel index file in place.
    inline bool EditRecord(const QString &imgPath, const QString &indexName, uint32_t recSize,
                           const std::function<void(nsRecord::stDef_ProfileData &)> &edit)
    {
        const QString idx = imgPath.left(imgPath.lastIndexOf('/') + 1) + indexName;
        QByteArray all = Read(idx);
        const QByteArray name = CRecordFile::s_F_s_BaseName(imgPath).toUtf8();
        // A partial record at the end is left out: with 100-byte records and 250 bytes, only
        // offsets 0 and 100 are checked.
        for (qsizetype off = 0; off + recSize <= all.size(); off += recSize)
        {
            // recSize may be shorter than the struct, whose remaining fields then stay zero, but
            // must not be longer.
            nsRecord::stDef_ProfileData rec{};
            std::memcpy(&rec, all.constData() + off, recSize);
            if (name != QByteArray(rec.szName))
                continue;
            edit(rec);
            std::memcpy(all.data() + off, &rec, recSize);
            // In place, so that a reader's mapping of the record sees the change.
            QFile f(idx);
            return f.open(QIODevice::ReadWrite) && f.seek(off) && f.write(all.constData() + off, recSize) == recSize;
        }
        return false;
    }

    inline QByteArray InfoBlock(const char *kind, int16_t version)
    {
        nsRecord::stDef_FileInfo info{};
        CRecordFile::s_S_MakeFileInfo(info, kind);
        info.nVersion = version;
        // Computed after the version is replaced, so that the checksum belongs to the final block.
        CGFunc::s_F_b_CalFileInfoChecksum(&info);
        return QByteArray(reinterpret_cast<const char *>(&info), sizeof info);
    }

    // Turns a version-0 pair into the version-1 form of the browser player's backup: a
    // "RecordImg" block before the header and a "RecordDat" index with GOP sizes.
    inline bool MakeVersion1(const QString &imgPath)
    {
        const QString datPath = CRecordFile::s_F_s_GopIndexPath(imgPath);
        const QByteArray img = Read(imgPath), dat = Read(datPath);
        constexpr int kE = sizeof(nsRecord::stDef_GopEntry_V0);
        const int n = int(dat.size() / kE);
        if (img.isEmpty() || n < 2)
            return false;
        QByteArray out = InfoBlock(nsRecord::vs_szKindDat, 1);
        for (int i = 0; i < n; ++i)
        {
            nsRecord::stDef_GopEntry_V0 e, next{};
            std::memcpy(&e, dat.constData() + i * kE, kE);
            // A GOP ends where the next begins, the last at the end of the image. In a 1000-byte
            // image, last GOPs at 100 and 600 get sizes 500 and 400 and move to 116 and 616.
            uint32_t end = uint32_t(img.size());
            if (i >= 1 && i + 1 < n)
            {
                std::memcpy(&next, dat.constData() + (i + 1) * kE, kE);
                end = next.nOffset;
            }
            nsRecord::stDef_GopEntry_V1 v1{e.nTime, e.nOffset + 16, end - e.nOffset};
            if (i == 0)
                v1.nSize = 1;
            out.append(reinterpret_cast<const char *>(&v1), sizeof v1);
        }
        // Both files were read before either is replaced. The size in the channel index stays as
        // it was, so the caller has to raise it.
        return Write(datPath, out) && Write(imgPath, InfoBlock(nsRecord::vs_szKindImg, 1) + img);
    }

    // The diagnostic lines written while fn runs.
    inline std::string CaptureDebug(const std::function<void()> &fn)
    {
        char path[] = "/tmp/qx_pbdiag_XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0)
            return {};
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const char *old = std::getenv("QX_DEBUG");
        // Copied, because setenv may invalidate the pointer from getenv.
        const std::string keep = old ? old : "";
        ::setenv("QX_DEBUG", "1", 1);
        ::dup2(fd, STDERR_FILENO);
        fn();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        if (old)
            ::setenv("QX_DEBUG", keep.c_str(), 1);
        else
            ::unsetenv("QX_DEBUG");
        std::string text;
        char buf[4096];
        ::lseek(fd, 0, SEEK_SET);
        // The duplicated descriptor shares its file offset with fd, hence the rewind before
        // reading.
        for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, size_t(r));
        ::close(fd);
        ::unlink(path);
        return text;
    }
}

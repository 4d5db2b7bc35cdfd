/*
 * Fetches a picture with libcurl into a temporary file and puts it in place of the target once it
 * has passed its checks. While the transfer runs, curl hands each block to Write, which counts
 * bytes in the shared sink and stops at the limit. Afterwards the status, the byte count and a
 * trial decode decide whether the swap runs, and the swap keeps the previous file until the rename
 * has worked.
 */
#include "emap/EMapManage.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <curl/curl.h>

namespace
{
    struct stDef_Sink
    {
        QFile *pFile = nullptr;
        qint64 nMax = 0;
        qint64 nDone = 0;
        bool bTooLong = false;
    };

    size_t Write(char *pl_pData, size_t vl_nSize, size_t vl_nCount, void *pl_pUser)
    {
        auto *s = static_cast<stDef_Sink *>(pl_pUser);
        const qint64 n = qint64(vl_nSize * vl_nCount);
        // Tested before writing, so the file never grows past nMax: with nMax 1000 and nDone 900,
        // a block of 101 bytes is refused whole.
        if (s->nDone + n > s->nMax)
        {
            s->bTooLong = true;
            return 0; // ends the transfer
        }
        if (s->pFile->write(pl_pData, n) != n)
            return 0;
        s->nDone += n;
        return size_t(n);
    }
}

bool EMapManage::s_F_b_DownloadPicture(const QString &vl_sUrl, const QString &vl_sFile, qint64 vl_nMaxBytes,
                                       int vl_nTimeoutMs)
{
    const QUrl url(vl_sUrl);
    const QString sScheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (sScheme != u"http" && sScheme != u"https") || vl_sFile.isEmpty())
        return false;
    const QString sTemp = vl_sFile + QStringLiteral(".part");
    QFile file(sTemp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    stDef_Sink sink{&file, vl_nMaxBytes};
    CURL *c = curl_easy_init();
    if (!c)
    {
        file.remove();
        return false;
    }
    const QByteArray baUrl = url.toString(QUrl::FullyEncoded).toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, baUrl.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed, so a 3xx answer fails the 2xx test below.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(vl_nTimeoutMs));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(vl_nTimeoutMs));
    // Lets curl refuse a size the server announces; when none is announced, Write still enforces
    // the limit.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(vl_nMaxBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(c);
    long nStatus = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &nStatus);
    curl_easy_cleanup(c);
    file.close();

    bool bOK = rc == CURLE_OK && nStatus >= 200 && nStatus < 300 && !sink.bTooLong && sink.nDone > 0;
    if (bOK)
    {
        QImageReader reader(sTemp);
        bOK = !reader.read().isNull();
    }
    if (bOK)
    {
        // The old file steps aside until the new one stands in its place.
        const QString sOld = vl_sFile + QStringLiteral(".old");
        // QFile::rename does not overwrite, so a leftover .old file would block the step aside.
        QFile::remove(sOld);
        const bool bHadOld = QFile::exists(vl_sFile);
        if (bHadOld && !QFile::rename(vl_sFile, sOld))
            bOK = false;
        else if (!QFile::rename(sTemp, vl_sFile))
        {
            if (bHadOld)
                QFile::rename(sOld, vl_sFile);
            bOK = false;
        }
        else
            QFile::remove(sOld);
    }
    QFile::remove(sTemp);
    return bOK;
}

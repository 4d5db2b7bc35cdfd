/*
 * Works by comparing the stream clocks of a CAviFile: a write moves one clock forward, and the
 * loops here add silence or empty frames until the lagging stream has caught up. Levelling deals
 * with audio first, then video, and checks for a due subtitle after each empty frame. False means
 * that a write or the closing failed, while a stop request ends a loop early with true.
 */
#include "base/media/CAviWriteRules.h"

#include "base/CSFunc.h"

#include <QFile>

#include <algorithm>
#include <vector>

QByteArray CAviWriteRules::s_F_s_Subtitle(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone,
                                          const QByteArray &vl_sLine1, const QByteArray &vl_sLine2)
{
    SYSTEMTIME t{};
    CSFunc::s_S_ChangeTimeType(vl_nTime, t, pl_pZone);
    QByteArray s = QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                                     t.wSecond)
                       .toLatin1() +
                   vl_sLine1;
    if (!vl_sLine2.isEmpty())
        s += "\n" + vl_sLine2;
    return s;
}

bool CAviWriteRules::s_F_b_WriteSubtitleIfDue(CAviFile &vl_avi, const TIME_ZONE_INFORMATION *pl_pZone,
                                              const QByteArray &vl_sName)
{
    // Equal clocks count as not due: a text is written only once video has run past its time.
    if (vl_avi.m_F_n_GetNextTextTime() >= vl_avi.m_F_n_GetNextVideoTime())
        return true;
    const QByteArray text = s_F_s_Subtitle(vl_avi.m_F_n_GetNextTextTime(), pl_pZone, vl_sName);
    return vl_avi.m_F_n_WriteText(text.constData(), int(text.size())) == 1;
}

bool CAviWriteRules::s_F_b_WriteSilenceTo(CAviFile &vl_avi, int vl_nBytesPerMs, uint64_t vl_nTime,
                                          const StopCheck &vl_fnStop)
{
    if (vl_nBytesPerMs <= 0)
        return true;
    static const std::vector<char> zero(vs_nSilenceChunk, 0);
    const uint64_t per = uint64_t(vl_nBytesPerMs);
    while (vl_avi.m_F_n_GetNextAudioTime() < vl_nTime)
    {
        if (vl_fnStop && vl_fnStop())
            return true;
        const uint64_t nMs = vl_nTime - vl_avi.m_F_n_GetNextAudioTime();
        // At 48 bytes a ms, a gap of 1000 ms asks for 48000 bytes and is capped at 16000; the
        // rounding below then makes it 15984 bytes, which is 333 ms.
        const uint64_t nBytes = std::min<uint64_t>(nMs * per, vs_nSilenceChunk);
        // whole milliseconds only, so the clock always moves
        const int n = int(std::max<uint64_t>(nBytes / per, 1) * per);
        const uint64_t before = vl_avi.m_F_n_GetNextAudioTime();
        if (vl_avi.m_F_n_WriteAudio(zero.data(), std::min(n, vs_nSilenceChunk)) != 1)
            return false;
        // If a write left the clock where it was, the loop condition would stay true for good.
        if (vl_avi.m_F_n_GetNextAudioTime() == before)
            break;
    }
    return true;
}

bool CAviWriteRules::s_F_b_EvenOut(CAviFile &vl_avi, int vl_nBytesPerMs, const TIME_ZONE_INFORMATION *pl_pZone,
                                   const QByteArray &vl_sName, const StopCheck &vl_fnStop)
{
    // Silence goes first, so the frames below are needed only where audio is already ahead.
    if (!s_F_b_WriteSilenceTo(vl_avi, vl_nBytesPerMs, vl_avi.m_F_n_GetNextVideoTime(), vl_fnStop))
        return false;
    while (vl_avi.m_F_n_GetNextVideoTime() < vl_avi.m_F_n_GetNextAudioTime())
    {
        if (vl_fnStop && vl_fnStop())
            return true;
        if (vl_avi.m_F_n_WriteVideo(nullptr, 0, false) != 1 || !s_F_b_WriteSubtitleIfDue(vl_avi, pl_pZone, vl_sName))
            return false;
    }
    return true;
}

bool CAviWriteRules::s_F_b_CloseAvi(CAviFile &vl_avi, bool vl_bDelete)
{
    if (!vl_avi.m_F_b_IsCreate())
        return true;
    const QString sPath = vl_avi.m_F_s_GetFileName();
    const bool ok = vl_avi.m_F_n_CloseAviFile() == 1;
    // Removal comes after closing, because until then the AVI file is still open.
    if (vl_bDelete || !ok)
    {
        QFile::remove(sPath);
        QFile::remove(CAviFile::s_F_s_SubtitlePath(sPath));
    }
    return ok;
}

QString CAviWriteRules::s_F_s_SafeName(const QString &vl_sName)
{
    QString s;
    for (QChar c : vl_sName)
        if (c.unicode() >= 0x20 && c != '/' && c != '\\' && c.unicode() != 0x7F)
            s += c;
    // One pass is not enough: "...." becomes "..", and only the next pass makes it ".". Separators
    // are gone by now, so "./." is caught here too.
    while (s.contains(QLatin1String("..")))
        s.replace(QLatin1String(".."), QLatin1String("."));
    return s;
}

#pragma once

#include "base/media/CAviFile.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// The rules both AVI exporters (the recorder's local one and the playback library's remote
// one) follow over a CAviFile: the subtitle text and when it is due, silence over audio
// gaps, levelling the two streams before a gap is cut out, and dropping a file cut short.
class CAviWriteRules
{
public:
    // Gaps up to this many ms are filled (empty frames, silence); longer ones move the clock.
    static constexpr uint64_t vs_nGapMs = 5000;
    static constexpr int vs_nSilenceChunk = 16000;

    using StopCheck = std::function<bool()>;

    // "%04d/%02d/%02d %02d:%02d:%02d\n<line 1>" in the zone (null: UTC), then "\n<line 2>"
    // when that is not empty.
    static QByteArray s_F_s_Subtitle(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone,
                                     const QByteArray &vl_sLine1, const QByteArray &vl_sLine2 = QByteArray());
    // One subtitle at the subtitle clock when it is behind the video clock; false when the
    // write failed.
    static bool s_F_b_WriteSubtitleIfDue(CAviFile &vl_avi, const TIME_ZONE_INFORMATION *pl_pZone,
                                         const QByteArray &vl_sName);
    // Silence up to the time, at most vs_nSilenceChunk bytes a chunk, whole milliseconds;
    // nothing without an audio rate.
    static bool s_F_b_WriteSilenceTo(CAviFile &vl_avi, int vl_nBytesPerMs, uint64_t vl_nTime, const StopCheck &vl_fnStop);
    // Silence while audio is behind video, empty video chunks (with due subtitles) while
    // video is behind audio.
    static bool s_F_b_EvenOut(CAviFile &vl_avi, int vl_nBytesPerMs, const TIME_ZONE_INFORMATION *pl_pZone,
                              const QByteArray &vl_sName, const StopCheck &vl_fnStop);
    // Closes the open file; a file that could not be finished, or one cut short
    // (vl_bDelete), goes with its subtitle file. False when it could not be finished.
    static bool s_F_b_CloseAvi(CAviFile &vl_avi, bool vl_bDelete);
    // A name made safe for a file name: no path separators, no "..", no control characters.
    static QString s_F_s_SafeName(const QString &vl_sName);
};

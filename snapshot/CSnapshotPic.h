#pragma once

#include "base/CMemManage.h"
#include "platform/WinTypes.h"
#include "snapshot/stDef_Snapshot.h"

#include <QString>

#include <cstdint>

// The snapshot picture: a copy of a decoded-picture record's 680-byte head whose picture
// header says 24 bits, uncompressed, followed at byte 672 by the picture as 24-bit DIB bits
// (B, G, R; rows bottom-up, each padded to 4 bytes, as every DIB reader expects). Time and
// header keep their offsets 624 and 632.
class CSnapshotPic
{
public:
    static constexpr int vs_nHeadSize = 680;
    static constexpr int vs_nTimeOffset = 624;
    static constexpr int vs_nBmiOffset = 632;
    static constexpr int vs_nPicOffset = 672;
    // Largest side converted.
    static constexpr int vs_nMaxSide = 16384;

    // Bytes of one converted row.
    static int s_F_n_Stride(int vl_nWidth) { return (vl_nWidth * 3 + 3) & ~3; }

    // Converts the channel's current picture into vl_pic (released and made again).
    // Width and height are read once from a copy of the record's head; the picture is read
    // once, without a lock, so later changes of the record do not reach the copy. With
    // vl_bKeepHead, a record whose picture cannot be converted still leaves its head (the
    // one-picture dialog shows an empty one); otherwise vl_pic is empty then. True when a
    // picture was converted. Refused: no record, a record smaller than its head, a size of
    // 0, an odd or oversized side, a header whose image size is below w x h x 3 / 2 or whose
    // picture would end beyond the record's readable bytes.
    static bool s_F_b_Convert(const stDef_SnapshotChInfo &vl_ch, CMemManage &vl_pic, bool vl_bKeepHead = false);

    // Fields of a snapshot picture (zero / null for a buffer smaller than the head).
    static BITMAPINFOHEADER s_F_st_Header(const CMemManage &vl_pic);
    static uint64_t s_F_n_Time(const CMemManage &vl_pic);
    static unsigned char *s_F_p_Bits(const CMemManage &vl_pic);
    // True when the buffer holds a converted picture of its header's size.
    static bool s_F_b_HasPicture(const CMemManage &vl_pic);
    // The picture as a top-down image (a copy); null without a picture.
    static QImage s_F_img_ToImage(const CMemManage &vl_pic);

    // The picture time in the zone (UTC for null).
    static SYSTEMTIME s_F_st_LocalTime(uint64_t vl_nTm, const TIME_ZONE_INFORMATION *pl_pZone);
    // "Cam%03d_%s_" + 17 digits of the local time, without extension; the title made safe.
    static QString s_F_s_FileName(int vl_nCh, const QString &vl_sTitle, uint64_t vl_nTm,
                                  const TIME_ZONE_INFORMATION *pl_pZone);
    // The title as part of one file name: "/", "\", control characters and a leading "."
    // become "_".
    static QString s_F_s_SafeTitle(const QString &vl_sTitle);
    // ".jpg" for type 0, ".png" for 1, ".bmp" for any other.
    static QString s_F_s_Extension(int vl_nType);

    // Writes the picture with CSFunc::s_S_SaveImg (format by the path's extension). A write
    // that leaves no file goes to the diagnostic log; false then.
    static bool s_F_b_Save(const QString &vl_sPath, const CMemManage &vl_pic);
};

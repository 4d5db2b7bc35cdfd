/*
 * Answers a search's request for pictures out of one camera's recording. The constructor prepares
 * the index for a time range, hands its table to the reader and creates the decoder. Callback gets
 * the object back through its context pointer, copies the wanted times and runs PictureAt on each,
 * which goes from time to index entry, group, first frame and decoded picture. Results go back by
 * position in the time list.
 */
#pragma once

// A playback-side caller of the sequential search: it reads one camera's recording with the
// record readers and decodes the key frame of the GOP of each wanted time.
#include "codec/video/CFfmpegDec_H264.h"
#include "global/shm/RecordFrameHeader.h"
#include "record/CGroup.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "search/SearchFixtures.h"

#include <QStringList>

#include <cstring>
#include <memory>

namespace SearchFixtures
{
struct RecordingCaller
{
    Exports ex = Find();
    QStringList paths;
    CPrepareData_V prep;
    CReadData reader;
    CVDecBase *dec = nullptr;
    int calls = 0;

    int w, h;

    RecordingCaller(const QString &disk, int cam, uint64_t from, uint64_t to, int width, int height)
        : paths{disk}, w(width), h(height)
    {
        CPrepareData::stDef_Init q{};
        q.nStartTime = from;
        q.nEndTime = to;
        // Sets every byte of bRecMode to 1, so no entry keeps the zero that q{} gave it.
        std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
        q.nChannel = cam;
        q.nStream = 0;
        q.pRecordPath = &paths;
        prep.m_F_n_Init(q);
        reader.m_S_SetIndextable(prep.m_F_p_GetIndexTable());
        dec = new CFfmpegDec_H264(w, h, false);
    }
    ~RecordingCaller()
    {
        if (dec)
            dec->m_S_DeleteSelf(&dec);
    }
    bool Ok() const { return prep.m_F_p_GetIndexTable() && prep.m_F_p_GetIndexTable()->nCount > 0; }

    // The picture at or before t; false when the recording has none.
    bool PictureAt(uint64_t t, std::vector<unsigned char> &pic, BITMAPINFOHEADER &bmi, uint64_t &tm)
    {
        const int g = prep.m_F_n_GetIdxByTm(t, 0);
        if (g < 0)
            return false;
        // f below comes from this group, so grp has to live until the decode is done.
        std::unique_ptr<CGroup> grp(reader.m_F_p_GetGroup(prep.m_F_p_GetProfileData(uint32_t(g)), uint32_t(g)));
        if (!grp || grp->m_F_n_GetFrameCount() < 1)
            return false;
        const char *f = grp->m_F_p_GetFrameByPos(0);
        nsRecord::stDef_FrameHeader fh;
        std::memcpy(&fh, f, sizeof(fh));
        // One and a half bytes a pixel: 320x240 gives 115200 bytes.
        pic.assign(size_t(w * h * 3 / 2), 0);
        bmi = Header(w, h);
        CVDecBase::stDef_DecParam p;
        p.pInput = reinterpret_cast<unsigned char *>(const_cast<char *>(f + sizeof(fh)));
        p.nInputLen = int32_t(fh.nSize);
        p.pOutput = pic.data();
        p.nOutputCap = int32_t(pic.size());
        p.pBmi = &bmi;
        if (dec->m_F_n_Decoder(p) <= 0)
            return false;
        // The frame's own time, which may be earlier than t; tm is left alone on failure.
        tm = fh.nTm;
        return true;
    }

    static void Callback(void *ctx, int kind, void *dlg, int code)
    {
        auto *self = static_cast<RecordingCaller *>(ctx);
        if (kind != 0 || code != 0 || self->ex.detail(dlg))
            return;
        ++self->calls;
        const CSearchTimeArray arr = *self->ex.times(dlg);
        for (size_t i = 0; i < arr.size(); ++i)
        {
            std::vector<unsigned char> pic;
            BITMAPINFOHEADER bmi{};
            uint64_t tm = 0;
            // A time without a picture is still answered, with the wanted time and null pointers.
            if (self->PictureAt(uint64_t(arr[i]), pic, bmi, tm))
                self->ex.setPicture(dlg, int(i), tm, &bmi, pic.data());
            else
                self->ex.setPicture(dlg, int(i), uint64_t(arr[i]), nullptr, nullptr);
        }
    }
};

}

#pragma once

#include "record/stDef_RecordFile.h"
#include "record/writer/stDef_PreRecFile.h"
#include "record/writer/stDef_RecInfo.h"

#include "base/CFileRW.h"
#include "base/CPtrListCS.h"
#include "platform/QxShmSignal.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Writer of the live record files of one stream: reads its encoded ring with a cursor of
// its own and copies every frame, unchanged but for the offset word and the record-mode
// bits of its header, into a pair of files (".img": 96-byte header and frames; ".dat": one
// 12-byte index entry per GOP, for audio per frame). A pair is opened by a key frame and
// rolls over at the size limit, at UTC midnight and, in the event modes, ten seconds after
// the event was last seen; in those modes a pair opened without an event is a pre-record
// pair that is registered only when an event's pre-record window reaches into it.
//
// Both files of an open pair are created with the exclusive lock of CRecordLock and hold it
// until the pair closes. Every call runs on the device's thread; the disk choice is shared
// by the writers of all devices, one lock per stream kind.
class CRecFileRW
{
public:
    // The largest image file: a pair rolls over at the first key frame at or after the size
    // limit, so a file may pass it by two GOPs of the ring, and every offset must fit 32 bits.
    static constexpr uint64_t vs_nMaxFileSizeLimit = 4000000000ULL;
    static constexpr uint64_t vs_nDefaultMaxFileSize = 500000000ULL;
    static constexpr uint64_t vs_nEventTailMs = 10000;
    static constexpr int vs_nDiskSlots = 26;
    static constexpr int vs_nFlushMax = 10;
    // A ring that is not there (stream not connected) is looked for again after this long.
    static constexpr uint64_t vs_nRingRetryMs = 100;
    // A writer that starts takes the ring from the GOP after its stream's last recorded
    // frame when that frame is at most this much older than the ring's newest.
    static constexpr uint64_t vs_nResumeMaxMs = 600000;

    CRecFileRW(stDef_RecInfo *pl_pRecInfo, int vl_nStream);
    // Closes and registers the pair; returns 1 when nothing was open or the pair was kept,
    // 0 when it was deleted (no frame, or one file not open).
    virtual int m_F_n_CloseFile();
    // Moves the files of every pre-record entry left into the del folder. The derived
    // classes close the pair first, while their profile object still exists.
    virtual ~CRecFileRW();
    CRecFileRW(const CRecFileRW &) = delete;
    CRecFileRW &operator=(const CRecFileRW &) = delete;

    // Fills the file header of a new pair (times 0).
    virtual void m_S_SetFileHeader() = 0;
    // Registers the image file with the profile object; false when refused.
    virtual bool m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader,
                                    uint32_t vl_nSize) = 0;
    // One step: reads one frame and writes it; 1 when a frame was written, else 0.
    virtual int m_F_n_WriteFrame() = 0;
    // The ring's signal with its count now (no signal while the ring is not open), so that
    // an idle device thread can sleep until one of its rings has a new frame.
    virtual QxShm::Signal::Watch m_F_st_RingWatch() = 0;
    // Frames taken from the ring so far, written or not.
    uint64_t m_F_n_FramesTaken() const { return vm_nFramesTaken; }

    // Closes the open pair and opens a new one starting at vl_nStart (ms); 1 on success.
    int m_F_b_NewFile(uint64_t vl_nStart, bool vl_bPreRecord);
    // Chooses the disk after the stream kind's last-used slot and makes the folders.
    bool m_F_b_SelectDisk(int64_t vl_nStartSec);

    // Pre-record files: one step on the oldest list entry; the settling of the list when an
    // event reaches the open pair (at most 10 entries); entry 0 of the open pair's index
    // moved to the last key frame before vl_nStart.
    void m_S_CheckPreRecList();
    void m_S_FlushPreRecList();
    void m_S_SetPreEventStart(uint64_t vl_nStart);

    // Set up by the device recorder.
    void m_S_SetStreamKind(const QString &vl_sPrefix, uint32_t vl_nStreamBit, int vl_nKind);
    void m_S_SetRestart() { vm_bRestart = true; }
    // The first read goes on from the stream's last recorded frame (a recorder made when
    // the recording service starts or is rebuilt), not from the newest GOP.
    void m_S_SetResume(bool vl_bResume) { vm_bResume = vl_bResume; }
    // The next key frame (audio: frame) opens a new pair.
    void m_S_SetNewFile() { vm_bNewFile = true; }

    bool m_F_b_IsPairOpen() const { return vm_nNextMidnight != 0; }
    QString m_F_s_GetImagePath() const { return vm_sImgPath; }
    uint64_t m_F_n_GetMaxFileSize() const { return vm_nMaxFileSize; }
    uint32_t m_F_n_GetFreeFloorMB() const { return vm_nNoRecSizeMB_MultiDisk; }
    int m_F_n_GetDiskSlot() const { return vm_nDiskSlot; }
    int64_t m_F_n_GetPreRecCount() { return vm_lstPreRec.m_F_n_GetCount(); }

    // Forgets the last-used disk slot of every stream kind (a new record manager, tests).
    static void s_S_ResetDiskTurns();
    // Where a change of the recording state that the user must see is told (the terminal
    // and the system log of the recording service); without it, a diagnostic line. Set
    // before any writer runs.
    static void s_S_SetNotice(std::function<void(const QString &)> vl_fnNotice);
    // The system-log text of a loss of recorded video: the writer fell behind the ring's
    // writer, which overwrote what it had not yet recorded.
    static QString s_F_s_LossText(uint32_t vl_nDev, int vl_nStream, uint32_t vl_nFrames, uint64_t vl_nMs);

    // The newest pair of this writer's stream left on the disks of the disk table: made
    // whole and registered to its last whole frame when a killed writer left it open.
    // Returns the time of its last frame, 0 when there is none.
    uint64_t m_F_n_RecoverLastPair();

protected:
    uint64_t vm_nFramesTaken = 0;
    // Steps of the write step shared by both writers. Steps 2 to 4: the list check and the
    // gates; false when nothing may be read now (the pair is then closed).
    bool m_F_b_MayRecord(int vl_nRingStatus);
    // Steps 6 to 14 for one frame read: vl_pHeader is the caller's copy of the 20-byte frame
    // header (changed here), the payload follows in the caller's buffer. 1 when written.
    int m_F_n_StoreFrame(BYTE *pl_pHeader, const BYTE *pl_pPayload, bool vl_bKey);
    // Tells a loss (s_F_s_LossText) through the notice.
    void m_S_ReportLoss(uint32_t vl_nFrames, uint64_t vl_nMs);
    // The device name at the start of the device block.
    QString m_F_s_DeviceName() const;
    // Closes the pair keeping only the whole GOPs before the newest one (a failed write, or
    // a frame overwritten in the ring while it was written); the next read restarts.
    int m_F_n_CloseAtLastGop();
    // True while the open pair's files still have a name in the folder (neither was unlinked
    // nor did the folder or its disk go).
    bool m_F_b_PairOnDisk() const;
    // Closes a pair whose files are gone without registering it; the next key frame opens
    // a new one.
    void m_S_DropGonePair();
    // A diagnostic; the same kind is repeated at most every 10 s.
    void m_S_Diag(int vl_nKind, const char *pl_szFormat, ...) __attribute__((format(printf, 3, 4)));
    enum
    {
        emDef_DiagFreeSpace = 1,
        emDef_DiagNoDisk,
        emDef_DiagOpen,
        emDef_DiagRegister,
        emDef_DiagOther,
    };

    stDef_RecInfo *pm_stRecInfo;
    QString vm_sPrefix;
    uint32_t vm_nStreamBit = 0;
    int vm_nStreamKind = 0;
    CFileRW vm_fileImg;
    CFileRW vm_fileDat;
    QString vm_sRecordFolder;
    QString vm_sDelFolder;
    int vm_nDiskSlot = -1;
    uint32_t vm_nGopOffset = 0;
    QByteArray vm_sRingName;
    nsRecord::stDef_FileHeader vm_stFileHeader;
    CPtrListCS vm_lstPreRec;            // stDef_PreRecFile*, oldest first, owned
    stDef_PreRecFile *vm_pPreRec = nullptr;
    nsRecord::stDef_GopEntry_V0 vm_stSavedStart{0, 0};
    int vm_nStream = 0;
    bool vm_bNewFile = true;
    int64_t vm_nNextListCheck = 0;      // seconds since 1970
    uint64_t vm_nEventEnd = 0;
    uint64_t vm_nNextMidnight = 0;      // 0: no pair open
    uint32_t vm_nNoRecSizeMB_MultiDisk = 0;
    uint64_t vm_nMaxFileSize = vs_nDefaultMaxFileSize;
    bool vm_bRestart = true;
    uint64_t vm_nNextRingTry = 0; // clock ms before which a missing ring is not looked for
    bool vm_bResume = false;
    bool vm_bRecovered = false;   // the pair left by an ended writer was looked for
    uint64_t vm_nResumeTm = 0;    // last recorded frame time to resume after; 0: none
    // Once, at the first step: the left pair recovered, the resume time noted when wanted.
    void m_S_RecoverOnce();

private:
    // Closes the pair after a failed write: kept and registered up to its last whole GOP.
    int m_F_n_WriteFailed(const char *pl_szWhat);
    void m_S_ReadConfig();
    // Releases the list's head entry.
    void m_S_ReleaseHead();
    // One decision on the oldest entry, as the list step makes it; false when it stays.
    bool m_F_b_SettleEntry(stDef_PreRecFile *pl_pEntry);
    // Cuts a closed pre-record pair at vl_nStart and registers it; the files go to the del
    // folder when the index cannot be opened.
    void m_S_CutAndRegister(stDef_PreRecFile *pl_pEntry, uint64_t vl_nStart);
    void m_S_Discard(const stDef_PreRecFile *pl_pEntry);
    uint64_t m_F_n_WindowStart() const;
    // True while a registration of the open pair is held by the profile object: registering
    // another file through it now would make the open pair's next registration a second record.
    bool m_F_b_OpenPairRegistered() const { return vm_bRegistered && vm_nNextMidnight != 0; }

    QString vm_sImgPath;
    bool vm_bWriteFailed = false;
    bool vm_bRegistered = false;        // the open pair has a record in the channel index
    uint64_t vm_nImgLen = 0;            // bytes written to the .img: the position of the next frame
    uint64_t vm_nDatLen = 0;            // bytes written to the .dat
    uint64_t vm_nDatLenAtGop = 0;       // .dat length before the newest GOP's entry
    uint64_t vm_nLastTmAtGop = 0;       // header last time before the newest GOP
    int vm_nLastDiag = 0;
    uint64_t vm_nLastDiagTm = 0;
};

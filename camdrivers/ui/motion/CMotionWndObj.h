#pragma once

#include "base/CRect.h"
#include "camdrivers/orbx/CMotionActionBase.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class CMotionEditWnd;
class CMotionStatWnd;

// The editor's 360 x 240 video area: a black child window that the host draws the camera
// picture into, carrying one frame and (mostly) one level box per camera window as its own
// translucent children, so they follow it wherever it goes.
//
// The motion flags live in a block of their own, one atomic byte per window number: the
// level worker writes them and the level boxes read them, so the worker never walks the
// entries that the user-interface thread rebuilds.
class CMotionWndObj : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nWidth = CMotionActionBase::vs_nAreaWidth;
    static constexpr int vs_nHeight = CMotionActionBase::vs_nAreaHeight;
    static constexpr int vs_nMaxWnd = CMotionActionBase::vs_nMaxWnd;
    static constexpr int vs_nMsgFramePressed = 5001;
    // Width and height within this many pixels count as a repeat of the first stored window.
    static constexpr int vs_nSameTolerance = 2;

    // One motion flag per window number, shared with the level worker.
    struct stDef_Flags
    {
        std::atomic<unsigned char> f[vs_nMaxWnd] = {};
    };

    struct stDef_Entry
    {
        int nNumber = 0;
        CRect rc;
        std::unique_ptr<CMotionStatWnd> pStat; // null when its rectangle repeats the first
        std::unique_ptr<CMotionEditWnd> pEdit;
        ~stDef_Entry();
    };

    explicit CMotionWndObj(QWidget *pl_pParent);
    ~CMotionWndObj() override;

    // Destroys every entry with its windows and clears the stored rectangles.
    void m_S_RemoveAll();
    // Adds the entry of a listed window with the frame's look; its frame is made by
    // m_S_CreateFrames.
    void m_S_AddEntry(const CMotionActionBase::stDef_MotionWnd &vl_stWnd, int vl_nLook);
    // Makes and shows the frames of all entries, above the level boxes.
    void m_S_CreateFrames();
    // Whether a level box is made for the rectangle, given the stored ones.
    static bool s_F_b_NeedsLevelBox(const CRect (&vl_rcStored)[vs_nMaxWnd], const CRect &vl_rc);

    const std::vector<std::unique_ptr<stDef_Entry>> &m_F_r_Entries() const { return vm_listEntry; }
    int m_F_n_EntryCount() const { return int(vm_listEntry.size()); }
    stDef_Entry *m_F_p_Entry(int vl_nNumber) const;
    CMotionEditWnd *m_F_p_Frame(int vl_nNumber) const;
    CMotionStatWnd *m_F_p_LevelBox(int vl_nNumber) const;
    int m_F_n_LastPressed() const { return vm_nLastPressed; }

    // Motion flags, any thread: a flag is 1 only when the camera's byte is 1.
    static void s_S_StoreFlags(stDef_Flags &vl_flags, const unsigned char *pl_flags, int vl_nCount);
    void m_S_SetFlags(const unsigned char *pl_flags, int vl_nCount) { s_S_StoreFlags(*vm_pFlags, pl_flags, vl_nCount); }
    int m_F_n_Flag(int vl_nNumber) const;
    std::shared_ptr<stDef_Flags> m_F_p_Flags() const { return vm_pFlags; }

    // A frame was pressed (message 5001): remembered and handed on to the editor.
    void m_S_OnFramePressed(int vl_nNumber);

signals:
    // Message 5002 to the editor, queued.
    void sig_WndPressed(int vl_nNumber);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    std::vector<std::unique_ptr<stDef_Entry>> vm_listEntry;
    CRect vm_rcStored[vs_nMaxWnd];
    std::shared_ptr<stDef_Flags> vm_pFlags = std::make_shared<stDef_Flags>();
    int vm_nLastPressed = -1;
};

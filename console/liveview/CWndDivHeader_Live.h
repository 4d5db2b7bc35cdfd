#pragma once

#include "gui/divwnd/CWndDivView_Base.h"

#include <QPixmap>
#include <QString>

class CEnvObj;
class CWndDivView_Live;

struct stDef_WndDivHeaderLiveInit
{
    CWndDivView_Live *pView = nullptr;
    int nIndex = 0;      // cell index
    uint8_t bOverlap = 0;
    int nKind = 0;       // 0 top bar, 1 bottom bar
};

// People counts of one camera for today: counter i is shown when bPresent[i].
struct stDef_PeopleCounts
{
    int bPresent[2] = {0, 0};
    int nIn[2] = {-1, -1};
    int nOut[2] = {-1, -1};
    bool operator==(const stDef_PeopleCounts &) const = default;
};

// A title bar of a live tile. The top bar shows "C%02d <name>" and the recording letter, the
// bottom bar the frame rate, bitrate and people counts. As a strip it is steel blue; with
// overlap it lies over the picture and its black is see-through (it paints nothing there),
// a child of the tile: a top-level pop-up could not be placed under Wayland.
class CWndDivHeader_Live : public CWndDivHeader_Base
{
    Q_OBJECT
public:
    static constexpr int vs_nBarHeight = 18;
    static constexpr QRgb vs_clrStrip = 0xFF7396BE;   // RGB(115, 150, 190)
    static constexpr QRgb vs_clrText = 0xFFFFF946;    // RGB(255, 249, 70)
    static constexpr QRgb vs_clrRecord = 0xFFFF0000;
    static constexpr QRgb vs_clrOutline = 0xFF010101; // RGB(1, 1, 1): not the see-through black
    static constexpr QRgb vs_clrIn = 0xFF00FF64;      // RGB(0, 255, 100)
    static constexpr QRgb vs_clrOut = 0xFFFF5050;     // RGB(255, 80, 80)
    static constexpr int vs_nIdBase = 2600;

    explicit CWndDivHeader_Live(CEnvObj *pl_pEnv);
    ~CWndDivHeader_Live() override;

    bool m_F_b_InitHeader(stDef_WndDivHeaderLiveInit vl_init);
    void m_S_DeleteSelf(CWndDivHeader_Base **pl_pSelf) override;
    void m_S_SetChInfo(int vl_nDevice, int vl_nChannel) override;
    void m_S_OnPaint(QPainter &vl_dc) override;

    // Top bar: name flag and recording indicator (0-4).
    void m_S_SetTop(bool vl_bName, int vl_nRecord);
    // Bottom bar: figures (-1 not shown) and counts.
    void m_S_SetBottom(int vl_nFps, int vl_nBitrate, const stDef_PeopleCounts &vl_counts);

    int m_F_n_Kind() const { return vm_nKind; }
    bool m_F_b_Overlap() const { return vm_bOverlap; }
    QString m_F_s_Name() const { return vm_sName; }
    int m_F_n_Record() const { return vm_nRecord; }
    // The pieces the bar draws, in order (empty when it draws nothing).
    QStringList m_F_sl_Pieces() const;

    // "FPS:%02d   Bitrate:%04dKbps", one of its halves, or nothing.
    static QString s_F_s_Figures(int vl_nFps, int vl_nBitrate);
    // 1 "R", 2 "M", 3 "D", 4 "E", else nothing.
    static QString s_F_s_RecordLetter(int vl_nIndicator);
    // The indicator from the device block's tail bytes: 0 while not recording, 4 with event
    // recording, else the record mode.
    static int s_F_n_RecordIndicator(uint8_t vl_byRecordNow, uint8_t vl_byEventForced, uint8_t vl_byRecordType);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;

private:
    CEnvObj *vm_pEnv = nullptr;
    int vm_nKind = 0;
    bool vm_bOverlap = false;
    bool vm_bName = false;
    QString vm_sName;
    int vm_nRecord = 0;
    int vm_nFps = -1, vm_nBitrate = -1;
    stDef_PeopleCounts vm_counts;
    // The bar as last drawn: a bar over video is repainted with every picture, its text only
    // when it changes.
    QPixmap vm_pixBar;
    bool vm_bDirty = true;

    void m_S_Changed();
    void m_S_Render();
};

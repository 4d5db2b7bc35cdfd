/*
 * Lays out the PTZ pad (buttons, three drop-down lists and a speed slider), shows the parts the
 * focused camera supports and turns input into calls on a CPTZHost. m_S_CreateChildObj makes the
 * controls hidden; m_S_SetDevice then reads the camera's capabilities and decides what appears.
 * Clicks and outside requests pass one shared throttle and meet in m_S_Send, which picks the host
 * call and its arguments. The fish-eye flag and profile that m_S_SetDevice stores are used by
 * later commands, so it has to run whenever the focus changes.
 */
#include "console/liveview/toolbox/CTabToolWnd_PTZ.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/CPTZCtrl.h"
#include "console/liveview/toolbox/CToolList.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/toolbox/CTabToolCaptionWnd.h"

#include <QComboBox>
#include <QSlider>
#include <QToolTip>

#include <algorithm>
#include <cstring>

namespace PTZPaneImpl
{
    // Holds a replacement time source shared by all panes. As a function-local static it is built
    // on first use, so the order of static initialisation doesn't matter.
    std::function<uint64_t()> &Clock()
    {
        static std::function<uint64_t()> fn;
        return fn;
    }

    // An empty replacement means the system time, so setting an empty function restores normal
    // behaviour.
    uint64_t Now()
    {
        return Clock() ? Clock()() : CSFunc::s_F_n_GetCurTm();
    }

    // A drop-down list that tells its pane before it opens.
    class CDropList : public QComboBox
    {
    public:
        CDropList(QWidget *pl_pParent, std::function<void()> vl_fnDrop) : QComboBox(pl_pParent), vm_fn(std::move(vl_fnDrop))
        {
        }
        // The callback runs before the base class opens the popup, which lets the pane fill the
        // list in time for its entries to appear.
        void showPopup() override
        {
            if (vm_fn)
                vm_fn();
            QComboBox::showPopup();
        }

    private:
        std::function<void()> vm_fn;
    };

    // Same order as vm_pList: tours at 0, views at 1, presets at 2. Other methods use these
    // positions directly.
    constexpr int kListIds[3] = {CTabToolWnd_PTZ::vs_nIdTourList, CTabToolWnd_PTZ::vs_nIdViewList,
                                 CTabToolWnd_PTZ::vs_nIdPresetList};
    // QRect built from two points includes both corners, so the first list is 80 wide (15 to 94)
    // and 20 high (33 to 52).
    constexpr QRect kListRects[3] = {QRect(QPoint(15, 33), QPoint(94, 52)), QRect(QPoint(103, 33), QPoint(280, 52)),
                                     QRect(QPoint(15, 99), QPoint(280, 118))};
    constexpr QRect kSliderRect(QPoint(15, 66), QPoint(280, 90));
}

using namespace PTZPaneImpl;

// Rows must stay in order of their ids without gaps, because an id minus vs_nFirstBtnId is used as
// the index here and in vm_pBtn. The last column is the command code and does not follow the row
// order: home is id 4004 with code 8, while 4005 has code 4. No row has code 9.
const CTabToolWnd_PTZ::stDef_PadBtn CTabToolWnd_PTZ::vs_btn[vs_nButtons] = {
    {4000, 65, 307, 115, 352, "arrow_upleft_32.png", "PTZ_UP_LEFT ", "PTZ UP LEFT", 0},
    {4001, 123, 307, 173, 352, "arrow_up_32.png", "PTZ_UP ", "PTZ UP", 1},
    {4002, 181, 307, 231, 352, "arrow_upright_32.png", "PTZ_UP_RIGHT ", "PTZ UP RIGHT", 2},
    {4003, 65, 360, 115, 405, "arrow_left_32.png", "PTZ_LEFT ", "PTZ LEFT", 3},
    {4004, 123, 360, 173, 405, "home_32.png", "PTZ_HOME ", "PTZ HOME", 8},
    {4005, 181, 360, 231, 405, "arrow_right_32.png", "PTZ_RIGHT ", "PTZ RIGHT", 4},
    {4006, 65, 413, 115, 458, "arrow_downleft_32.png", "PTZ_DOWN_LEFT ", "PTZ DOWN LEFT", 5},
    {4007, 123, 413, 173, 458, "arrow_down_32.png", "PTZ_DOWN ", "PTZ DOWN", 6},
    {4008, 181, 413, 231, 458, "arrow_downright_32.png", "PTZ_DOWN_RIGHT", "PTZ DOWN RIGHT", 7},
    {4009, 103, 33, 188, 58, "ptz_tour_16.png", "PTZ_TOUR_GO ", "TOUR_GO", 10},
    {4010, 196, 33, 281, 58, "Stop_16.png", "PTZ_TOUR_STOP ", "TOUR_STOP", 11},
    {4011, 32, 135, 104, 170, "IRIS_add_24.png", "PTZ_IRIS_UP ", "IRIS_UP", 12},
    {4012, 112, 135, 184, 170, "IRIS_diff_24.png", "PTZ_IRIS_DOWN ", "IRIS_DOWN", 13},
    {4013, 192, 135, 264, 170, "IRIS_auto_24.png", "PTZ_IRIS_AUTO ", "IRIS_AUTO", 14},
    {4014, 32, 178, 104, 213, "force_add_24.png", "PTZ_FOCUS_UP", "PTZ FOCUS UP", 15},
    {4015, 112, 178, 184, 213, "force_diff_24.png", "PTZ_FOCUS_DOWN ", "PTZ FOCUS DOWN", 16},
    {4016, 192, 178, 264, 213, "force_auto_24.png", "PTZ_FOCUS_AUTO ", "PTZ FOCUS AUTO", 17},
    {4017, 73, 221, 145, 256, "zoom_add_24.png", "PTZ_ZOOM_IN ", "ZOOM_IN", 18},
    {4018, 153, 221, 225, 256, "zoom_diff_24.png", "PTZ_ZOOM_OUT ", "ZOOM_OUT", 19},
    {4019, 73, 264, 145, 299, "autopan_start_24.png", "PTZ_AUTOPAN_START ", "AUTOPAN_START", 20},
    {4020, 153, 264, 225, 299, "autopan_stop_24.png", "PTZ_AUTOPAN_STOP ", "AUTOPAN_STOP", 21},
};

CTabToolWnd_PTZ::CTabToolWnd_PTZ(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, QWidget *pl_pPanel, uint64_t vl_nLastCmdTime)
    : vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pSystemXml), vm_pPanel(pl_pPanel), vm_nLastCmdTime(vl_nLastCmdTime)
{
}

CTabToolWnd_PTZ::~CTabToolWnd_PTZ() = default;

void CTabToolWnd_PTZ::s_S_SetClock(std::function<uint64_t()> vl_fn)
{
    Clock() = std::move(vl_fn);
}

// The slider is part of the test because m_S_SetDevice uses it without a further check.
bool CTabToolWnd_PTZ::m_F_b_HasWnd() const
{
    return vm_pSlider && m_F_p_Caption() && m_F_p_Caption()->m_F_b_Created();
}

CPngBtn *CTabToolWnd_PTZ::m_F_p_Button(int vl_nId) const
{
    const int i = vl_nId - vs_nFirstBtnId;
    return i >= 0 && i < vs_nButtons ? vm_pBtn[i].data() : nullptr;
}

QSlider *CTabToolWnd_PTZ::m_F_p_Slider() const
{
    return vm_pSlider.data();
}

// Assumes the three list ids are consecutive from vs_nIdTourList; any other id gives null.
QComboBox *CTabToolWnd_PTZ::m_F_p_List(int vl_nId) const
{
    const int i = vl_nId - vs_nIdTourList;
    return i >= 0 && i < 3 ? vm_pList[i].data() : nullptr;
}

// Reverse lookup by scanning the table: code 8 gives 4004, code 9 gives -1.
int CTabToolWnd_PTZ::s_F_n_BtnOfCode(int vl_nCode)
{
    for (const stDef_PadBtn &b : vs_btn)
        if (b.nCode == vl_nCode)
            return b.nId;
    return -1;
}

// The controls come first, since the text and picture steps only work on buttons that already
// exist.
void CTabToolWnd_PTZ::m_S_CreateChildObj()
{
    m_S_CreatePad();
    m_S_ReloadText();
    m_S_LoadImages();
}

void CTabToolWnd_PTZ::m_S_CreatePad()
{
    // A second create (the pane placed again) starts from fresh controls.
    for (auto &b : vm_pBtn)
        delete b.data();
    for (auto &l : vm_pList)
        delete l.data();
    delete vm_pSlider.data();
    // The table's coordinates are relative to the contents area, so its corner is added to every
    // control.
    const QPoint org = contentsRect().topLeft();
    for (int i = 0; i < vs_nButtons; ++i)
    {
        const stDef_PadBtn &d = vs_btn[i];
        auto *btn = new CPngBtn(this);
        btn->m_S_Create(this, DWORD(d.nId), CRect(d.nLeft + org.x(), d.nTop + org.y(), d.nRight + org.x(), d.nBottom + org.y()),
                        QString(), QString(), false);
        btn->setObjectName(QString::number(d.nId));
        // The handler keeps its own copy of the id, so each button reports itself after the loop
        // has moved on.
        connect(btn, &QPushButton::clicked, this, [this, id = d.nId] { m_S_OnClickPadBtn(id); });
        // Nothing shows before the main window names the focused camera (and the user's right).
        btn->hide();
        vm_pBtn[i] = btn;
    }
    for (int i = 0; i < 3; ++i)
    {
        const int id = kListIds[i];
        auto *list = new CDropList(this, [this, id] { m_S_OnListDropDown(id); });
        list->setObjectName(QString::number(id));
        list->setGeometry(kListRects[i].translated(org));
        list->setFocusPolicy(Qt::StrongFocus);
        // activated fires on a user's choice only. Filling or clearing a list from code therefore
        // sends nothing to the camera.
        connect(list, &QComboBox::activated, this, [this, id](int) { m_S_OnListSelChange(id); });
        list->hide();
        vm_pList[i] = list;
    }
    vm_pSlider = new QSlider(Qt::Horizontal, this);
    vm_pSlider->setObjectName(QString::number(vs_nIdSlider));
    vm_pSlider->setGeometry(kSliderRect.translated(org));
    vm_pSlider->setRange(1, 100);
    vm_pSlider->setValue(50);
    vm_pSlider->setTickPosition(QSlider::NoTicks);
    vm_pSlider->setFocusPolicy(Qt::StrongFocus);
    // Set by hand once, because the handler that keeps the tooltip current is connected after
    // setValue.
    vm_pSlider->setToolTip(QString::number(vm_pSlider->value()));
    connect(vm_pSlider.data(), &QSlider::valueChanged, this, [this](int v) {
        vm_pSlider->setToolTip(QString::number(v));
        // The floating number appears only while the handle is dragged, not for changes by key or
        // from code.
        if (vm_pSlider->isSliderDown())
            QToolTip::showText(QCursor::pos(), QString::number(v), vm_pSlider);
    });
    vm_pSlider->hide();
}

void CTabToolWnd_PTZ::m_S_ReloadText()
{
    for (int i = 0; i < vs_nButtons; ++i)
        if (vm_pBtn[i])
            vm_pBtn[i]->setToolTip(CToolList::s_F_s_Text(vm_pEnv, QString::fromLatin1(vs_btn[i].pl_szTipKey),
                                                         QString::fromLatin1(vs_btn[i].pl_szTipDefault)));
}

void CTabToolWnd_PTZ::m_S_LoadImages()
{
    for (int i = 0; i < vs_nButtons; ++i)
    {
        CPngBtn *btn = vm_pBtn[i];
        if (!btn)
            continue;
        btn->m_S_SetPng(CToolList::s_F_s_SkinFile(vm_pEnv, QString::fromLatin1(vs_btn[i].pl_szImage)), QString(), QString(),
                        QString());
        btn->m_S_SetFaceColor(0x1E1E1E);
        btn->m_S_SetHotColor(0x1E1E1E, 0xFF9600);
        // The nine direction and home buttons, 4000 to 4008, keep their default text colour.
        if (vs_btn[i].nId >= 4009)
            btn->m_S_SetTextColor(0xFFFFFF, 0xFFFFFF);
    }
    if (m_F_p_Caption())
        m_F_p_Caption()->m_S_SetBtnPng(CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("minimize_white_16.png")),
                                      CToolList::s_F_s_SkinFile(vm_pEnv, QStringLiteral("restore_white_16.png")),
                                      QString(), QString());
}

// Each capability is one character at a fixed position, and only '1' counts as present. A null
// string or a position past vl_nLen reads as absent, so a short string is accepted.
CTabToolWnd_PTZ::stDef_Caps CTabToolWnd_PTZ::s_F_st_Caps(const char *pl_szCap, int vl_nLen, int vl_nDevType,
                                                         int vl_nCamFishMode)
{
    auto has = [&](int pos) { return pl_szCap && pos < vl_nLen && pl_szCap[pos] == '1'; };
    stDef_Caps c;
    c.bPan = has(emCap_Pan);
    c.bTilt = has(emCap_Tilt);
    c.bZoom = has(emCap_Zoom);
    c.bIris = has(emCap_Iris);
    c.bFocus = has(emCap_Focus);
    c.bSpeed = has(emCap_Speed);
    c.bPreset = has(emCap_Preset);
    c.bTour = has(emCap_Tour);
    c.bAutoPan = has(emCap_AutoPan);
    c.bFishEye = has(emCap_FishEye);
    c.bOnvif = vl_nDevType == 3;
    c.nCamFishMode = vl_nCamFishMode;
    return c;
}

// Fish-eye and device type 3 bring up the movement and zoom buttons even without the matching
// capability. The diagonals and home follow pan alone.
bool CTabToolWnd_PTZ::s_F_b_Shown(int vl_nId, const stDef_Caps &c)
{
    switch (vl_nId)
    {
    case 4000: case 4002: case 4003: case 4004: case 4005: case 4006: case 4008:
        return c.bPan || c.bFishEye || c.bOnvif;
    case 4001: case 4007:
        return c.bTilt || c.bFishEye || c.bOnvif;
    case 4017: case 4018:
        return c.bZoom || c.bFishEye || c.bOnvif;
    case 4011: case 4012: case 4013:
        return c.bIris;
    case 4014: case 4015: case 4016:
        return c.bFocus;
    case 4009: case 4010:
        return c.bTour;
    case 4019: case 4020:
        return c.bAutoPan || c.bOnvif;
    case vs_nIdTourList:
        // For a fish-eye camera this list holds modes instead of tours. With no tour capability
        // and a camera mode of 2 it stays hidden, while the view list still shows.
        return c.bTour || (c.bFishEye && c.nCamFishMode <= 1);
    case vs_nIdViewList:
        return c.bFishEye;
    case vs_nIdPresetList:
        return c.bPreset;
    case vs_nIdSlider:
        return c.bSpeed || c.bFishEye || c.bOnvif;
    default:
        return false;
    }
}

// A negative device hides everything. A device without shared data changes nothing, so the
// controls stay as they were for the previous one.
void CTabToolWnd_PTZ::m_S_SetDevice(int vl_nDevice)
{
    if (!m_F_b_HasWnd() || !vm_pPanel)
        return;
    // 1.
    if (vl_nDevice < 0)
    {
        for (auto &b : vm_pBtn)
            if (b)
                b->hide();
        for (auto &l : vm_pList)
            if (l)
                l->hide();
        vm_pSlider->hide();
        return;
    }
    // 2.
    CShmDev_QX *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmDevInfo(vl_nDevice, false) : nullptr;
    nsBase::stDef_DeviceInfo *info = shm ? shm->m_F_p_GetData() : nullptr;
    if (!info)
        return;
    // 3.
    int division = 0, stream = 0;
    vm_pEnv->m_S_GettFocus(division, stream);
    // Anything but 1 counts as the first stream, which keeps the index into the mode array at 0 or
    // 1.
    stream = stream == 1 ? 1 : 0;
    vm_nCamFishMode = info->fishEye.nFishEyeMode[stream].Load();
    // 4., 5.
    const QString dev = QString::asprintf("/root/Device/D%03d", vl_nDevice);
    // Without a configuration or a stored profile the value is -1, and m_S_Send passes that on to
    // the host unchanged.
    vm_nProfile = vm_pSystemXml ? int(vm_pSystemXml->m_F_n_GetValueInt(dev + QStringLiteral("/C000"),
                                                                         stream ? QStringLiteral("ProfileSecondID")
                                                                                : QStringLiteral("ProfileMainID"),
                                                                         -1))
                                : -1;
    const int devType = vm_pSystemXml ? int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("DevType"), 0)) : 0;
    char cap[sizeof info->chRecord[0].szCapability];
    // The flags are tested on a local copy, so all of them come from one read even if another
    // process writes the block meanwhile.
    std::memcpy(cap, info->chRecord[0].szCapability, sizeof cap);
    const stDef_Caps caps = s_F_st_Caps(cap, int(sizeof cap), devType, vm_nCamFishMode);
    vm_nFishEye = caps.bFishEye ? 1 : 0;
    // 6.
    for (int i = 0; i < vs_nButtons; ++i)
        if (vm_pBtn[i])
            vm_pBtn[i]->setVisible(s_F_b_Shown(vs_btn[i].nId, caps));
    for (int i = 0; i < 3; ++i)
        if (vm_pList[i])
        {
            // Entries of the previous camera must not remain, since m_S_Send reads the chosen tour
            // and view from these lists.
            vm_pList[i]->clear();
            vm_pList[i]->setVisible(s_F_b_Shown(kListIds[i], caps));
        }
    vm_pSlider->setVisible(s_F_b_Shown(vs_nIdSlider, caps));
    // 7.
    if (vm_nFishEye)
        if (CPTZHost *host = m_F_p_Host())
            host->m_S_InitFishEyeCombo(vl_nDevice, vm_pList[0], vm_pList[1]);
}

// An explicitly set host wins; otherwise the first widget that implements the interface is taken,
// going up from the panel. The result isn't stored, so a changed parent is noticed on the next
// call.
CPTZHost *CTabToolWnd_PTZ::m_F_p_Host() const
{
    if (vm_pHost)
        return vm_pHost;
    for (QWidget *w = vm_pPanel; w; w = w->parentWidget())
        if (auto *host = dynamic_cast<CPTZHost *>(w))
            return host;
    return nullptr;
}

// Checks and updates in one step, so call it once per request. A dropped request also restarts the
// wait: requests that keep coming within vs_nThrottleMs of each other are all dropped until there
// is a longer pause. If the clock steps back, the unsigned difference becomes huge and the request
// passes.
bool CTabToolWnd_PTZ::m_F_b_Throttled()
{
    const uint64_t now = Now();
    const bool drop = now - vm_nLastCmdTime <= vs_nThrottleMs;
    vm_nLastCmdTime = now;
    return drop;
}

// -1 stands for no view, whether the list is missing, nothing is selected or the entry's data is
// not a number.
int CTabToolWnd_PTZ::m_F_n_SelectedView() const
{
    QComboBox *view = vm_pList[1];
    if (!view || view->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int v = view->currentData().toInt(&ok);
    return ok ? v : -1;
}

// "12-Gate" gives 12, and text without a leading digit gives 0.
int CTabToolWnd_PTZ::s_F_n_LeadingNumber(const QString &vl_sText)
{
    int n = 0;
    for (QChar c : vl_sText)
    {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // The cap prevents overflow: 99999999 * 10 + 9 is 999999999, which still fits an int, and
        // further digits leave the result at the cap.
        n = std::min(n * 10 + (c.unicode() - '0'), 99999999);
    }
    return n;
}

// Codes are grouped by the arguments they need. The last parameter has no name because both
// callers' values are ignored; codes outside the cases are dropped silently.
void CTabToolWnd_PTZ::m_S_Send(int vl_nCode, int vl_nSpeed, bool)
{
    CPTZHost *host = m_F_p_Host();
    if (!host)
        return;
    const int view = m_F_n_SelectedView();
    const bool fish = vm_nFishEye != 0;
    switch (vl_nCode)
    {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 18: case 19:
        // Only movement, home and zoom can be handled digitally in the fish-eye picture; the other
        // codes go to the camera command in either mode.
        if (m_F_b_Digital())
            host->m_S_FishEyePTZCommand(vl_nCode, vl_nSpeed);
        else
            host->m_S_PTZCommand(vl_nCode, vl_nSpeed, 0, fish, vm_nProfile, view);
        break;
    case 10: case 11: {
        QComboBox *tours = vm_pList[0];
        // The tour number is taken from the start of the entry's text, so the list must show it
        // first. With no selection 0 is sent.
        const int value = tours && tours->currentIndex() >= 0 ? s_F_n_LeadingNumber(tours->currentText()) : 0;
        host->m_S_PTZCommand(vl_nCode, 0, value, fish, vm_nProfile, view);
        break;
    }
    case 12: case 13: case 15: case 16:
        host->m_S_PTZCommand(vl_nCode, 0, 0, fish, vm_nProfile, view);
        break;
    case 14: case 17:
        // The two automatic modes, iris and focus, carry a fixed 1 where the movement codes carry
        // a speed.
        host->m_S_PTZCommand(vl_nCode, 1, 0, fish, vm_nProfile, view);
        break;
    case 20: case 21:
        host->m_S_PTZCommand(vl_nCode, vl_nSpeed, 0, fish, vm_nProfile, view);
        break;
    default:
        break;
    }
}

// The panel is tested before the throttle, so a click without a panel doesn't start a new waiting
// time.
void CTabToolWnd_PTZ::m_S_OnClickPadBtn(int vl_nId)
{
    // 1., 2.
    if (!vm_pPanel || m_F_b_Throttled())
        return;
    // 3. - 8.
    const int i = vl_nId - vs_nFirstBtnId;
    if (i < 0 || i >= vs_nButtons)
        return;
    m_S_Send(vs_btn[i].nCode, vm_pSlider ? vm_pSlider->value() : 50, true);
}

// Entry for commands that don't come from a click on the pad. It shares the throttle with the
// buttons, so either source can hold back the other.
void CTabToolWnd_PTZ::m_S_SendPTZCode(int vl_nCode, int vl_nSpeed)
{
    // 1.
    if (m_F_b_Throttled())
        return;
    // 2. Only a code whose button is on the screen.
    const int id = vl_nCode == 9 || vl_nCode > 21 ? -1 : s_F_n_BtnOfCode(vl_nCode);
    CPngBtn *btn = m_F_p_Button(id);
    // isVisible() is also false while a parent is hidden, so commands are refused when the whole
    // pane is out of sight, not only when the camera lacks the function.
    if (!btn || !btn->isVisible())
        return;
    const int slider = vm_pSlider ? vm_pSlider->value() : 50;
    // 3. - 5.
    const int speed = vl_nCode >= 0 && vl_nCode <= 7 && vl_nSpeed > 0 ? vl_nSpeed : slider;
    // Only the eight directions accept the caller's speed, and only above 0. Code 1 with speed 70
    // sends 70; code 18 with 70 sends the slider's value.
    m_S_Send(vl_nCode, speed, false);
}

// Tours and presets are requested from the host each time their list opens. The view list needs no
// work here, as m_S_SetDevice has the host prepare it.
void CTabToolWnd_PTZ::m_S_OnListDropDown(int vl_nId)
{
    CPTZHost *host = m_F_p_Host();
    if (!host)
        return;
    if (vl_nId == vs_nIdTourList)
    {
        if (vm_nFishEye == 0)
            host->m_S_LoadTourList(vm_pList[0]);
        else
            host->m_S_SetFishEyeMode(vm_pList[0], vm_pList[1]);
    }
    else if (vl_nId == vs_nIdPresetList)
        host->m_S_LoadPresetList(vm_pList[2]);
}

// Choosing a tour on an ordinary camera sends nothing; the choice is read when the tour start or
// stop button is pressed. Modes, views and presets take effect at once and don't pass the
// throttle.
void CTabToolWnd_PTZ::m_S_OnListSelChange(int vl_nId)
{
    CPTZHost *host = m_F_p_Host();
    if (!host)
        return;
    if (vl_nId == vs_nIdTourList && vm_nFishEye == 1)
        host->m_S_SetFishEyeMode(vm_pList[0], vm_pList[1]);
    else if (vl_nId == vs_nIdViewList)
        host->m_S_SetFishEyeView(vm_pList[1]);
    else if (vl_nId == vs_nIdPresetList)
        host->m_S_GotoPreset(vm_pList[2]);
}

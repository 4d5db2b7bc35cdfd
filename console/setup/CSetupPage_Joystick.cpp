#include "console/setup/CSetupPage_Joystick.h"

#include "console/setup/CSetupPage_Sheet.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>

#include <cstring>

namespace SetupPageJoystickText
{
    const QString kJoy = QStringLiteral("/root/JoyStick");
    // Action codes 1 to 20: language key and English text.
    const char *const kActions[20][2] = {
        {"FullScreen", "Full Screen"},         {"PTZ_UP", "Up"},
        {"PTZ_DOWN", "Down"},                  {"PTZ_LEFT", "Left"},
        {"PTZ_RIGHT", "Right"},                {"PTZ_UP_LEFT", "Up Left"},
        {"PTZ_DOWN_LEFT", "Down Left"},        {"PTZ_UP_RIGHT", "Up Right"},
        {"PTZ_DOWN_RIGHT", "Down Right"},      {"PTZ_ZOOM_IN", "Zoom In"},
        {"PTZ_ZOOM_OUT", "Zoom Out"},          {"PTZ_HOME", "Home"},
        {"Next_Division", "Next Division"},    {"Previous_Division", "Previous Division"},
        {"Next_Window", "Next Window"},        {"Previous_Window", "Previous Window"},
        {"Switch_Division_One", "Switch Division One"}, {"AutoSwitch", "Auto Switch"},
        {"PTZ_FOCUS_AUTO", "Auto Focus"},      {"PTZ_IRIS_AUTO", "Auto Iris"}};
    // The information labels, in emVal_Info order.
    const char *const kInfoLabels[CSetupPage_Joystick::emVal_InfoCount][2] = {
        {"Joystick_Model", "Joystick Model"}, {"Axis_Count", "Axis Count"}, {"Button_Count", "Button Count"},
        {"Axis_X", "X"},                      {"Axis_Y", "Y"},              {"Axis_Z", "Z"},
        {"Buttons_Status", "Buttons Status"}};
}

using namespace SetupPageJoystickText;

const int CSetupPage_Joystick::vs_nDefaultAction[vs_nButtons] = {1, 18, 11, 10, 16, 15, 13, 14, 12, 17, 19, 20};

CSetupPage_Joystick::CSetupPage_Joystick(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc)
    : vm_pSheet(pl_pSheet), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc)
{
    vm_timerPoll.setSingleShot(true);
    vm_timerOpen.setSingleShot(true);
    connect(&vm_timerPoll, &QTimer::timeout, this, [this] { OnTimer(vs_nTimerPoll); });
    connect(&vm_timerOpen, &QTimer::timeout, this, [this] { OnTimer(vs_nTimerOpen); });
}

CSetupPage_Joystick::~CSetupPage_Joystick()
{
    vm_timerPoll.stop();
    vm_timerOpen.stop();
}

QString CSetupPage_Joystick::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

bool CSetupPage_Joystick::m_F_b_TimerActive(int vl_nId) const
{
    return (vl_nId == vs_nTimerPoll ? vm_timerPoll : vm_timerOpen).isActive();
}

int CSetupPage_Joystick::m_F_n_TimerInterval(int vl_nId) const
{
    return (vl_nId == vs_nTimerPoll ? vm_timerPoll : vm_timerOpen).interval();
}

void CSetupPage_Joystick::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    if (!vm_bCreated && (!vm_pSheet || vm_pSheet->m_F_b_Opened()))
        OnInitDialog();
}

void CSetupPage_Joystick::OnInitDialog()
{
    if (vm_bCreated)
        return;
    vm_bCreated = true;
    for (QGroupBox *&g : vm_pGrp)
        g = new QGroupBox(this);
    auto *info = new QGridLayout(vm_pGrp[0]);
    for (int i = 0; i < emVal_InfoCount; ++i)
    {
        vm_pInfoLbl[i] = new QLabel(vm_pGrp[0]);
        vm_pInfo[i] = new QLabel(vm_pGrp[0]);
        info->addWidget(vm_pInfoLbl[i], i, 0);
        info->addWidget(vm_pInfo[i], i, 1);
    }
    info->setColumnStretch(1, 1);
    auto *buttons = new QGridLayout(vm_pGrp[1]);
    for (int i = 0; i < vs_nButtons; ++i)
    {
        vm_pLblButton[i] = new QLabel(vm_pGrp[1]);
        vm_pCb[i] = new QComboBox(vm_pGrp[1]);
        // Two columns of six buttons.
        buttons->addWidget(vm_pLblButton[i], i % 6, (i / 6) * 2);
        buttons->addWidget(vm_pCb[i], i % 6, (i / 6) * 2 + 1);
    }
    auto *top = new QHBoxLayout(this);
    top->addWidget(vm_pGrp[0], 1);
    top->addWidget(vm_pGrp[1], 2);

    m_F_b_OpenJoystick();
    m_S_ReloadLanguage();
    m_S_LoadSetting();
    vm_timerPoll.start(vs_nPollMs);
}

bool CSetupPage_Joystick::m_F_b_OpenJoystick()
{
    vm_bOpen = vm_objJoy.m_F_n_Init(0) == S_OK;
    if (!vm_bOpen)
        return false;
    vm_pInfo[emVal_Name]->setText(vm_objJoy.m_F_s_GetDeviceName());
    vm_pInfo[emVal_Axes]->setText(QString::number(vm_objJoy.m_F_s_GetDeviceCap(0)));
    vm_pInfo[emVal_ButtonCount]->setText(QString::number(vm_objJoy.m_F_s_GetDeviceCap(1)));
    return true;
}

QString CSetupPage_Joystick::m_F_s_GetActionName(int vl_nCode) const
{
    if (vl_nCode >= 1 && vl_nCode <= 20)
        return m_F_s_Text(kActions[vl_nCode - 1][0], kActions[vl_nCode - 1][1]);
    if (vl_nCode >= 21 && vl_nCode <= 36)
        return QStringLiteral("%1 %2").arg(m_F_s_Text("Preset", "Preset")).arg(vl_nCode - 20);
    return QString();
}

void CSetupPage_Joystick::m_S_ReloadLanguage()
{
    if (!vm_bCreated)
        return;
    const QString button = m_F_s_Text("Button", "Button");
    for (int i = 0; i < vs_nButtons; ++i)
        vm_pLblButton[i]->setText(button + QString::number(i + 1));
    for (int i = 0; i < emVal_InfoCount; ++i)
        vm_pInfoLbl[i]->setText(m_F_s_Text(kInfoLabels[i][0], kInfoLabels[i][1]));
    vm_pGrp[0]->setTitle(m_F_s_Text("Joystick_Information", "Joystick Information"));
    vm_pGrp[1]->setTitle(m_F_s_Text("Joystick_Buttons_Setting", "Joystick Buttons Setting"));
    for (QComboBox *cb : vm_pCb)
    {
        cb->clear();
        for (int code = 0; code < vs_nActions; ++code)
            cb->addItem(m_F_s_GetActionName(code), code);
    }
}

void CSetupPage_Joystick::m_S_LoadSetting()
{
    if (!vm_bCreated)
        return;
    for (int i = 0; i < vs_nButtons; ++i)
    {
        vm_pCb[i]->setCurrentIndex(vs_nDefaultAction[i]);
        // Only a whole action code selects; anything else leaves the default.
        bool ok = false;
        const int stored = vm_pDoc->m_F_s_GetValue(kJoy, QStringLiteral("Button%1").arg(i + 1)).trimmed().toInt(&ok);
        const int idx = ok && stored >= 0 && stored < vs_nActions ? vm_pCb[i]->findData(stored) : -1;
        if (idx >= 0)
            vm_pCb[i]->setCurrentIndex(idx);
    }
}

bool CSetupPage_Joystick::m_F_b_SaveSetting()
{
    if (!vm_bCreated)
        return true;
    for (int i = 0; i < vs_nButtons; ++i)
        vm_pDoc->m_F_b_SetValue(kJoy, QStringLiteral("Button%1").arg(i + 1), long(vm_pCb[i]->currentData().toInt()));
    return true;
}

void CSetupPage_Joystick::m_S_ShowNoJoystick()
{
    for (int i : {emVal_Name, emVal_Axes, emVal_ButtonCount, emVal_X, emVal_Y, emVal_Z})
        vm_pInfo[i]->clear();
    vm_pLast.reset();
    vm_timerPoll.start(vs_nIdlePollMs);
    vm_timerOpen.start(vs_nOpenMs);
}

void CSetupPage_Joystick::OnTimer(int vl_nId)
{
    if (!vm_bCreated)
        return;
    if (vl_nId == vs_nTimerOpen)
    {
        if (m_F_b_OpenJoystick())
            vm_timerOpen.stop();
        else
            vm_timerOpen.start(vs_nOpenMs);
        return;
    }
    if (vl_nId != vs_nTimerPoll)
        return;
    vm_timerPoll.stop();
    if (!vm_bOpen)
        return m_S_ShowNoJoystick();
    auto state = std::make_unique<DIJOYSTATE2>();
    std::memset(state.get(), 0, sizeof(DIJOYSTATE2));
    if (vm_objJoy.poll(state.get()) == DIERR_INPUTLOST)
    {
        vm_bOpen = false;
        return m_S_ShowNoJoystick();
    }
    if (vm_pLast)
    {
        vm_pInfo[emVal_X]->setText(QString::number(state->lX));
        vm_pInfo[emVal_Y]->setText(QString::number(state->lY));
        vm_pInfo[emVal_Z]->setText(QString::number(state->lZ));
    }
    vm_pLast = std::move(state);
    const QString button = m_F_s_Text("Button", "Button");
    for (int b = 0; b < 128; ++b)
        if (vm_pLast->rgbButtons[b] == 0x80)
            vm_sPressed += button + QString::number(b + 1) + QLatin1Char(',');
    vm_pInfo[emVal_Pressed]->setText(vm_sPressed);
    vm_sPressed.clear();
    vm_timerPoll.start(vs_nPollMs);
}

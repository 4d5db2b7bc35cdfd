/*
 * Edits the motion windows of one camera through frames over the video, a list with ticks and a
 * few fields. m_S_SetArea must come before m_S_Start, which builds the controls, reads the
 * connection from the XML document and fetches the window list. Add, update and delete each run on
 * the request worker behind a wait dialog; the list is then fetched again and frames and rows are
 * rebuilt from it. A second worker reads motion levels into flags shared with the video area. Both
 * workers use the same action object, so the destructor has to stop them before it can go.
 */
#include "camdrivers/ui/motion/CMotionSetting_ORBX.h"

#include "camdrivers/orbx/CMotionAction_ORBX.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "camdrivers/ui/motion/CMotionEditWnd.h"
#include "camdrivers/ui/motion/CMotionStatWnd.h"
#include "camdrivers/ui/motion/CMotionWndObj.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/CStdThread.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/transparent/CTransparentButton.h"
#include "gui/transparent/CTransparentStatic_New.h"
#include "platform/QxInstance.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>

namespace
{
    QString Lang(const char *pl_szKey, const char *pl_szDefault)
    {
        QString text;
        CAppEnv::vs_objEnv.m_F_n_LoadString(QString::fromLatin1(pl_szKey), text, QString::fromLatin1(pl_szDefault));
        return text;
    }

    QString Skin(const char *pl_szFile)
    {
        return QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/") +
               QString::fromLatin1(pl_szFile);
    }
}

// What the level worker uses; kept alive by whoever still holds it, so a worker that
// outlives its close never reaches freed memory.
struct CMotionSetting_ORBX::stDef_LevelState
{
    // Borrowed from the editor; holding this state does not keep the action object alive.
    CMotionActionBase *pAction = nullptr;
    std::shared_ptr<CMotionWndObj::stDef_Flags> pFlags;
    CMemManage objFlags;
    // Atomic because the worker counts while m_F_n_LevelPasses reads from outside.
    std::atomic<int> nPasses{0};
};

// Nothing is built or started yet; the editor stays hidden until m_S_Start has an area to fill.
CMotionSetting_ORBX::CMotionSetting_ORBX(QWidget *pl_pParent, int vl_nDevice, CXmlObj *pl_pDoc)
    : CMotionSettingBase(pl_pParent, new CMotionAction_ORBX), vm_pDoc(pl_pDoc), vm_pParentWnd(pl_pParent),
      vm_nDevice(vl_nDevice), vm_pRequest(std::make_unique<CStdThread>()), vm_pLevel(std::make_unique<CStdThread>())
{
    hide();
}

CMotionSetting_ORBX::~CMotionSetting_ORBX()
{
    vm_timerFollow.stop();
    // Both stop flags are set before the first wait, so the two workers wind down side by side and
    // not one after the other.
    vm_pLevel->m_S_SetStopFlag();
    vm_pRequest->m_S_SetStopFlag();
    const bool levelLeft = vm_pLevel->m_F_n_CloseThread(vs_nCloseWaitMs) != 0;
    // vm_bRequestLeft remembers an earlier request that had not ended when m_F_b_Run returned;
    // such a request counts as still using the action object.
    const bool requestLeft = vm_pRequest->m_F_n_CloseThread(vs_nCloseWaitMs) != 0 || vm_bRequestLeft;
    if (levelLeft || requestLeft)
    {
        // A worker still inside a camera call keeps the action object: it is left to it.
        CSFunc::s_S_Debug("CMotionSetting_ORBX: a camera call did not end in %d ms; force", vs_nCloseWaitMs);
        // The worker was given only a raw pointer to the state. This extra shared pointer is never
        // freed, so its reference keeps the state valid after the editor's own one is gone.
        if (levelLeft && vm_pLevelState)
            new std::shared_ptr<stDef_LevelState>(vm_pLevelState);
        // The base destructor deletes through this pointer; clearing it keeps the object alive for
        // the worker.
        vm_pAction = nullptr;
    }
    // Deleted here while the editor's members still exist; left to QWidget's child cleanup, it
    // would go after them.
    delete vm_pVideo;
    vm_pVideo = nullptr;
}

void CMotionSetting_ORBX::m_S_DeleteThis()
{
    // A depth above 0 means m_F_b_Run is still on the stack and this call came from the dialog's
    // event loop. Deleting now would pull the object from under it, so m_F_b_Run does the delete
    // once the depth is back at 0.
    if (vm_nRunDepth > 0)
    {
        // A camera request is running behind the wait dialog: the editor goes when it returns.
        vm_bDeletePending = true;
        vm_pLevel->m_S_SetStopFlag();
        hide();
        return;
    }
    delete this;
}

// Cuts the UTF-8 text to vs_nNameBytes without splitting a character. If the limit falls after two
// bytes of a three-byte character, bytes[cut] is its third byte; the loop steps back twice to the
// lead byte, and truncating there drops the whole character.
QByteArray CMotionSetting_ORBX::s_F_a_RecordName(const QString &vl_sName)
{
    QByteArray bytes = vl_sName.toUtf8();
    if (bytes.size() <= vs_nNameBytes)
        return bytes;
    qsizetype cut = vs_nNameBytes;
    // Back to the first byte of the character that does not fit whole.
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

// The position in the text is the window number: ticks on windows 0 and 3 give a text that begins
// with 1001. m_S_LoadWindows reads it back the same way.
QString CMotionSetting_ORBX::s_F_s_CheckText(const bool (&vl_bTicked)[CMotionActionBase::vs_nMaxWnd])
{
    QString text(CMotionActionBase::vs_nMaxWnd, QLatin1Char('0'));
    for (int w = 0; w < CMotionActionBase::vs_nMaxWnd; ++w)
        if (vl_bTicked[w])
            text[w] = QLatin1Char('1');
    return text;
}

// Device 7 gives /root/Motion/D007.
QString CMotionSetting_ORBX::m_F_s_CheckNode() const
{
    return QString::asprintf("/root/Motion/D%03d", vm_nDevice);
}

void CMotionSetting_ORBX::m_S_SetArea(const QRect &vl_rc)
{
    vm_rcArea = vl_rc;
}

QWidget *CMotionSetting_ORBX::m_F_p_GetVideoWnd() const
{
    return vm_pVideo;
}

// Gives an empty rectangle until m_S_Start has made the video area.
void CMotionSetting_ORBX::m_S_GetVideoRect(QRect &vl_rc) const
{
    vl_rc = vm_pVideo ? vm_pVideo->geometry() : QRect();
}

void CMotionSetting_ORBX::m_S_FollowMove()
{
    // The frames and level boxes are children of the video area and move with it; only
    // the position is remembered.
    vm_ptScreen = mapToGlobal(QPoint(0, 0));
}

void CMotionSetting_ORBX::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() != vm_timerFollow.timerId())
        return QWidget::timerEvent(pl_pEvent);
    // Qt sends a child widget no move event when its top-level window is dragged, so the screen
    // position is polled.
    if (mapToGlobal(QPoint(0, 0)) != vm_ptScreen)
        m_S_FollowMove();
}

CPngBtn *CMotionSetting_ORBX::m_F_p_Button(int vl_nID) const
{
    switch (vl_nID)
    {
    case vs_nIdAdd:
        return vm_pAdd;
    case vs_nIdUpdate:
        return vm_pUpdate;
    case vs_nIdDelete:
        return vm_pDelete;
    default:
        return nullptr;
    }
}

int CMotionSetting_ORBX::m_F_n_LevelPasses() const
{
    return vm_pLevelState ? vm_pLevelState->nPasses.load() : 0;
}

// Positions are in the editor's own pixels, with the right and bottom parts hung on the size given
// to m_S_SetArea. For a height of 500 the list runs from 290 to 460 and the buttons from 468 to
// 495.
void CMotionSetting_ORBX::m_S_BuildControls()
{
    const int W = vm_rcArea.width();
    const int H = vm_rcArea.height();
    const QFont font = vm_pParentWnd ? vm_pParentWnd->font() : QWidget::font();
    setFont(font);

    vm_pGroup7030 = new QGroupBox(this);
    vm_pGroup7030->setObjectName(QStringLiteral("7030"));
    vm_pGroup7030->setGeometry(CRect(0, 0, 380, 270).ToQRect());

    vm_pVideo = new CMotionWndObj(this);
    vm_pVideo->move(10, 15);
    // Queued, so the selection work runs from the event loop and not inside the code that emits
    // the signal.
    connect(vm_pVideo, &CMotionWndObj::sig_WndPressed, this, &CMotionSetting_ORBX::m_S_OnWndPressed,
            Qt::QueuedConnection);

    vm_pGroup7031 = new CTransparentButton(this);
    vm_pGroup7031->setObjectName(QStringLiteral("7031"));
    vm_pGroup7031->setGeometry(CRect(0, 275, 150, H).ToQRect());
    vm_pGroup7031->setFlat(true);
    vm_pGroup7031->m_S_SetGroupBox(true);
    vm_pGroup7031->setText(QStringLiteral("MotionWindow"));

    vm_pList = new QListWidget(this);
    vm_pList->setObjectName(QString::number(vs_nIdList));
    vm_pList->setGeometry(CRect(7, 290, 143, H - 40).ToQRect());
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Item views receive their mouse presses on the viewport. The filter is needed for presses
    // beside the rows, for which itemPressed is not emitted.
    vm_pList->viewport()->installEventFilter(this);
    connect(vm_pList, &QListWidget::itemPressed, this, &CMotionSetting_ORBX::m_S_OnListPressed);

    vm_pAdd = new CPngBtn(this);
    vm_pAdd->m_S_Create(this, vs_nIdAdd, CRect(5, H - 32, 72, H - 5), QStringLiteral("Add"), QString(), false);
    vm_pAdd->m_S_SetPng(Skin("add_16.png"), QString(), QString(), QString());
    vm_pDelete = new CPngBtn(this);
    vm_pDelete->m_S_Create(this, vs_nIdDelete, CRect(78, H - 32, 145, H - 5), QStringLiteral("Delete"), QString(),
                           false);
    vm_pDelete->m_S_SetPng(Skin("del_16.png"), QString(), QString(), QString());

    vm_pGroup7032 = new CTransparentButton(this);
    vm_pGroup7032->setObjectName(QStringLiteral("7032"));
    vm_pGroup7032->setGeometry(CRect(160, 275, W, H).ToQRect());
    vm_pGroup7032->setFlat(true);
    vm_pGroup7032->m_S_SetGroupBox(true);
    vm_pGroup7032->setText(QStringLiteral("Setting"));

    // These texts are placeholders: m_S_Start calls m_S_ReloadLanguage after building, which
    // replaces them.
    static const struct
    {
        int nID;
        int nTop;
        const char *szText;
    } labels[4] = {{7033, 290, "Name"}, {7034, 315, "Type"}, {7035, 340, "ObjectSize(0~100)"},
                   {7036, 365, "Senseitvity(0~100)"}};
    for (int i = 0; i < 4; ++i)
    {
        vm_pLabel[i] = new CTransparentStatic_New(this);
        vm_pLabel[i]->setObjectName(QString::number(labels[i].nID));
        vm_pLabel[i]->setGeometry(CRect(165, labels[i].nTop, 260, labels[i].nTop + 16).ToQRect());
        vm_pLabel[i]->setText(QString::fromLatin1(labels[i].szText));
    }
    vm_pName = new QLineEdit(this);
    vm_pName->setObjectName(QStringLiteral("Name"));
    vm_pName->setGeometry(CRect(265, 290, W - 10, 306).ToQRect());
    vm_pType = new QComboBox(this);
    vm_pType->setObjectName(QStringLiteral("Type"));
    vm_pType->setGeometry(CRect(265, 313, W - 10, 332).ToQRect());
    // The order and the attached numbers both matter: m_S_ShowFields selects by index and
    // m_S_OnUpdate reads the number, since the visible text changes with the language.
    vm_pType->addItem(QStringLiteral("Include"), 0);
    vm_pType->addItem(QStringLiteral("Exculde"), 1);
    vm_pObjectSize = new QLineEdit(this);
    vm_pObjectSize->setObjectName(QStringLiteral("ObjectSize"));
    vm_pObjectSize->setGeometry(CRect(265, 340, W - 10, 356).ToQRect());
    vm_pSensitivity = new QLineEdit(this);
    vm_pSensitivity->setObjectName(QStringLiteral("Sensitivity"));
    vm_pSensitivity->setGeometry(CRect(265, 365, W - 10, 381).ToQRect());

    vm_pUpdate = new CPngBtn(this);
    vm_pUpdate->m_S_Create(this, vs_nIdUpdate, CRect(265, H - 32, W - 10, H - 5), QStringLiteral("Update"), QString(),
                           false);
    vm_pUpdate->m_S_SetPng(Skin("update_16.png"), QString(), QString(), QString());

    connect(vm_pAdd, &QAbstractButton::clicked, this, &CMotionSetting_ORBX::m_S_OnAdd);
    connect(vm_pUpdate, &QAbstractButton::clicked, this, &CMotionSetting_ORBX::m_S_OnUpdate);
    connect(vm_pDelete, &QAbstractButton::clicked, this, &CMotionSetting_ORBX::m_S_OnDelete);
    // The video area is raised last so that no sibling control made after it covers it.
    vm_pVideo->raise();
}

int CMotionSetting_ORBX::m_S_ReloadLanguage()
{
    // Before the controls exist there is nothing to translate.
    if (!vm_pList)
        return 0;
    vm_pGroup7031->setText(Lang("MotionID", "MotionID"));
    vm_pAdd->setText(Lang("Add", "Add"));
    vm_pDelete->setText(Lang("Delete", "Delete"));
    vm_pUpdate->setText(Lang("Update", "Update"));
    vm_pGroup7032->setText(Lang("Setting", "Setting"));
    vm_pLabel[0]->setText(Lang("Name", "Name"));
    vm_pLabel[1]->setText(Lang("Type", "Type"));
    vm_pLabel[2]->setText(Lang("ObjectSize", "ObjectSize") + QStringLiteral("(0~100)"));
    vm_pLabel[3]->setText(Lang("Sensitivity", "Sensitivity") + QStringLiteral("(0~100)"));
    vm_pType->setItemText(0, Lang("Include", "Include"));
    vm_pType->setItemText(1, Lang("Exculde", "Exculde"));
    // A new language changes the text widths, so labels and fields are laid out again.
    m_S_FitLabels();
    return 0;
}

// A label text 120 pixels wide ends at 165 + 120 + 2 = 287, so all four fields start at 292. With
// short texts the right side stays at 260 and the fields start at 265.
void CMotionSetting_ORBX::m_S_FitLabels()
{
    if (!vm_pName)
        return;
    // The labels keep their 95 pixels unless a text needs more; the fields then start 5 pixels
    // after the widest label.
    int nRight = 260;
    for (CTransparentStatic_New *pLabel : vm_pLabel)
        nRight = std::max(nRight, 165 + pLabel->fontMetrics().horizontalAdvance(pLabel->text()) + 2);
    const int W = vm_rcArea.width();
    static const int tops[4] = {290, 315, 340, 365};
    for (int i = 0; i < 4; ++i)
        vm_pLabel[i]->setGeometry(CRect(165, tops[i], nRight, tops[i] + 16).ToQRect());
    const int nLeft = nRight + 5;
    vm_pName->setGeometry(CRect(nLeft, 290, W - 10, 306).ToQRect());
    vm_pType->setGeometry(CRect(nLeft, 313, W - 10, 332).ToQRect());
    vm_pObjectSize->setGeometry(CRect(nLeft, 340, W - 10, 356).ToQRect());
    vm_pSensitivity->setGeometry(CRect(nLeft, 365, W - 10, 381).ToQRect());
}

// Shows the editor first and contacts the camera afterwards. Without an address it stops with
// empty controls; with port 0 it only starts following the window position. The order of the last
// steps matters, because the level worker needs the flags of the video area and the frames need
// the fetched list.
void CMotionSetting_ORBX::m_S_Start()
{
    // 1-3. The editor window, its controls and texts.
    setParent(vm_pParentWnd);
    setObjectName(QStringLiteral("MotionWnd"));
    setWindowTitle(QStringLiteral("MotionWnd"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setGeometry(vm_rcArea);
    m_S_BuildControls();
    show();
    m_S_ReloadLanguage();

    // 4-5. The camera.
    const QString node = QString::asprintf("/root/Device/D%03d", vm_nDevice);
    const QString ip = vm_pDoc ? vm_pDoc->m_F_s_GetValue(node, QStringLiteral("IP")) : QString();
    if (ip.isEmpty())
        return;
    // The document cannot be null from here on, because a null one gave an empty address above.
    const int port = int(vm_pDoc->m_F_n_GetValueInt(node, QStringLiteral("HttpPort"), 0));
    vm_stConn.sIP = ip;
    vm_stConn.sUser = vm_pDoc->m_F_s_GetValue(node, QStringLiteral("UID"));
    vm_stConn.sPass = CWinAES_QX::s_F_sz_Decrypt(vm_pDoc->m_F_s_GetValue(node, QStringLiteral("PWD")));
    vm_stConn.nHttpPort = port;
    vm_ptScreen = mapToGlobal(QPoint(0, 0));
    if (port == 0)
    {
        vm_timerFollow.start(vs_nFollowMs, this);
        return;
    }
    // 6. Both clients.
    vm_pAction->m_S_SetConnection(vm_stConn);

    // 7. The list, the level worker and the windows.
    if (!m_F_b_Run(emOp_List))
        return;
    // Reached only if the editor survived the request. After a false from m_F_b_Run the object may
    // be deleted, and no member may be touched.
    vm_pLevelState = std::make_shared<stDef_LevelState>();
    vm_pLevelState->pAction = vm_pAction;
    vm_pLevelState->pFlags = vm_pVideo->m_F_p_Flags();
    // The worker gets a raw pointer, so vm_pLevelState must keep its reference for as long as the
    // worker runs.
    vm_pLevel->m_F_n_CreaetThread(&CMotionSetting_ORBX::s_F_n_LevelProc, vm_pLevelState.get());
    m_S_LoadWindows();
    vm_bStarted = true;
    vm_ptScreen = mapToGlobal(QPoint(0, 0));
    vm_timerFollow.start(vs_nFollowMs, this);
}

// One pass of the level worker: fetch the levels, publish them in the shared flags, count the pass
// and hand back the pause. It works on the state alone and does not touch the editor.
unsigned long CMotionSetting_ORBX::s_F_n_LevelProc(void *pl_pArg)
{
    auto *st = static_cast<stDef_LevelState *>(pl_pArg);
    int pause = 100;
    st->pAction->m_F_n_GetMotionLevel(&st->objFlags, pause);
    const unsigned char *flags = st->objFlags.m_F_p_GetMemPoint();
    // Without a buffer the count is 0. The 64-bit size is limited before it is narrowed to int, so
    // a large answer can neither overflow the count nor exceed the flags.
    const int count = flags ? int(std::min<uint64_t>(st->objFlags.m_F_n_GetMemSize(), CMotionWndObj::vs_nMaxWnd)) : 0;
    CMotionWndObj::s_S_StoreFlags(*st->pFlags, flags, count);
    st->nPasses.fetch_add(1);
    // A pause of zero or less is replaced by 100, so the worker does not get a request for no
    // pause.
    return static_cast<unsigned long>(pause > 0 ? pause : 100);
}

// Runs one camera request and waits for it behind the dialog. True means only that the editor
// still exists, not that the camera accepted the request or that the work finished. After false
// the caller must return without using any member.
bool CMotionSetting_ORBX::m_F_b_Run(int vl_nOp, const CMotionActionBase::stDef_MotionWnd *pl_pWnd)
{
    // The work holds copies: nothing of the editor is read on the worker.
    CMotionActionBase *action = vm_pAction;
    const CMotionActionBase::stDef_CamConnection conn = vm_stConn;
    CMotionActionBase::stDef_MotionWnd rec;
    // Operations called without a window still carry a defined, zeroed record.
    memset(&rec, 0, sizeof(rec));
    if (pl_pWnd)
        rec = *pl_pWnd;
    // List and add use only the connection, update the whole record, and remove nothing but its
    // index.
    auto work = [action, conn, rec, vl_nOp]() mutable {
        switch (vl_nOp)
        {
        case emOp_List:
            action->m_S_ListWnd(conn);
            break;
        case emOp_Add:
            action->m_S_AddWnd(conn);
            break;
        case emOp_Update:
            action->m_S_UpdateWnd(rec);
            break;
        case emOp_Remove:
            action->m_S_RemoveWnd(rec.nIndex);
            break;
        default:
            break;
        }
    };
    // The wait dialog runs an event loop in which a parent window may destroy this editor
    // directly; the guard then turns null, and even the depth counter is out of reach.
    QPointer<CMotionSetting_ORBX> self(this);
    ++vm_nRunDepth;
    const bool done = gDlg_F_b_RunWithWait(*vm_pRequest, QStringLiteral("Information"), QStringLiteral("Wait"), work,
                                           nullptr);
    if (!self)
        return false;
    --vm_nRunDepth;
    // The work was not seen to end, so it may still be using the action object; the destructor
    // reads this mark and leaves the object alone.
    if (!done)
        vm_bRequestLeft = true;
    // Carries out a delete that m_S_DeleteThis put off. For a close during the first request the
    // depth goes from 1 to 0 here, the editor is deleted, and false makes the callers return at
    // once.
    if (vm_bDeletePending && vm_nRunDepth == 0)
    {
        delete this;
        return false;
    }
    return true;
}

// Each step gives up as soon as the editor is gone. The outcome of the operation is not examined
// here; the newly fetched list shows what became of it.
bool CMotionSetting_ORBX::m_F_b_RunAndReload(int vl_nOp, const CMotionActionBase::stDef_MotionWnd *pl_pWnd)
{
    if (!m_F_b_Run(vl_nOp, pl_pWnd))
        return false;
    if (!m_F_b_Run(emOp_List))
        return false;
    m_S_LoadWindows();
    return true;
}

void CMotionSetting_ORBX::m_S_ClearFields()
{
    vm_pType->setCurrentIndex(0);
    vm_pName->clear();
    vm_pObjectSize->clear();
    vm_pSensitivity->clear();
}

void CMotionSetting_ORBX::m_S_LoadWindows()
{
    if (!vm_pVideo)
        return;
    // 1. Everything old goes.
    vm_pVideo->m_S_RemoveAll();
    vm_pList->clear();
    vm_nSelRow = -1;
    m_S_ClearFields();
    // 2. Ticks.
    const QString check =
        vm_pDoc ? vm_pDoc->m_F_s_GetValue(m_F_s_CheckNode(), QStringLiteral("MotionWndChkStat")).left(10) : QString();
    // 3. One entry and one row per listed window.
    for (const CMotionActionBase::stDef_MotionWnd &w : vm_pAction->m_F_r_GetWndList())
    {
        // Ticks come from the stored text, not from the rows just cleared. A text starting 01
        // ticks window 1, shown as number 2; a window beyond the end of a short or empty text is
        // unticked.
        const bool ticked = w.nIndex >= 0 && w.nIndex < check.size() && check[w.nIndex] == QLatin1Char('1');
        // The selection from before the reload still counts here, so its frame keeps the selected
        // look. The number is dropped at the end, and the next update or delete needs a new press.
        const int look = w.nIndex == vm_nSelWnd ? (ticked ? 3 : 2) : (ticked ? 0 : 1);
        vm_pVideo->m_S_AddEntry(w, look);
        // Passing the list as parent also appends the row. The name is read for at most 64 bytes,
        // even if no terminating zero is found.
        auto *row = new QListWidgetItem(
            QString::asprintf("%d. ", w.nIndex + 1) + QString::fromUtf8(w.szName, qsizetype(strnlen(w.szName, 64))),
            vm_pList);
        // Row position and window number can differ: windows 0 and 4 sit in rows 0 and 1. Later
        // lookups therefore go by this value.
        row->setData(Qt::UserRole, w.nIndex);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    // 4. The frames, above the level boxes.
    vm_pVideo->m_S_CreateFrames();
    // 5.
    vm_nSelWnd = -1;
}

// A window without a row counts as unticked.
bool CMotionSetting_ORBX::m_F_b_RowChecked(int vl_nWnd) const
{
    for (int i = 0; i < vm_pList->count(); ++i)
        if (vm_pList->item(i)->data(Qt::UserRole).toInt() == vl_nWnd)
            return vm_pList->item(i)->checkState() == Qt::Checked;
    return false;
}

// Passing -1, as eventFilter does, leaves the frames with their unselected looks. The frames must
// already have been created, as pEdit is used without a test.
void CMotionSetting_ORBX::m_S_SetLooks(int vl_nSelected)
{
    for (const auto &e : vm_pVideo->m_F_r_Entries())
    {
        const bool ticked = m_F_b_RowChecked(e->nNumber);
        if (e->nNumber == vl_nSelected)
            e->pEdit->m_S_SetLook(ticked ? 3 : 2);
        else
            e->pEdit->m_S_SetLook(ticked ? 0 : 1);
    }
}

void CMotionSetting_ORBX::m_S_ShowFields(int vl_nWnd)
{
    for (const CMotionActionBase::stDef_MotionWnd &w : vm_pAction->m_F_r_GetWndList())
    {
        // A number that is not in the list leaves the fields as they are.
        if (w.nIndex != vl_nWnd)
            continue;
        vm_pName->setText(QString::fromUtf8(w.szName, qsizetype(strnlen(w.szName, 64))));
        // Only the exact word include selects the first entry; any other type text shows as the
        // second.
        vm_pType->setCurrentIndex(strncmp(w.szWindowType, "include", 64) == 0 ? 0 : 1);
        vm_pObjectSize->setText(QString::number(w.nObjectSize));
        vm_pSensitivity->setText(QString::number(w.nSensitivity));
        return;
    }
}

void CMotionSetting_ORBX::m_S_OnWndPressed(int vl_nWnd)
{
    // The press arrives through the event loop, so a reload may have removed the window in the
    // meantime.
    if (!vm_pVideo || !vm_pVideo->m_F_p_Entry(vl_nWnd))
        return;
    vm_nSelWnd = vl_nWnd;
    m_S_SetLooks(vl_nWnd);
    for (int i = 0; i < vm_pList->count(); ++i)
        if (vm_pList->item(i)->data(Qt::UserRole).toInt() == vl_nWnd)
        {
            // Selecting a row from code does not emit itemPressed, so this does not run
            // m_S_OnListPressed as well.
            vm_pList->setCurrentRow(i);
            vm_nSelRow = i;
        }
    vm_pList->setFocus();
    m_S_ShowFields(vl_nWnd);
}

// The counterpart of m_S_OnWndPressed, started from the list: both leave row, window number,
// fields and frame looks in agreement.
void CMotionSetting_ORBX::m_S_OnListPressed(QListWidgetItem *pl_pItem)
{
    if (!pl_pItem)
        return;
    vm_pList->setCurrentItem(pl_pItem);
    vm_nSelRow = vm_pList->row(pl_pItem);
    vm_nSelWnd = pl_pItem->data(Qt::UserRole).toInt();
    m_S_ShowFields(vm_nSelWnd);
    m_S_SetLooks(vm_nSelWnd);
}

bool CMotionSetting_ORBX::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (vm_pList && pl_pObj == vm_pList->viewport() && pl_pEvent->type() == QEvent::MouseButtonPress)
    {
        const auto *me = static_cast<QMouseEvent *>(pl_pEvent);
        if (!vm_pList->itemAt(me->position().toPoint()))
        {
            // Beside the rows: nothing selected in the frames; the selected window stays.
            m_S_SetLooks(-1);
            m_S_ClearFields();
        }
    }
    // The press is not swallowed; the list still handles it.
    return CMotionSettingBase::eventFilter(pl_pObj, pl_pEvent);
}

// The box takes its title from the button that was pressed, and the language key serves as the
// text when no translation is found.
int CMotionSetting_ORBX::m_F_n_Warn(const char *pl_szKey, int vl_nButton)
{
    CPngBtn *btn = m_F_p_Button(vl_nButton);
    QMessageBox box(QMessageBox::Warning, btn ? btn->text() : QString(), Lang(pl_szKey, pl_szKey), QMessageBox::Ok,
                    this);
    return box.exec();
}

void CMotionSetting_ORBX::m_S_OnAdd()
{
    // Refused before any request is sent, going by the windows currently shown.
    if (vm_pVideo->m_F_n_EntryCount() >= CMotionActionBase::vs_nMaxWnd)
    {
        m_F_n_Warn("OverMaxMotion10", vs_nIdAdd);
        return;
    }
    m_F_b_RunAndReload(emOp_Add);
}

// Checks for empty fields, then for a selected frame, then for the number ranges; the first
// failure warns and ends the update before the camera is contacted.
void CMotionSetting_ORBX::m_S_OnUpdate()
{
    if (vm_pName->text().isEmpty() || vm_pObjectSize->text().isEmpty() || vm_pSensitivity->text().isEmpty())
    {
        m_F_n_Warn("MotionSettingEnpty", vs_nIdUpdate);
        return;
    }
    CMotionEditWnd *frame = vm_nSelWnd >= 0 ? vm_pVideo->m_F_p_Frame(vm_nSelWnd) : nullptr;
    if (!frame)
    {
        m_F_n_Warn("NoSelMotion", vs_nIdUpdate);
        return;
    }
    // The camera takes 0 to 100; another value would be replaced without a word.
    for (QLineEdit *edit : {vm_pObjectSize, vm_pSensitivity})
    {
        // Stays false for text that is no number or does not fit an int. So 0, 100 and 50 with
        // blanks around it pass, while 101, -1 and 5x bring the warning and put the focus on that
        // field.
        bool ok = false;
        const int n = edit->text().trimmed().toInt(&ok);
        if (ok && n >= 0 && n <= 100)
            continue;
        const QString field =
            edit == vm_pObjectSize ? Lang("ObjectSize", "ObjectSize") : Lang("Sensitivity", "Sensitivity");
        CPngBtn *btn = m_F_p_Button(vs_nIdUpdate);
        QMessageBox box(QMessageBox::Warning, btn ? btn->text() : QString(),
                        field + QStringLiteral(" Out Of Range(0~100)"), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("RangeWarning"));
        box.exec();
        edit->setFocus();
        edit->selectAll();
        return;
    }
    CMotionActionBase::stDef_MotionWnd rec;
    // The memcpy calls below copy no terminating zero; this fill supplies it, while
    // s_F_a_RecordName limits the length of the name.
    memset(&rec, 0, sizeof(rec));
    rec.nIndex = vm_nSelWnd;
    // Read from the frame at this moment, since dragging reports nothing to the editor. A frame at
    // (10, 20) of size 100 x 50 is sent as 10, 20, 110, 70.
    const CRect rc = frame->m_F_rc_InArea();
    rec.nLeft = rc.left;
    rec.nTop = rc.top;
    rec.nRight = rc.right;
    rec.nBottom = rc.bottom;
    const QByteArray name = s_F_a_RecordName(vm_pName->text());
    memcpy(rec.szName, name.constData(), size_t(name.size()));
    rec.nObjectSize = vm_pObjectSize->text().toInt();
    rec.nSensitivity = vm_pSensitivity->text().toInt();
    // Decided by the entry's number, so the camera gets the same word in every language.
    const char *type = vm_pType->currentData().toInt() == 1 ? "exclude" : "include";
    memcpy(rec.szWindowType, type, strlen(type));
    // The record is copied into the work, so this local need not outlive the call.
    m_F_b_RunAndReload(emOp_Update, &rec);
}

void CMotionSetting_ORBX::m_S_OnDelete()
{
    // Also the state after each reload, so deleting two windows takes two selections.
    if (vm_nSelWnd == -1)
    {
        m_F_n_Warn("NoSelMotion", vs_nIdDelete);
        return;
    }
    CMotionActionBase::stDef_MotionWnd rec;
    memset(&rec, 0, sizeof(rec));
    rec.nIndex = vm_nSelWnd;
    m_F_b_RunAndReload(emOp_Remove, &rec);
}

// Ticking a row does not write to the document by itself; the host has to call this. Windows
// without a row are stored as unticked.
void CMotionSetting_ORBX::m_S_SaveCheckState()
{
    if (!vm_pDoc || !vm_pList)
        return;
    bool ticked[CMotionActionBase::vs_nMaxWnd] = {};
    for (int i = 0; i < vm_pList->count(); ++i)
    {
        const int w = vm_pList->item(i)->data(Qt::UserRole).toInt();
        // The range test keeps a window number outside the array from being written past its ends.
        if (w >= 0 && w < CMotionActionBase::vs_nMaxWnd && vm_pList->item(i)->checkState() == Qt::Checked)
            ticked[w] = true;
    }
    vm_pDoc->m_F_b_SetValue(m_F_s_CheckNode(), QStringLiteral("MotionWndChkStat"), s_F_s_CheckText(ticked));
}

#pragma once

#include "gui/toolbox/CTabToolWnd.h"

#include <QIcon>
#include <QStringList>
#include <QTimer>

#include <vector>

class CEnvObj;
class CXmlObj;
class QTreeWidget;
class QTreeWidgetItem;

// What the digital-input and digital-output panes share: a tree of the configured camera
// channels and I/O modules with one item per input or output, rebuilt from the configuration
// and refreshed from shared memory every 900 ms. An item is touched only when its picture
// changes, so a refresh leaves unchanged items (and their texts) alone.
class CTabToolWnd_IO : public CTabToolWnd
{
    Q_OBJECT
public:
    static constexpr int vs_nRefreshMs = 900;
    static constexpr int vs_nChSlots = 5;        // items per camera channel
    static constexpr int vs_nModuleSlots = 16;   // items per module
    static constexpr int vs_nMaxChNodes = 4096;
    static constexpr int vs_nModules = 100;      // modules I000..I099
    static constexpr int vs_nDevices = 64;
    // Item pictures.
    static constexpr int vs_nImgCamera = 0;
    static constexpr int vs_nImgOpen = 1;
    static constexpr int vs_nImgClose = 2;

    struct stDef_Node
    {
        QTreeWidgetItem *vm_pItem = nullptr;
        int vm_nCh = -1;     // camera nodes
        int vm_nDev = -1;    // camera nodes
        int vm_nModule = -1; // module nodes; -1 a free slot
        int vm_nCount = 0;   // items made under the node (clamped to the slots)
        QTreeWidgetItem *vm_pState[vs_nModuleSlots] = {};
        QTreeWidgetItem *vm_pSwitch[vs_nModuleSlots] = {}; // outputs only
    };

    CTabToolWnd_IO(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, CXmlObj *pl_pIOXml, bool vl_bOutput);
    ~CTabToolWnd_IO() override;

    void m_S_CreateChildObj() override;
    void m_S_OnSizeChild() override;
    void m_S_LoadImages();
    // The whole tree again from the configuration; nothing without a window.
    void m_S_ReloadTree();
    // Loads the environment's documents again when the console closed them.
    void m_S_ReopenDocs();
    // One refresh pass; nothing without a window.
    void m_S_RefreshState();

    // True once the tool box made the pane's window.
    bool m_F_b_HasWnd() const;
    QTreeWidget *m_F_p_Tree() const { return vm_pTree; }
    QTreeWidgetItem *m_F_p_Root() const { return vm_pRoot; }
    const std::vector<stDef_Node> &m_F_v_ChNodes() const { return vm_chNodes; }
    const std::vector<stDef_Node> &m_F_v_ModuleNodes() const { return vm_moduleNodes; }
    int m_F_n_ModuleCount() const { return vm_nModuleCount; }
    // The picture index an item shows; -1 for none.
    static int s_F_n_Image(const QTreeWidgetItem *pl_pItem);
    int m_F_n_TimerID() const { return vm_bOutput ? 1002 : 1001; }
    bool m_F_b_TimerActive() const { return vm_timer.isActive(); }

protected:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    // "Digital Input" or "Digital Output".
    QString m_F_s_PointLabel() const;
    // A module point's name: its "DI%03d"/"DO%03d" attribute, else the point label.
    QString m_F_s_ModulePointName(int vl_nModule, int vl_nPoint) const;
    static QString s_F_s_ModulePath(int vl_nModule);
    QTreeWidgetItem *m_F_p_Insert(QTreeWidgetItem *pl_pParent, const QString &vl_sText, int vl_nImage);
    void m_S_SetImage(QTreeWidgetItem *pl_pItem, int vl_nImage);
    // Sets picture and texts of one point when its picture changes; false when unchanged.
    bool m_F_b_ShowState(stDef_Node &vl_node, int vl_nPoint, bool vl_bClosed, const QString &vl_sLabel);
    void m_S_OnTimer();

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CXmlObj *vm_pIOXml = nullptr;
    QTreeWidget *vm_pTree = nullptr; // owned as a child
    QStringList vm_listDevKeys;
    QStringList vm_listChKeys;
    std::vector<QIcon> vm_images;
    std::vector<stDef_Node> vm_chNodes;
    std::vector<stDef_Node> vm_moduleNodes; // vs_nModules slots
    int vm_nModuleCount = 0;
    QTreeWidgetItem *vm_pRoot = nullptr;
    QTimer vm_timer;
    bool vm_bOutput = false;
    // Texts of one refresh pass.
    QString vm_sOpen, vm_sClose, vm_sSetClose, vm_sSetOpen, vm_sLabel;
};

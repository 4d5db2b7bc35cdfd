#pragma once

#include "console/eventrules/ui/CDlg_EventActionBase.h"

class QComboBox;
class QGroupBox;

// A camera moved to one of its stored preset positions (Type 9). The preset list is asked of
// the camera's driver off the GUI thread each time the camera changes; the lists stay
// disabled until it answers. "ID" is the preset number before ":" of the chosen line.
class CDlg_EventActionPreset : public CDlg_EventActionBase
{
    Q_OBJECT
public:
    static constexpr int vs_nIdCamera = 1449;
    static constexpr int vs_nIdPreset = 1451;

    explicit CDlg_EventActionPreset(QWidget *pl_pParent = nullptr);
    ~CDlg_EventActionPreset() override;

    QComboBox *m_F_p_Cameras() const { return vm_pCamera; }
    QComboBox *m_F_p_Presets() const { return vm_pPreset; }
    // True while a driver answer is awaited.
    bool m_F_b_Asking() const { return vm_nAsking > 0; }

    // The preset lines of a driver answer: {number, line} for every line up to the first empty
    // one whose text before ":" is a preset number; lines are cut to a sane length.
    static std::vector<std::pair<int, QString>> s_F_v_ParsePresets(const QString &vl_sText);

signals:
    void sig_PresetsShown();

protected:
    void m_S_Fill() override;
    void m_S_OnOK() override;

private:
    void m_S_Ask(int vl_nSelect);
    void m_S_Show(int vl_nTicket, int vl_nResult, const QString &vl_sText, int vl_nSelect);

    QGroupBox *vm_pGroup = nullptr;
    QComboBox *vm_pCamera = nullptr;
    QComboBox *vm_pPreset = nullptr;
    int vm_nTicket = 0;
    int vm_nAsking = 0;
};

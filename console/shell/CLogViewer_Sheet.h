/*
 * Declares the sheet that joins the three log pages and owns the reader behind the bitrate page.
 * The page getters lend raw pointers that are valid only as long as the sheet.
 */
#pragma once

#include "gui/sheets/CFontPropertySheet.h"

#include <memory>

class CBitrateLogRead;
class CEnvObj;
class CLogViewer_Bitrate;
class CLogViewer_Event;
class CLogViewer_System;

// The log viewer: the system-log, event-log and bitrate pages, closed with its Cancel button.
class CLogViewer_Sheet : public CFontPropertySheet
{
public:
    explicit CLogViewer_Sheet(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    // Defined in the source file, since deleting the reader through unique_ptr needs its complete
    // type.
    ~CLogViewer_Sheet() override;

    bool OnInitDialog() override;

    CLogViewer_System *m_F_p_System() const { return vm_pSystem; }
    CLogViewer_Event *m_F_p_Event() const { return vm_pEvent; }
    CLogViewer_Bitrate *m_F_p_Bitrate() const { return vm_pBitrate; }

private:
    CEnvObj *vm_pEnv = nullptr;
    std::unique_ptr<CBitrateLogRead> vm_pBitrateReader;
    CLogViewer_System *vm_pSystem = nullptr;
    CLogViewer_Event *vm_pEvent = nullptr;
    CLogViewer_Bitrate *vm_pBitrate = nullptr;
};

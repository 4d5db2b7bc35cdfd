#pragma once

#include <QDateTimeEdit>

// A date and time field whose selected part the mouse wheel steps by one per wheel event
// (up when turned away from the user) while the field has the focus, and whose drop-down
// calendar shows week numbers. Other wheel events are left to the parent.
class CDateTimeCtrlMouseWheel : public QDateTimeEdit
{
    Q_OBJECT
public:
    explicit CDateTimeCtrlMouseWheel(QWidget *pl_pParent = nullptr);
    ~CDateTimeCtrlMouseWheel() override;

    // When set, the drop-down calendar keeps the style it has.
    bool vm_bCalStyleLocked = false;

    // What focus does to the drop-down calendar: week numbers, short day names.
    void OnNMSetfocus();

protected:
    void wheelEvent(QWheelEvent *pl_pEvent) override;
    void focusInEvent(QFocusEvent *pl_pEvent) override;
};

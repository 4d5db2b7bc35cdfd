#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// The screens registry: each control adds its named states; the program renders every one
// to <out>/<control>-<state>.png.
namespace QxScreens
{
    // Makes the widget in its state, ready to be grabbed; null when it cannot be made.
    // Fixture pictures go into the given folder.
    using MakeFn = std::function<std::unique_ptr<QWidget>(const QString &vl_sFixtures)>;

    struct stDef_State
    {
        QString vm_sControl;
        QString vm_sState;
        MakeFn vm_make;
    };

    bool Add(const QString &vl_sControl, const QString &vl_sState, MakeFn vl_make);
    const std::vector<stDef_State> &All();

    // A PNG fixture of a solid colour with a frame and a diagonal of a second colour;
    // returns its path (empty when it cannot be written).
    QString SolidPng(const QString &vl_sFolder, const QString &vl_sName, QSize vl_sz, QColor vl_fill,
                     QColor vl_mark);
}

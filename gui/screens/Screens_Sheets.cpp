// States of the font property sheet: the template font, a larger and a smaller one.
#include "gui/screens/QxScreens.h"
#include "gui/sheets/CFontPropertySheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace
{
// The page has no parent yet and the caller passes it on to the sheet. Its label ends at x = 95
// and the edit starts at 96, so a larger font cuts the text unless the sheet scales these fixed
// places too.
QWidget *MakePage(const QString &name)
{
    auto *pPage = new QWidget;
    pPage->resize(260, 150);
    auto *pLabel = new QLabel(name + QStringLiteral(" name:"), pPage);
    pLabel->setGeometry(10, 12, 85, 16);
    auto *pEdit = new QLineEdit(QStringLiteral("Camera 1"), pPage);
    pEdit->setGeometry(96, 10, 150, 20);
    auto *pCheck = new QCheckBox(QStringLiteral("Enable"), pPage);
    pCheck->setGeometry(10, 40, 120, 18);
    return pPage;
}

std::unique_ptr<QWidget> MakeSheet(int points)
{
    // The pages go in before the font is set, so the change has controls to work on.
    auto pSheet = std::make_unique<CFontPropertySheet>(QStringLiteral("Settings"), nullptr, 1);
    pSheet->AddPage(MakePage(QStringLiteral("Device")), QStringLiteral("Device"));
    pSheet->AddPage(MakePage(QStringLiteral("Stream")), QStringLiteral("Stream"));
    // main gives the application this same family at 9 points, which makes 9 the base case; 12 is
    // a third larger and 7 about a fifth smaller.
    pSheet->m_S_SetFont(QStringLiteral("DejaVu Sans"), points);
    pSheet->show();
    return pSheet;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CFontPropertySheet", "template-font", [](const QString &) { return MakeSheet(9); });
    QxScreens::Add("CFontPropertySheet", "larger-font", [](const QString &) { return MakeSheet(12); });
    QxScreens::Add("CFontPropertySheet", "smaller-font", [](const QString &) { return MakeSheet(7); });
    return true;
}();
} // namespace

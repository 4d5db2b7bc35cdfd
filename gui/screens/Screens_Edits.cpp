// States of the masked and number edit fields.
#include "gui/edit/CMACAddrEdit.h"
#include "gui/edit/CNumEdit.h"
#include "gui/screens/QxScreens.h"

#include <QTest>

namespace
{
// Every state starts from the same empty, focused field. Typed, Full, Selection and ReadOnly then
// have their own case in MakeMac, while Empty falls to the default and stays as built.
enum class MState
{
    Empty,
    Typed,
    Full,
    Selection,
    ReadOnly
};

std::unique_ptr<QWidget> MakeMac(MState state)
{
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(180, 36);
    // The field is a child of the host, so the returned pointer owns both.
    auto *pEdit = new CMACAddrEdit(pHost.get());
    pEdit->setGeometry(8, 6, 164, 24);
    pHost->show();
    pEdit->setFocus();
    switch (state)
    {
    case MState::Typed:
        QTest::keyClicks(pEdit, QStringLiteral("0011a"));
        break;
    case MState::Full:
        QTest::keyClicks(pEdit, QStringLiteral("001122aabbcc"));
        break;
    // The range is selected twice: first as the target of the Delete key, then again so that the
    // picture shows a selection over the cleared part, whatever Delete left selected.
    case MState::Selection:
        QTest::keyClicks(pEdit, QStringLiteral("001122aabbcc"));
        pEdit->setSelection(3, 5);
        QTest::keyClick(pEdit, Qt::Key_Delete);
        pEdit->setSelection(3, 5);
        break;
    // Typed first and locked afterwards, because the keys must arrive while the field still takes
    // input.
    case MState::ReadOnly:
        QTest::keyClicks(pEdit, QStringLiteral("001122aabbcc"));
        pEdit->SetReadOnly(TRUE);
        break;
    default:
        break;
    }
    return pHost;
}

std::unique_ptr<QWidget> MakeNum(const QString &sTyped)
{
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(120, 36);
    auto *pEdit = new CNumEdit(pHost.get());
    pEdit->setGeometry(8, 6, 104, 24);
    // The range is set before the keys are sent, so the typed number meets it: 42 lies inside 1 to
    // 100, 250 lies above.
    pEdit->m_S_SetRange(1, 100);
    pHost->show();
    QTest::keyClicks(pEdit, sTyped);
    return pHost;
}

// The initialiser registers the screens during static initialisation. No widget is built here;
// that happens when a lambda is called.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CMACAddrEdit", "empty", [](const QString &) { return MakeMac(MState::Empty); });
    QxScreens::Add("CMACAddrEdit", "typed", [](const QString &) { return MakeMac(MState::Typed); });
    QxScreens::Add("CMACAddrEdit", "full", [](const QString &) { return MakeMac(MState::Full); });
    QxScreens::Add("CMACAddrEdit", "cleared-selection", [](const QString &) { return MakeMac(MState::Selection); });
    QxScreens::Add("CMACAddrEdit", "read-only", [](const QString &) { return MakeMac(MState::ReadOnly); });
    QxScreens::Add("CNumEdit", "in-range", [](const QString &) { return MakeNum(QStringLiteral("42")); });
    QxScreens::Add("CNumEdit", "before-check", [](const QString &) { return MakeNum(QStringLiteral("250")); });
    // Starts like before-check, then handles events for up to 2000 ms until the field has no check
    // pending. The result of the wait is dropped, so after a timeout the field is returned as it
    // stands.
    QxScreens::Add("CNumEdit", "corrected", [](const QString &) {
        auto p = MakeNum(QStringLiteral("250"));
        if (auto *pEdit = p->findChild<CNumEdit *>())
            (void)QTest::qWaitFor([&] { return !pEdit->m_F_b_CheckPending(); }, 2000);
        return p;
    });
    return true;
}();
} // namespace

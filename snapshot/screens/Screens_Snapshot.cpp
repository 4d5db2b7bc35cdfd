// States of the snapshot dialogs: one picture with and without a picture, all pictures with
// four tiles and with five (one offering "Paste Text").
#include "global/env/CLangXML.h"
#include "gui/screens/QxScreens.h"
#include "platform/QxInstance.h"
#include "snapshot/CSnapshotAll.h"
#include "snapshot/CSnapshotOne.h"
#include "snapshot/tests/SnapshotFixtures.h"

#include <algorithm>
#include <cmath>

namespace ScreensSnapshot
{
using namespace SnapshotFixtures;

// A picture worth looking at: bars over a soft gradient, different per channel.
std::vector<unsigned char> Picture(int vl_nCh)
{
    const int w = 640, h = 360;
    return Record(w, h, [=](int x, int y) {
        // Bars gets y = 0, so the top third shows only its upper row of colours: red, green, blue.
        if (y < h / 3)
            return Bars(w, h, x, 0);
        const int r = std::min(255, x * 255 / w + vl_nCh * 20), g = y * 255 / h, b = 255 - (x + y) * 255 / (w + h);
        // A band less than 4 pixels either side of a circle around (320, 240), with radius 60 for
        // channel 0 and 5 more for each further channel.
        const bool ring = std::abs(std::hypot(x - w / 2, y - 2 * h / 3) - 60 - vl_nCh * 5) < 4;
        return ring ? QColor(255, 255, 255) : QColor(r, g, b);
    });
}

struct Request
{
    std::vector<std::vector<unsigned char>> recs;
    QList<stDef_SnapshotChInfo> list;
    stDef_SnapshotInfo info;

    Request(int n, bool vl_bText2, bool vl_bEmpty = false)
    {
        recs.reserve(n);
        for (int i = 0; i < n; ++i)
        {
            recs.push_back(Picture(i));
            // A size of 0 x 0 is one that s_F_b_Convert refuses, while the record itself stays in
            // the list.
            if (vl_bEmpty)
                SetHead(recs.back().data(), 0, 0);
        }
        // A second loop, because each list entry points into the bytes of its record, which has to
        // be complete by then.
        for (int i = 0; i < n; ++i)
            list.push_back(Channel(recs[size_t(i)], i, QStringLiteral("Camera %1").arg(i + 1),
                                   vl_bText2 && i == 1 ? QStringLiteral("POS 0042") : QString()));
        // Points into this object, so a Request must stay where it was built; a copy would still
        // refer to the first one's list.
        info.vm_pChList = &list;
        // The installation's English document.
        static CLangXML lang;
        // A static initializer, so the file is read for the first Request only and later ones
        // share the document.
        static const bool loaded = lang.vm_objXml.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ProgramDir()) +
                                                                    QStringLiteral("/language/lang_english.xml"));
        (void)loaded;
        info.vm_pLang = &lang;
    }
};

template <class T> std::unique_ptr<QWidget> Make(int n, bool vl_bText2, bool vl_bEmpty = false)
{
    static std::vector<std::unique_ptr<Request>> keep; // records outlive the dialogs
    // Held by pointer so that growing the vector does not move a Request whose info refers to its
    // own list.
    keep.push_back(std::make_unique<Request>(n, vl_bText2, vl_bEmpty));
    auto pDlg = std::make_unique<T>(keep.back()->info);
    pDlg->show();
    return pDlg;
}

// Initializing this constant registers the four states; a lambda builds its request and dialog
// only when it is called.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CSnapshotOne", "picture", [](const QString &) { return Make<CSnapshotOne>(1, false); });
    QxScreens::Add("CSnapshotOne", "no-picture", [](const QString &) { return Make<CSnapshotOne>(1, false, true); });
    QxScreens::Add("CSnapshotAll", "four-tiles", [](const QString &) { return Make<CSnapshotAll>(4, false); });
    QxScreens::Add("CSnapshotAll", "five-tiles-paste-text", [](const QString &) { return Make<CSnapshotAll>(5, true); });
    return true;
}();
} // namespace ScreensSnapshot

#pragma once

#include <QString>

// Emptying of the suite's temporary folder. The folder lies in the owner-only runtime
// folder; still, nothing below it is trusted: links are removed, never followed, and only
// entries owned by this user are touched.
class CTmpFolder
{
public:
    // Removes every entry below the folder (files, links, subfolders), then the folder
    // itself. A link in place of the folder is removed as a link. Entries of another
    // user are left with a diagnostic. Returns the count of entries left behind (0 when
    // the folder is gone or was never there).
    static int s_F_n_Clear(const QString &vl_sFolder);
};

#pragma once

// Writing the set-up's system document back to the configuration folder.

#include <QString>

class CSetupJournal;

namespace CSetupSave
{
    // The path of "system.xml" in the configuration folder (which ends in "/").
    QString s_F_s_SystemFile(const QString &vl_sConfigFolder);
    // A file that exists but does not parse is renamed to "<file>.bad-<ms since epoch>" so
    // that a new write never drops it silently. True when the file is now free to write
    // (parsable, missing, or moved aside); the new name goes to *pl_sAside when moved.
    bool s_F_b_KeepUnparsableAside(const QString &vl_sFile, QString *pl_sAside = nullptr);
    // Keeps an unparsable file aside, then merges the journal's edits into the file. False
    // when the file could not be moved aside or written.
    bool s_F_b_Save(CSetupJournal &vl_objJournal, const QString &vl_sFile);
}

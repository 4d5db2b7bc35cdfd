#pragma once

#include <QString>

class CXmlObj;

// The configuration brought in step with the cameras of system.xml after a set-up, without
// any window: event rules, division layouts and division groups that name removed or
// switched-off cameras, and the address-book pictures no entry uses.
namespace ConfigCleanup
{
    // Cleans the event, division and system documents against the devices of the system
    // document and saves the three into the configuration folder (each save replaces its
    // file atomically); the event document is closed afterwards. Nothing is touched when
    // "system.xml" of the folder does not parse: an unreadable device list would look like
    // one without cameras and empty every rule. True when the clean-up ran.
    bool s_F_b_CheckConfigByDevice(CXmlObj *pl_pSystem, CXmlObj *pl_pEvent, CXmlObj *pl_pDivision,
                                   const QString &vl_sConfigFolder);

    // Deletes the files of "<program folder>www/ImgTmp" (not its sub-folders) whose path holds
    // no address book entry's PicturePath after its first character. The number deleted.
    int s_F_n_CleanAddressBookPicture(CXmlObj *pl_pSystem, const QString &vl_sProgramFolder);
}

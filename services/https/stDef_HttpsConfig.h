#pragma once

#include <json/json.h>

#include <string>
#include <vector>

// What the web interface needs of the system document, read once per start and per change
// of the configuration stamps. Connections and tasks read it without a lock: the service
// closes every connection before it rebuilds it.
struct stDef_HttpsConfig
{
    std::string sProgramFolder;             // the program folder, ending in "/"
    std::vector<std::string> arrRecordPath; // "/root/RecordPath" Path0..Path<Count-1>
    std::string sConfigFolder;
    int nOnvifPort = 8487;
    Json::Value jCameras; // {"Camera": {"C000": {...}, ...}}
    Json::Value jGroups;  // {"Group": {"G000": {...}, ...}}
    Json::Value jUsers;   // {"User": {"U000": {...}, ...}}
};

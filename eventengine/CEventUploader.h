#pragma once

class CEnvObj;

// The FTP uploader of event files as the engine sees it: made by the factory that the
// uploader's source installs, initialised with the environment, then started.
class CEventUploader
{
public:
    virtual ~CEventUploader() = default;
    virtual bool m_F_b_Init(CEnvObj *pl_pEnv) = 0;
    // Starts the uploader's threads.
    virtual bool m_F_b_Run() = 0;
};

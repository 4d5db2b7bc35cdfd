#pragma once

// An environment of its own for a screens state, whose configuration folder holds the given
// documents; the process's instance settings are put back afterwards, so other states keep
// theirs.
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ScreensRuleEnv
{
inline CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName,
                    const std::vector<std::pair<const char *, const char *>> &vl_files)
{
    static std::vector<std::unique_ptr<CEnvObj>> envs;
    const QString root = vl_sFixtures + u'/' + vl_sName;
    QDir().mkpath(root + QStringLiteral("/appdata"));
    const char *old = std::getenv("QX_APPDATA");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("QX_APPDATA", (root + QStringLiteral("/appdata")).toLocal8Bit().constData(), 1);
    QxInstance::Reset();
    auto env = std::make_unique<CEnvObj>();
    const QString folder = env->m_F_sz_GetConfigFolder();
    if (saved)
        setenv("QX_APPDATA", saved->c_str(), 1);
    else
        unsetenv("QX_APPDATA");
    QxInstance::Reset();
    for (const auto &[name, text] : vl_files)
    {
        QFile f(folder + QString::fromLatin1(name));
        if (text && f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    envs.push_back(std::move(env));
    return envs.back().get();
}
}

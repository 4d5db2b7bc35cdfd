#pragma once

// Documents holding every secret field that the web filter lists for them, each with a
// value of its own, so that a test can look for each value in what a client gets.
#include "base/xml/CXmlObj.h"
#include "webworker/CWebSecrets.h"

#include <QString>

#include <string>
#include <vector>

namespace WorkerTest
{
    // Adds each listed field (numbered elements as 098 and 099) with the value
    // "secret-<document>-<n>" and a plain attribute "Keep" beside it; the values in pl_vValues.
    inline void AddEverySecret(CXmlObj &doc, CWebSecrets::emDef_Document vl_nDoc, std::vector<std::string> &pl_vValues)
    {
        int n = 0;
        for (const CWebSecrets::stDef_Field &f : CWebSecrets::s_F_v_Secrets(vl_nDoc))
            for (const char *number : {"098", "099"})
            {
                QString element = QString::fromLatin1(f.szElement);
                if (!element.contains(QLatin1Char('*')) && number[2] == '9')
                    continue;
                element.replace(QLatin1Char('*'), QLatin1String(number));
                const std::string value = "secret-" + std::to_string(int(vl_nDoc)) + "-" + std::to_string(n++);
                doc.m_F_b_SetValue(element, QString::fromLatin1(f.szAttribute), QString::fromStdString(value));
                doc.m_F_b_SetValue(element, QStringLiteral("Keep"), QStringLiteral("kept"));
                pl_vValues.push_back(value);
            }
    }
}

#pragma once

#include <QByteArray>
#include <QString>

class CLangXML;

// The language documents carried inside the browser build, as Qt resources
// ":/XML/<id>": 9008 English, 9009 traditional Chinese, 9010 simplified Chinese.

// Id of a language file name (compared in lower case); any other name gives 9008.
int gLib_F_n_XmlNameToID(const QString &vl_sName);
// File name of an id; any other id gives "lang_english.xml".
QString gLib_F_s_XmlIDToName(unsigned vl_nID);
// Loads the resource into the table; false when it is missing, empty or not a document.
bool gLib_F_b_GetLangXml(unsigned vl_nID, CLangXML *pl_pLang);
// The text of a language document: FF FE starts UTF-16, EF BB BF UTF-8, anything else
// the local 8-bit encoding.
QString gLib_F_s_DecodeLangText(const QByteArray &vl_data);

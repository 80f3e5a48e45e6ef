#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace lumvane::app {

// std::map-backed, so objects always serialise with their keys sorted.
using Json = nlohmann::json;

inline Json jsonText(const QString& text) {
    return text.toStdString();
}

inline Json jsonTexts(const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts) list.push_back(text.toStdString());
    return list;
}

inline QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

// Compact, and never throws: text that is not UTF-8 is replaced rather than refused.
inline std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lumvane::app

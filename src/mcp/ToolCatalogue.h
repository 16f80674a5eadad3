// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

/// The six agent tools as MCP clients see them in tools/list; built anew on every call.
QJsonArray toolCatalogue();

/// The catalogue entry whose "name" equals `name`, if any.
std::optional<QJsonObject> findTool(const QJsonArray &catalogue, const QString &name);

} // namespace orvane

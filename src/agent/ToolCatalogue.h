// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

/// The six agent tools as MCP clients see them in tools/list; built once per process.
QJsonArray toolCatalogue();

/// The compact JSON bytes of the tools/list result, `{"tools":[...]}`; written once per process.
QByteArray toolsListResult();

/// The catalogue entry whose "name" equals `name`, if any.
std::optional<QJsonObject> findTool(const QJsonArray &catalogue, const QString &name);

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include "common/McpClientConfig.h"

#include <QWidget>

class QPushButton;
class QToolButton;

namespace orvane {

/// How to connect a local agent: two lines of explanation, a button that copies the MCP server
/// configuration for this executable to the clipboard (the `mcpServers` form; a menu beside it
/// offers the forms of clients that read another), and the feature's limits.
class AgentSetupView : public QWidget
{
    Q_OBJECT

public:
    explicit AgentSetupView(QWidget *parent = nullptr);

    /// The last press put the configuration on the clipboard.
    bool copied() const { return m_copied; }
    QPushButton *copyButton() const { return m_copyButton; }
    QString copySymbol() const { return m_copySymbol; }
    /// Opens the menu of the other clients' forms.
    QToolButton *formsButton() const { return m_formsButton; }

    /// The configuration text for an executable at `path`: pretty-printed, keys sorted.
    static QByteArray configurationText(const QString &path);

    /// Copies the configuration of the running executable in `client`'s form; does nothing
    /// without a path.
    void copyConfiguration(McpClientConfig::Client client = McpClientConfig::Client::Generic);

private:
    void refresh();

    QPushButton *m_copyButton;
    QToolButton *m_formsButton;
    QString m_copySymbol;
    bool m_copied = false;
};

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QPushButton;

namespace orvane {

/// How to connect a local agent: two lines of explanation, a button that copies the MCP server
/// configuration for this executable to the clipboard, and the feature's limits.
class AgentSetupView : public QWidget
{
    Q_OBJECT

public:
    explicit AgentSetupView(QWidget *parent = nullptr);

    /// The last press put the configuration on the clipboard.
    bool copied() const { return m_copied; }
    QPushButton *copyButton() const { return m_copyButton; }
    QString copySymbol() const { return m_copySymbol; }

    /// The configuration text for an executable at `path`: pretty-printed, keys sorted.
    static QByteArray configurationText(const QString &path);

    /// Copies the configuration of the running executable; does nothing without a path.
    void copyConfiguration();

private:
    void refresh();

    QPushButton *m_copyButton;
    QString m_copySymbol;
    bool m_copied = false;
};

} // namespace orvane

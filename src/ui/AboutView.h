// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;

namespace orvane {

/// The "About & privacy" panel: what the application does and does not do, its privacy stance,
/// links to the update and privacy page and to the maker, and the version.
class AboutView : public QWidget
{
    Q_OBJECT

public:
    explicit AboutView(QWidget *parent = nullptr);

    /// The version to show for the compiled-in `raw` version: unchanged, or "1.0" when empty.
    static QString versionText(const QString &raw);
    /// The version line: "Version <version> · <copyright>".
    static QString versionLine(const QString &version);

    QLabel *privacyLink() const { return m_privacyLink; }
    QLabel *makerLink() const { return m_makerLink; }
    QLabel *versionLabel() const { return m_versionLabel; }

private:
    QLabel *m_privacyLink;
    QLabel *m_makerLink;
    QLabel *m_versionLabel;
};

} // namespace orvane

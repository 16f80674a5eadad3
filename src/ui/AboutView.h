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
    /// How this copy is updated, for the edition line.
    enum class Edition
    {
        DirectDownload,
        PackageManager
    };

    explicit AboutView(QWidget *parent = nullptr);
    explicit AboutView(Edition edition, QWidget *parent = nullptr);

    /// The edition line: "Direct download edition", or for a copy that a package manager owns,
    /// which never hears from the update server, that it is updated by the package manager.
    static QString editionText(Edition edition);

    /// The version to show for the compiled-in `raw` version: unchanged, or "1.0" when empty.
    static QString versionText(const QString &raw);
    /// The version line: "Version <version> · <copyright>".
    static QString versionLine(const QString &version);

    QLabel *privacyLink() const { return m_privacyLink; }
    QLabel *makerLink() const { return m_makerLink; }
    QLabel *versionLabel() const { return m_versionLabel; }
    QLabel *editionLabel() const { return m_editionLabel; }
    /// The panel's title and the "Private by design" heading.
    QList<QLabel *> headings() const { return m_headings; }

private:
    QLabel *m_privacyLink;
    QLabel *m_makerLink;
    QLabel *m_versionLabel;
    QLabel *m_editionLabel;
    QList<QLabel *> m_headings;
};

} // namespace orvane

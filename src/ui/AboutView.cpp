// SPDX-License-Identifier: MIT
#include "ui/AboutView.h"

#include "common/AppIdentity.h"
#include "common/AppStrings.h"
#include "common/PlatformWording.h"
#include "ui/UiStyle.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace orvane {

using AppStrings::text;

namespace {

// Builds a fixed-width panel of labels once, in its constructor, from translated wording and
// build-time settings, and keeps pointers to the links, headings, edition and version labels for
// callers to reach. Static helpers choose the texts: the edition line depends on the constructor's
// argument, and the version passes through a fallback before it enters its template. Links are
// rich text, so address and title are HTML-escaped first; both go in through one two-argument
// substitution, so a "%2" inside an address is not taken for the title's place.
QLabel *link(const QString &title, const QString &url, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(UiStyle::smallFont());
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), title.toHtmlEscaped()));
    label->setToolTip(url);
    label->setOpenExternalLinks(true);
    // A long title in a longer language at a larger size goes onto a second line, not past the edge.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

} // namespace

// Without an edition the panel describes itself as a direct download, so a packaged copy has to
// pass its edition explicitly.
AboutView::AboutView(QWidget *parent) : AboutView(Edition::DirectDownload, parent) {}

// Tests for the package manager alone; a new enumerator would get the direct download text until
// it has a branch here.
QString AboutView::editionText(Edition edition)
{
    return edition == Edition::PackageManager
               ? text(QT_TRANSLATE_NOOP("Localizable",
                                        "Package manager edition: updates come from your package manager"))
               : text(QT_TRANSLATE_NOOP("Localizable", "Direct download edition"));
}

AboutView::AboutView(Edition edition, QWidget *parent) : QWidget(parent)
{
    // With the 20 pixel margins on both sides, 260 of the 300 pixels are left for text.
    setFixedWidth(300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    // The headings in the text colour: all grey, the panel had nothing to hold on to.
    m_headings << UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Orvane")), UiStyle::headingFont(),
                                 false, false, this);
    // The heading just appended is the last in the list, so append and add must stay paired; the
    // list thereby keeps the order in which the headings are shown.
    layout->addWidget(m_headings.constLast());
    layout->addWidget(
        UiStyle::label(text(PlatformWording::aboutTagline), UiStyle::bodyFont(), true, true, this));
    layout->addWidget(
        UiStyle::label(text(PlatformWording::aboutSummary), UiStyle::smallFont(), true, true, this));
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    QFont bold = UiStyle::bodyFont();
    bold.setBold(true);
    m_headings << UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Private by design")), bold, false,
                                 true, this);
    layout->addWidget(m_headings.constLast());
    layout->addWidget(
        UiStyle::label(text(PlatformWording::aboutPrivacy), UiStyle::smallFont(), true, true, this));
    m_privacyLink = link(text(QT_TRANSLATE_NOOP("Localizable", "Update & privacy information")),
                         QStringLiteral(ORVANE_PRIVACY_URL), this);
    layout->addWidget(m_privacyLink);
    m_editionLabel = UiStyle::label(editionText(edition), UiStyle::smallestFont(), true, true, this);
    layout->addWidget(m_editionLabel);
    m_makerLink = link(text(QStringLiteral(ORVANE_MAKER_NAME)), QStringLiteral(ORVANE_MAKER_URL), this);
    layout->addWidget(m_makerLink);
    m_versionLabel = UiStyle::label(versionLine(versionText(AppIdentity::shortVersion())),
                                    UiStyle::smallestFont(), true, true, this);
    layout->addWidget(m_versionLabel);
}

// Only an empty string is replaced: "2.3" stays "2.3", and a string of spaces would pass
// unchanged.
QString AboutView::versionText(const QString &raw)
{
    return raw.isEmpty() ? QStringLiteral("1.0") : raw;
}

QString AboutView::versionLine(const QString &version)
{
    // The notice is a build setting that no translation could know, so it follows the template.
    return AppStrings::format(QT_TRANSLATE_NOOP("Localizable", "Version %@ · "), {version}) +
           QStringLiteral(ORVANE_COPYRIGHT);
}

} // namespace orvane

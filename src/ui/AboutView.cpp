// SPDX-License-Identifier: MIT
#include "ui/AboutView.h"

#include "common/AppIdentity.h"
#include "session/AppStrings.h"
#include "ui/UiStyle.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace orvane {

using AppStrings::text;

namespace {

QLabel *link(const QString &title, const QString &url, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(UiStyle::caption());
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), title.toHtmlEscaped()));
    label->setToolTip(url);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

} // namespace

AboutView::AboutView(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    layout->addWidget(
        UiStyle::label(text(QStringLiteral("Orvane")), UiStyle::headline(), false, false, this));
    layout->addWidget(UiStyle::label(text(QStringLiteral("A little coffee for your Mac.")),
                                     UiStyle::subheadline(), true, true, this));
    layout->addWidget(UiStyle::label(
        text(QStringLiteral(
            "Keeps your Mac from idle sleep so local tasks can keep working. Closing the lid, choosing "
            "Sleep, low battery, or thermal protection can still put it to sleep. AI services may have "
            "their own timeouts and limits.")),
        UiStyle::caption(), true, true, this));
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    QFont bold = UiStyle::subheadline();
    bold.setBold(true);
    layout->addWidget(UiStyle::label(text(QStringLiteral("Private by design")), bold, true, false, this));
    layout->addWidget(UiStyle::label(
        text(QStringLiteral(
            "No accounts, ads, or analytics. Preferences stay on this Mac. The updater connects to our "
            "update server to check for and download signed releases. Standard server request logs "
            "may include your IP address. The app does not read your files, prompts, or AI "
            "conversations.")),
        UiStyle::caption(), true, true, this));
    m_privacyLink =
        link(text(QStringLiteral("Update & privacy information")), QStringLiteral(ORVANE_PRIVACY_URL), this);
    layout->addWidget(m_privacyLink);
    layout->addWidget(UiStyle::label(text(QStringLiteral("Direct download edition")), UiStyle::caption2(),
                                     true, false, this));
    m_makerLink = link(text(QStringLiteral(ORVANE_MAKER_NAME)), QStringLiteral(ORVANE_MAKER_URL), this);
    layout->addWidget(m_makerLink);
    m_versionLabel = UiStyle::label(versionLine(versionText(AppIdentity::shortVersion())),
                                    UiStyle::caption2(), true, true, this);
    layout->addWidget(m_versionLabel);
}

QString AboutView::versionText(const QString &raw)
{
    return raw.isEmpty() ? QStringLiteral("1.0") : raw;
}

QString AboutView::versionLine(const QString &version)
{
    return AppStrings::format(QStringLiteral("Version %@ · ") + QStringLiteral(ORVANE_COPYRIGHT), {version});
}

} // namespace orvane

// SPDX-License-Identifier: MIT
#include "ui/AgentSetupView.h"

#include "common/AppStrings.h"
#include "common/JsonWriter.h"
#include "common/PlatformWording.h"
#include "platform/ExecutablePath.h"
#include "ui/UiStyle.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

using AppStrings::text;

// Builds a fixed-width column of labels around one button, whose press copies a JSON snippet that
// starts this executable with --mcp. The press runs copyConfiguration(), which turns the
// executable's path into text with configurationText(), writes it to the clipboard and stores the
// outcome in m_copied. refresh() derives the button's text and symbol from that flag, so it has to
// run after the flag changes.
AgentSetupView::AgentSetupView(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(290);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    layout->addWidget(UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Agent setup")),
                                     UiStyle::headingFont(), false, true, this));
    layout->addWidget(UiStyle::label(
        text(QT_TRANSLATE_NOOP("Localizable", "Let local agents start, stop, and schedule awake sessions.")),
        UiStyle::bodyFont(), false, true, this));
    m_copyButton = new QPushButton(this);
    m_copyButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_copyButton->setMinimumHeight(32);
    m_copyButton->setIconSize(QSize(16, 16));
    layout->addWidget(m_copyButton);
    layout->addWidget(UiStyle::label(
        text(QT_TRANSLATE_NOOP("Localizable", "Add this configuration to your agent’s MCP settings.")),
        UiStyle::smallFont(), true, true, this));
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(
        UiStyle::label(text(PlatformWording::agentSetupNote), UiStyle::smallFont(), true, true, this));

    connect(m_copyButton, &QPushButton::clicked, this, &AgentSetupView::copyConfiguration);
    // The button was created without text or icon; this first call supplies both.
    refresh();
}

// Nests the entry as mcpServers, then orvane, then its two values. QJsonObject keeps its keys
// sorted, so "args" precedes "command" in the text although it is inserted second.
QByteArray AgentSetupView::configurationText(const QString &path)
{
    const QJsonObject server{{QStringLiteral("command"), path},
                             {QStringLiteral("args"), QJsonArray{QStringLiteral("--mcp")}}};
    const QJsonObject root{{QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("orvane"), server}}}};
    return writeJson(root, JsonStyle::PrettyPrinted);
}

void AgentSetupView::copyConfiguration()
{
    const QString path = applicationExecutablePath();
    // Each early return in this method leaves the clipboard, m_copied and the button as they were
    // before the press.
    if (path.isEmpty())
        return;
    const QByteArray json = configurationText(path);
    if (json.isEmpty())
        return;
    const QString configuration = QString::fromUtf8(json);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Emptying the clipboard first keeps the check below honest: the same text left by an earlier
    // copy would otherwise match even if setText() had failed.
    clipboard->clear();
    clipboard->setText(configuration);
    // The clipboard reports no result; reading back tells whether it took the text.
    m_copied = clipboard->text() == configuration;
    refresh();
}

void AgentSetupView::refresh()
{
    m_copySymbol = m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    m_copyButton->setText(m_copied ? text(QT_TRANSLATE_NOOP("Localizable", "Copied"))
                                   : text(QT_TRANSLATE_NOOP("Localizable", "Copy MCP configuration")));
    // The symbol is drawn in the button text colour the palette has at this call.
    m_copyButton->setIcon(UiStyle::symbol(m_copySymbol, palette().color(QPalette::ButtonText), 16));
}

} // namespace orvane

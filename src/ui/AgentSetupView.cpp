// SPDX-License-Identifier: MIT
#include "ui/AgentSetupView.h"

#include "common/AppStrings.h"
#include "common/PlatformWording.h"
#include "platform/ExecutablePath.h"
#include "ui/UiStyle.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

using AppStrings::text;

// Lays out a small panel that puts an MCP client configuration for this executable on the
// clipboard. The main button and the entries of the menu below it end in copyConfiguration, which
// differs only by the client whose form it asks McpClientConfig for. Its result is kept in
// m_copied, and refresh turns that flag into the main button's text and icon, so a copy made
// through the menu is confirmed there too.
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
    // The button copies the form most clients read; the clients that read another are one menu away.
    m_formsButton = new QToolButton(this);
    m_formsButton->setArrowType(Qt::DownArrow);
    // A click opens the menu at once; the button has no action of its own, and the default mode
    // would want it held down.
    m_formsButton->setPopupMode(QToolButton::InstantPopup);
    // Its own line under the copy button, with its words: beside it, long translations of both
    // would not fit the panel's width.
    m_formsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_formsButton->setAutoRaise(true);
    // The arrow says it all; the style's own menu mark beside it would be a second one.
    m_formsButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_formsButton->setText(text(QT_TRANSLATE_NOOP("Localizable", "Other clients")));
    m_formsButton->setAccessibleName(
        text(QT_TRANSLATE_NOOP("Localizable", "Configuration for other clients")));
    auto *forms = new QMenu(m_formsButton);
    using McpClientConfig::Client;
    // The titles are only marked for translation here and translated in the loop, when the menu
    // entries are made.
    const std::pair<const char *, Client> entries[] = {
        {QT_TRANSLATE_NOOP("Localizable", "Claude Code, Cursor, Gemini CLI (mcpServers)"), Client::Generic},
        {QT_TRANSLATE_NOOP("Localizable", "VS Code (.vscode/mcp.json)"), Client::VsCode},
        {QT_TRANSLATE_NOOP("Localizable", "Codex (~/.codex/config.toml)"), Client::Codex},
    };
    for (const auto &[title, client] : entries) {
        // The client is copied into the lambda, since the table is gone once the constructor
        // returns and the entry is triggered later.
        forms->addAction(text(title), this, [this, client = client] { copyConfiguration(client); });
    }
    // Setting the menu does not hand over ownership; it is freed with the button because the
    // button is its parent.
    m_formsButton->setMenu(forms);
    layout->addWidget(m_copyButton);
    layout->addWidget(m_formsButton, 0, Qt::AlignLeft);
    layout->addWidget(UiStyle::label(
        text(QT_TRANSLATE_NOOP("Localizable", "Add this configuration to your agent’s MCP settings.")),
        UiStyle::smallFont(), true, true, this));
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(
        UiStyle::label(text(PlatformWording::agentSetupNote), UiStyle::smallFont(), true, true, this));

    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyConfiguration(); });
    // The copy button has neither text nor icon until this call.
    refresh();
}

QByteArray AgentSetupView::configurationText(const QString &path)
{
    return McpClientConfig::configurationText(McpClientConfig::Client::Generic, path);
}

void AgentSetupView::copyConfiguration(McpClientConfig::Client client)
{
    const QString path = applicationExecutablePath();
    // Without a path there is nothing a client could start, so the clipboard keeps its contents
    // and the button its present look; the other early returns do the same.
    if (path.isEmpty())
        return;
    const QByteArray json = McpClientConfig::configurationText(client, path);
    if (json.isEmpty())
        return;
    const QString configuration = QString::fromUtf8(json);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Emptied first for the sake of the comparison below: the same text left from an earlier copy
    // would otherwise count as success even if the new one was not taken.
    clipboard->clear();
    clipboard->setText(configuration);
    // The clipboard reports no result; reading back tells whether it took the text.
    m_copied = clipboard->text() == configuration;
    // Needed after a failure too: it takes the button from "Copied" back to its first wording when
    // a later copy does not get through.
    refresh();
}

// No timer resets the flag, so "Copied" stays until a later copy fails or the view is replaced by
// a new one.
void AgentSetupView::refresh()
{
    m_copySymbol = m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    m_copyButton->setText(m_copied ? text(QT_TRANSLATE_NOOP("Localizable", "Copied"))
                                   : text(QT_TRANSLATE_NOOP("Localizable", "Copy MCP configuration")));
    m_copyButton->setIcon(UiStyle::symbol(m_copySymbol, palette().color(QPalette::ButtonText), 16));
}

} // namespace orvane

// SPDX-License-Identifier: MIT
#include "ui/ControlView.h"

#include "agent/AwakeService.h"
#include "common/AppStrings.h"
#include "common/Clock.h"
#include "session/AwakeSession.h"
#include "ui/AboutView.h"
#include "ui/AgentControlsView.h"
#include "ui/HoldsView.h"
#include "ui/PopupPanel.h"
#include "ui/PreferencesView.h"
#include "ui/SessionControlsView.h"
#include "ui/UiStyle.h"
#include "updates/AppUpdater.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace orvane {

using AppStrings::text;

namespace {

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Makes one flat text button for the footer. The doubled ampersand is only for display: "About &
// privacy" is stored as "About && privacy" and drawn with a single "&", while the accessible name
// takes the label as it was given, so a screen reader does not meet the doubled sign.
QToolButton *footerButton(const QString &label, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    // "&" in a label is a literal ampersand, not a mnemonic.
    button->setText(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")));
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    button->setFont(UiStyle::smallFont());
    button->setCursor(Qt::PointingHandCursor);
    UiStyle::makeSecondary(button);
    return button;
}

} // namespace

// Builds header, scrolling middle and footer from top to bottom, then connects them and takes the
// first measurements. From then on the panel follows its content through two paths: errorChanged
// refills the error row, and a layout request from the middle, caught in eventFilter(), fits width
// and height again.
ControlView::ControlView(AwakeService &service, int panelHeight, Services services, QWidget *parent)
    : QWidget(parent), m_service(service), m_session(service.session()), m_panelHeight(panelHeight),
      m_services(std::move(services))
{
    // Only a starting size: fitWidth() and fitHeight() each replace one of the two fixed
    // dimensions later.
    setFixedSize(baseWidth, panelHeight);
    const QColor secondary = UiStyle::secondaryColor(palette());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 16);
    header->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/app.orvane.Orvane.svg")).pixmap(32, 32));
    icon->setFixedSize(32, 32);
    icon->setAccessibleName(QString());
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addWidget(UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Orvane")), UiStyle::headingFont(),
                                     false, false, this),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    m_settingsButton = new QToolButton(this);
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setIcon(UiStyle::symbol(QStringLiteral("gearshape"), secondary, 16));
    m_settingsButton->setIconSize(QSize(16, 16));
    m_settingsButton->setAccessibleName(text(QT_TRANSLATE_NOOP("Localizable", "Settings")));
    m_settingsButton->setToolTip(text(QT_TRANSLATE_NOOP("Localizable", "Settings")));
    m_settingsButton->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_settingsButton, 0, Qt::AlignVCenter);
    outer->addLayout(header);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // Tab goes through the controls inside; the area itself would be a stop without a visible focus.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    // The middle takes the width of the viewport, so its texts wrap to the panel instead of
    // keeping their own preferred width.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget() below hands it to the scroll area, which deletes it from
    // then on.
    auto *middle = m_middle = new QWidget;
    middle->setAutoFillBackground(false);
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(18, 0, 18, 16);
    middleLayout->setSpacing(16);
    m_sessionControls = new SessionControlsView(service, middle);
    middleLayout->addWidget(m_sessionControls);
    middleLayout->addWidget(separator(middle));
    m_agentControls = new AgentControlsView(service, middle);
    middleLayout->addWidget(m_agentControls);
    // Reads the member, not the parameter: `services` was moved from in the initializer list, and
    // its `holds` pointer is null by now.
    if (m_services.holds) {
        middleLayout->addWidget(separator(middle));
        // The section calls this function whenever it lists holds, so ages are measured against
        // the session's clock at that moment, not at the time the panel was made.
        m_holdsView = new HoldsView(
            m_services.holds, [this] { return m_session.clock().now(); }, middle);
        middleLayout->addWidget(m_holdsView);
    }

    m_errorRow = new QWidget(middle);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    const QColor red = UiStyle::errorColor(palette());
    auto *errorSymbol = new QLabel(m_errorRow);
    errorSymbol->setPixmap(
        UiStyle::symbol(QStringLiteral("exclamationmark.triangle"), red, 14).pixmap(14, 14));
    errorLayout->addWidget(errorSymbol, 0, Qt::AlignTop);
    m_errorLabel = new QLabel(m_errorRow);
    m_errorLabel->setFont(UiStyle::smallFont());
    // An error is shown literally; markup characters in it are not interpreted.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_errorLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, red);
    m_errorLabel->setPalette(errorPalette);
    errorLayout->addWidget(m_errorLabel, 1);
    middleLayout->addWidget(m_errorRow);
    // Takes up spare height, so that the sections stay together at the top when the panel is
    // taller than they need.
    middleLayout->addStretch(1);
    m_scrollArea->setWidget(middle);
    // Layout requests reach the middle when something inside it changes its size needs. The outer
    // layout alone would not enlarge the panel, because its size is fixed.
    middle->installEventFilter(this);
    outer->addWidget(m_scrollArea, 1);

    auto *footerLine = new QHBoxLayout;
    footerLine->setContentsMargins(18, 0, 18, 0);
    footerLine->addWidget(separator(this));
    outer->addLayout(footerLine);

    auto *footer = new QHBoxLayout;
    // 14 here and the buttons' own 4 put the footer's text 18 from the edge, in line with the
    // header and the sections.
    footer->setContentsMargins(18 - 4, 12 - 4, 18 - 4, 12 - 4); // the buttons bring 4 of their own
    m_aboutButton = footerButton(text(QT_TRANSLATE_NOOP("Localizable", "About & privacy")), this);
    m_quitButton = footerButton(text(QT_TRANSLATE_NOOP("Localizable", "Quit")), this);
    m_quitButton->setToolTip(text(QT_TRANSLATE_NOOP("Localizable", "Quit")) + QStringLiteral(" (") +
                             QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText) +
                             QLatin1Char(')'));
    footer->addWidget(m_aboutButton);
    footer->addStretch(1);
    footer->addWidget(m_quitButton);
    outer->addLayout(footer);

    auto *quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quitKey->setContext(Qt::WindowShortcut);
    connect(quitKey, &QShortcut::activated, this, &ControlView::quit);
    connect(m_quitButton, &QToolButton::clicked, this, &ControlView::quit);
    connect(m_settingsButton, &QToolButton::clicked, this,
            [this] { setShowPreferences(!showPreferences()); });
    connect(m_aboutButton, &QToolButton::clicked, this, [this] { setShowAbout(!showAbout()); });
    connect(&m_session, &AwakeSession::errorChanged, this, &ControlView::refreshError);
    // The order of these three steps matters: the error row must be hidden or filled before
    // anything is measured, and the width must be settled before the height, because
    // contentHeight() wraps texts at the current width. The result is the baseline that
    // fitHeight() compares with.
    refreshError();
    fitWidth();
    m_contentAtCreation = contentHeight();
}

int ControlView::neededWidth() const
{
    // The middle scrolls only vertically: whatever it cannot fit would run past the right edge.
    // Room for the scroll bar is kept, so that a panel capped by a short screen fits as well.
    const int scrollBar =
        m_scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    const int middle = m_middle->minimumSizeHint().width() + scrollBar + 2 * m_scrollArea->frameWidth();
    // The largest of three needs wins. With a middle of at least 330, a scroll bar of 14 and no
    // frame, the middle asks for 344, so the panel becomes 344 wide instead of 340. The last term
    // covers the header and the footer, which do not scroll.
    return std::max({baseWidth, middle, layout()->minimumSize().width()});
}

void ControlView::fitWidth()
{
    const int width = neededWidth();
    // Runs from a layout event, and setting a fixed width causes more layout work, so an unchanged
    // width is left alone. The panel can also become narrower again, but not below baseWidth.
    if (width != this->width())
        setFixedWidth(width);
}

void ControlView::fitHeight()
{
    // The host sized the panel for the content it had when it was made. A session started, an
    // error or a schedule that arrives while the panel is open adds lines: the panel grows by
    // them (up to the screen, where the middle scrolls instead), and shrinks when they are gone.
    const int grown = std::max(0, contentHeight() - std::max(m_contentAtCreation, m_panelHeight));
    int wanted = m_panelHeight + grown;
    if (const QScreen *screen = this->screen())
        wanted = std::min(wanted, std::max(m_panelHeight, screen->availableGeometry().height() - 32));
    if (wanted != height())
        setFixedHeight(wanted);
}

bool ControlView::eventFilter(QObject *watched, QEvent *event)
{
    // Rows, a longer status text or an error can need more room than the panel has.
    if (watched == m_middle && event->type() == QEvent::LayoutRequest) {
        // Width first: fitHeight() measures the wrapped lines at the width set here.
        fitWidth();
        fitHeight();
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *ControlView::preferencesPanel() const
{
    return m_preferencesPopup ? m_preferencesPopup->content() : nullptr;
}

QWidget *ControlView::aboutPanel() const
{
    return m_aboutPopup ? m_aboutPopup->content() : nullptr;
}

// Opens or closes the about popup. The check against the present state also guards the close
// branch, which uses the popup pointer without testing it.
void ControlView::setShowAbout(bool show)
{
    if (show == showAbout())
        return;
    if (!show) {
        m_aboutPopup->close();
        return;
    }
    // Without an updater the view is the direct download edition.
    const bool packageManaged = m_services.updater && m_services.updater->packageManaged();
    m_aboutPopup = new PopupPanel(new AboutView(packageManaged ? AboutView::Edition::PackageManager
                                                               : AboutView::Edition::DirectDownload),
                                  this);
    // Closing the popup, also by a click outside it, leads to its deletion. That clears the
    // QPointer, and showAbout() turns false without any further bookkeeping.
    m_aboutPopup->setAttribute(Qt::WA_DeleteOnClose);
    m_aboutPopup->showAnchoredTo(m_aboutButton);
}

void ControlView::setShowPreferences(bool show)
{
    if (show == showPreferences())
        return;
    if (!show) {
        m_preferencesPopup->close();
        return;
    }
    // Both are passed on as references, so the settings panel cannot open unless both exist. The
    // battery floor and the notices go along as pointers and may be null.
    if (!m_services.loginItems || !m_services.updater)
        return;
    m_preferencesPopup = new PopupPanel(
        new PreferencesView(m_service, *m_services.loginItems, *m_services.updater,
                            PreferenceRules{m_services.batteryFloor, m_services.sessionNotices}),
        this);
    m_preferencesPopup->setAttribute(Qt::WA_DeleteOnClose);
    m_preferencesPopup->showAnchoredTo(m_settingsButton);
}

int ControlView::contentHeight() const
{
    // Everything but the middle keeps its natural height.
    const int fixedPart = layout()->sizeHint().height() - m_scrollArea->sizeHint().height();
    // Where texts wrap, the height depends on the width, and a plain size hint would only guess
    // the number of lines.
    const int middle =
        m_middle->hasHeightForWidth() ? m_middle->heightForWidth(width()) : m_middle->sizeHint().height();
    return fixedPart + std::max(middle, m_middle->minimumSizeHint().height());
}

void ControlView::scrollToTop()
{
    m_scrollArea->verticalScrollBar()->setValue(0);
}

void ControlView::quit()
{
    // Must come before the signal: its receivers count on a session that has already stopped, and
    // one of them may end the application.
    m_service.stopForQuit();
    Q_EMIT quitRequested();
}

void ControlView::keyPressEvent(QKeyEvent *event)
{
    // Return from the header, the agent section or the footer reaches the session's button too.
    if (!m_sessionControls->handleReturn(event))
        QWidget::keyPressEvent(event);
}

void ControlView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Opening the panel brings the countdown up to date at once, not at the next timer second.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_service.bringUpToDate(m_session.clock().now());
}

void ControlView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each opening of the panel looks once; nothing polls while it is open or closed.
    if (m_holdsView && !event->spontaneous())
        m_holdsView->refresh();
}

void ControlView::refreshError()
{
    const auto error = m_session.error();
    // Showing or hiding the row changes the middle's layout, which brings eventFilter() to fit the
    // panel to it.
    m_errorRow->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
}

} // namespace orvane

// SPDX-License-Identifier: MIT
#include "app/StatusItem.h"

#include "agent/AgentControl.h"
#include "session/AppStrings.h"
#include "session/AwakeSession.h"
#include "ui/PopupPanel.h"
#include "ui/UiStyle.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>

namespace orvane {

namespace {

// The colour of the panel's own text, which the icon takes. Panels follow the desktop's palette,
// except GNOME's top bar (also Ubuntu's and Unity's), which is dark in light themes as well.
QColor panelTextColor()
{
    // The variable holds a colon-separated list, so each entry is tested on its own:
    // "ubuntu:GNOME" matches at its second entry. Unset or empty, it yields no entries and the
    // palette colour is used.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    for (const QString &name : desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("Unity"), Qt::CaseInsensitive) == 0)
            return QColor(0xf6, 0xf5, 0xf4);
    }
    return QApplication::palette().color(QPalette::WindowText);
}

// Qt's "offscreen" and "minimal" platforms draw nothing a user can see, so the Automatic policy
// makes no tray icon there.
bool platformShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

StatusItem::StatusItem(AwakeSession &session, AgentControl &agentControl, ControlView::Services services,
                       IconPolicy policy, QObject *parent)
    : QObject(parent), m_session(session), m_agentControl(agentControl), m_services(services)
{
    // Starts at 330, the height for no pending schedules; showPopover() swaps in another view when
    // the wanted height differs. The panel gets no parent here, so the destructor deletes it.
    m_popover = new PopupPanel(makeControlView(330));
    if (policy == IconPolicy::Always || platformShowsWindows()) {
        // Where no tray exists yet, Qt shows the icon as soon as one appears.
        m_trayIcon = new QSystemTrayIcon(this);
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // The activation signal carries no modifiers, so the keyboard is asked while
                    // the click is being handled.
                    clicked(reason, QGuiApplication::queryKeyboardModifiers());
                });
    }
    // The icon is drawn in the theme's text colour; a new theme needs a new drawing.
    qApp->installEventFilter(this);
    // Must come before show(), so that the tray icon already has an image when it appears. Without
    // a tray icon it still sets the state, name and tool-tip that the accessors return.
    updateStatusItem();
    if (m_trayIcon)
        m_trayIcon->show();
}

StatusItem::~StatusItem()
{
    delete m_popover;
}

ControlView *StatusItem::controlView() const
{
    return qobject_cast<ControlView *>(m_popover->content());
}

ControlView *StatusItem::makeControlView(int height)
{
    auto *view = new ControlView(m_session, m_agentControl, height, m_services);
    connect(view, &ControlView::quitRequested, this, [this] {
        // The panel is hidden before the signal goes out, so directly connected receivers run with
        // it already closed.
        closePopover();
        Q_EMIT quitRequested();
    });
    return view;
}

QIcon StatusItem::makeIcon(bool active) const
{
    const QString path =
        active ? QStringLiteral(":/icons/orvane-active.svg") : QStringLiteral(":/icons/orvane-inactive.svg");
    const QColor color = panelTextColor();
    QIcon icon;
    // Each size is rendered from the SVG itself, not scaled from one bitmap.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(UiStyle::tintedSvg(path, color, QSize(size, size)));
    icon.setIsMask(true);
    return icon;
}

void StatusItem::updateStatusItem()
{
    const bool active = m_session.isActive();
    m_showsActive = active;
    m_accessibleName = AppStrings::text(active ? QStringLiteral("Orvane on") : QStringLiteral("Orvane off"));
    m_toolTip =
        active
            ? AppStrings::format(QStringLiteral("Mac awake · %@. Click to stop. Right-click for controls."),
                                 {m_session.remainingText()})
            : AppStrings::text(QStringLiteral("Orvane off. Click to keep awake. Right-click for controls."));
    if (!m_trayIcon)
        return;
    // The tool-tip changes every second of a session, the icon only with the state or the
    // theme: drawing and sending it each second woke the tray host and this process for nothing.
    const QString iconKey =
        (active ? QStringLiteral("on ") : QStringLiteral("off ")) + panelTextColor().name();
    // A key looks like "on #f6f5f4". It starts empty, so the first call sets the icon. Under GNOME
    // the colour is fixed, so a palette change there leaves the key, and the icon, as they were.
    if (iconKey != m_iconKey) {
        m_iconKey = iconKey;
        m_trayIcon->setIcon(makeIcon(active));
    }
    m_trayIcon->setToolTip(m_toolTip);
}

void StatusItem::clicked(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers)
{
    const bool panelClick = reason == QSystemTrayIcon::Context ||
                            (reason == QSystemTrayIcon::Trigger && (modifiers & Qt::ControlModifier));
    if (panelClick) {
        if (isPopoverShown())
            closePopover();
        else
            showPopover();
        return;
    }
    // Middle clicks and double clicks end here; only a plain left click toggles the session.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    m_session.toggle();
    // Show why the session did not start.
    if (m_session.error())
        showPopover();
}

// Two schedules on a usable height of 1080 give min(1048, 450) = 450; five on 480 give min(448,
// 510) = 448. Rows beyond the third add nothing. The floor of 180 is applied last and wins on a
// tiny screen: a height of 200 leaves 168 but returns 180. With no screen known, 568 exceeds the
// largest wanted height, 510, and so never limits it.
int StatusItem::popoverHeight(qsizetype scheduleCount, std::optional<int> visibleHeight)
{
    const int available = visibleHeight ? *visibleHeight - 32 : 568;
    const int wanted = 330 + 60 * int(std::min<qsizetype>(scheduleCount, 3));
    return std::max(std::min(available, wanted), 180);
}

void StatusItem::showPopover()
{
    if (!m_trayIcon)
        return;
    // The tray may not know where its icon is, in which case this rectangle is empty. The screen
    // then comes from the pointer, and failing that is the primary one.
    const QRect iconGeometry = m_trayIcon->geometry();
    QScreen *screen = nullptr;
    if (iconGeometry.isValid() && !iconGeometry.isEmpty())
        screen = QGuiApplication::screenAt(iconGeometry.center());
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();

    const std::optional<int> visible =
        screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt;
    const int height = popoverHeight(m_agentControl.schedules().size(), visible);
    // A view's height is set when it is built, so a changed schedule count or screen needs a new
    // view; at the same height the old one is reused.
    if (!controlView() || controlView()->panelHeight() != height)
        m_popover->setContent(makeControlView(height));

    // With the icon's place unknown, an empty rectangle at the pointer serves as the anchor.
    const QRect anchor = iconGeometry.isEmpty() ? QRect(QCursor::pos(), QSize(0, 0)) : iconGeometry;
    m_popover->showNear(anchor, screen ? screen->availableGeometry() : QRect());
    m_popover->raise();
    m_popover->activateWindow();
    // Looked up afresh, because setContent() may just have replaced the view.
    controlView()->setFocus(Qt::PopupFocusReason);
}

void StatusItem::closePopover()
{
    m_popover->hide();
}

bool StatusItem::isPopoverShown() const
{
    return m_popover->isVisible();
}

bool StatusItem::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees the events of other objects too, hence the check on
    // `watched`. The base call below returns false, so the event still reaches its target.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        updateStatusItem();
    return QObject::eventFilter(watched, event);
}

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;

namespace orvane {

/// One image of a StatusNotifierItem icon on the bus: ARGB32 in network byte order.
struct SniPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

/// The tool-tip of a StatusNotifierItem: icon name, images, title and text.
struct SniToolTip
{
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

/// A menu entry of the item's small menu as com.canonical.dbusmenu lays it out: id, properties,
/// and its children (each a variant holding another entry).
struct DBusMenuLayout
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

/// The application's status item on the StatusNotifierItem protocol, the tray of KDE, Xfce,
/// GNOME's AppIndicator extension and most other panels. It publishes the item on the session bus
/// and registers it with the desktop's org.kde.StatusNotifierWatcher, again whenever the watcher
/// changes hands (a panel that starts late or restarts). Hosts that never call ContextMenu show
/// its small menu ("Open Orvane", "Quit") instead, exported as com.canonical.dbusmenu.
///
/// Qt's own tray icon decides once per process whether such a host exists; this item keeps
/// watching, so that a tray that comes later still shows it.
class StatusNotifierItem : public QObject
{
    Q_OBJECT

public:
    explicit StatusNotifierItem(QDBusConnection bus, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    /// Whether the item is on the bus (its object and bus name could be claimed).
    bool isPublished() const { return m_published; }
    /// Whether a watcher took the item's registration and reported a host that shows items.
    bool isShownByHost() const { return m_registered && m_hostRegistered; }
    QString serviceName() const { return m_serviceName; }
    /// Whether a StatusNotifierWatcher is on `bus` right now.
    static bool watcherPresent(const QDBusConnection &bus);

    /// Sets the icon: a name from the icon theme (hosts recolour "-symbolic" names for their
    /// panel) and the images for hosts without that name. NewIcon goes out only on a change.
    void setIcon(const QString &iconName, const SniPixmaps &pixmaps);
    void setToolTip(const QString &title, const QString &text);
    void setTitle(const QString &title);
    /// A folder of icon themes where hosts also look for the icon's name (empty: their own).
    void setIconThemePath(const QString &path) { m_iconThemePath = path; }
    /// The images of `icon` at the usual tray sizes, as the bus carries them.
    static SniPixmaps pixmapsOf(const QIcon &icon);

    // The item's D-Bus properties, as the adaptor reads them.
    QString title() const { return m_title; }
    QString iconName() const { return m_iconName; }
    QString iconThemePath() const { return m_iconThemePath; }
    SniPixmaps iconPixmaps() const { return m_pixmaps; }
    SniToolTip toolTip() const { return m_toolTip; }
    quint64 iconChanges() const { return m_iconChanges; }

Q_SIGNALS:
    /// The host's primary click (usually the left button). `at` is the place on the screen the
    /// host gives (X11 root coordinates), or a null point where it gives none (0, 0).
    void activated(QPoint at);
    /// The host's secondary click (usually the middle button).
    void secondaryActivated(QPoint at);
    /// The host asks the item to show its context menu (a right click where the host does not
    /// show the item's menu itself).
    void contextMenuRequested(QPoint at);
    /// The host is about to show the item's menu (a right click in Xfce's or LXQt's panel).
    void menuAboutToShow();
    /// "Open Orvane" from the item's menu.
    void openRequested();
    /// "Quit" from the item's menu.
    void quitRequested();
    /// A host appeared or went away.
    void shownByHostChanged(bool shown);

private Q_SLOTS:
    void hostRegistered();

private:
    friend class StatusNotifierItemAdaptor;
    friend class DBusMenuAdaptor;

    void registerWithWatcher();
    void watcherOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);
    void setShownState(bool registered, bool host);

    QDBusConnection m_bus;
    QString m_serviceName;
    bool m_published = false;
    bool m_registered = false;
    bool m_hostRegistered = false;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_title;
    QString m_iconName;
    QString m_iconThemePath;
    SniPixmaps m_pixmaps;
    SniToolTip m_toolTip;
    quint64 m_iconChanges = 0;
    QObject *m_menuObject = nullptr;
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::SniPixmap)
Q_DECLARE_METATYPE(orvane::SniToolTip)
Q_DECLARE_METATYPE(orvane::DBusMenuLayout)

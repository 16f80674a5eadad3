// SPDX-License-Identifier: MIT
#include "app/tray/StatusNotifierItem.h"

#include "common/AppStrings.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>

#include <utility>

namespace orvane {

namespace {

// Puts a tray item and its small menu on a D-Bus connection and keeps track of whether a tray host
// shows the item. The constructor attaches one adaptor to the item and one to a separate menu
// object, exports both objects, claims a service name and then registers that name with the
// watcher. Calls from a host arrive in the adaptors, which answer from the item's own fields or
// turn the call into one of the item's signals. The setters store a new value first and then send
// a change signal without the value, so a host has to read the property again. Registration and
// host state both go through setShownState.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
// The item's Menu property hands this path to hosts, so it has to be the path under which the
// constructor exports the menu object.
const QString menuPath = QStringLiteral("/MenuBar");

// These ids travel over the bus in layouts and events. The dbusmenu protocol fixes the root at 0;
// the other two need only be distinct and agree with known(), layoutOf() and handle().
enum MenuEntry
{
    MenuRoot = 0,
    MenuOpen = 1,
    MenuQuit = 2,
};

} // namespace

// Not in an anonymous namespace: Qt D-Bus matches a call to a slot by the names of its parameter
// types, and a list of an anonymous type gets a name ("{anonymous}") that the slot's never matches,
// so EventGroup answered UnknownMethod.

/// One entry's properties for GetGroupProperties: (ia{sv}).
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};

/// The properties an entry lost, for ItemsPropertiesUpdated: (ias).
struct DBusMenuRemovedProperties
{
    int id = 0;
    QStringList names;
};

/// One event of EventGroup: (isvu).
struct DBusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// The order of the fields here is the wire format, and Qt derives the D-Bus signature from this
// operator. The reading operator has to take the fields in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const SniPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

// The pixmaps go out as a nested array through the operator for SniPixmap, so that type and its
// list have to be registered with Qt D-Bus too.
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

// The children are variants, each holding another entry: that is what makes the layout recursive.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayout &layout)
{
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // The element type is named up front because an array without elements still needs a
    // signature: Open and Quit have no children and send an empty array of variants here.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayout &child : layout.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayout &layout)
{
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    argument.beginArray();
    // Reading into a layout that already holds children replaces them instead of adding to them.
    layout.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenuLayout entry;
        // Qt leaves a structure inside a variant undecoded, as a QDBusArgument. Extracting it
        // calls this same operator again, so the reading goes as deep as the message does.
        child.variant().value<QDBusArgument>() >> entry;
        layout.children << entry;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuRemovedProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuRemovedProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace orvane

// The macro specialises a template of Qt's, so it stands outside the namespace and spells out the
// qualified names.
Q_DECLARE_METATYPE(orvane::DBusMenuItemProperties)
Q_DECLARE_METATYPE(orvane::DBusMenuRemovedProperties)
Q_DECLARE_METATYPE(orvane::DBusMenuEvent)

namespace orvane {

/// org.kde.StatusNotifierItem on the item's object.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(orvane::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(orvane::SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(orvane::SniPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(orvane::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // The item is the adaptor's parent: that is how Qt finds the adaptor when the item is
    // exported, and it also means that m_item outlives the adaptor.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item) : QDBusAbstractAdaptor(item), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral(ORVANE_APP_ID); }
    // Title, icon, theme path and tool-tip are read from the item at each request, so a host that
    // asks after a change signal gets the new value without any copy here to keep in step.
    QString title() const { return m_item->m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Shared by the overlay icon, attention icon and attention movie names, none of which the item
    // has; noPixmaps() does the same for the matching images.
    QString emptyText() const { return {}; }
    QString iconName() const { return m_item->m_iconName; }
    QString iconThemePath() const { return m_item->m_iconThemePath; }
    SniPixmaps iconPixmap() const { return m_item->m_pixmaps; }
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return m_item->m_toolTip; }
    // A left click means something of its own (the session), so the item is not only a menu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

public Q_SLOTS:
    // The three click methods pass on the host's coordinates unchanged; converting them is left to
    // whoever receives the signal.
    void Activate(int x, int y) { Q_EMIT m_item->activated(QPoint(x, y)); }
    void SecondaryActivate(int x, int y) { Q_EMIT m_item->secondaryActivated(QPoint(x, y)); }
    void ContextMenu(int x, int y) { Q_EMIT m_item->contextMenuRequested(QPoint(x, y)); }
    // Does nothing, but has to exist: a host that sends scroll events then gets an ordinary reply
    // rather than an UnknownMethod error.
    void Scroll(int delta, const QString &orientation)
    {
        Q_UNUSED(delta);
        Q_UNUSED(orientation);
    }
    void ProvideXdgActivationToken(const QString &token) { Q_UNUSED(token); }

Q_SIGNALS:
    // Declared so that they appear in the interface's introspection data. The item's setters send
    // NewTitle, NewIcon and NewToolTip as messages built by name, so a renamed signal has to be
    // changed there as well.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
};

/// The object behind the item's menu: its context lets the menu's methods answer with an error.
class DBusMenuObject : public QObject, public QDBusContext
{
    Q_OBJECT

public:
    using QObject::QObject;
};

/// com.canonical.dbusmenu (version 3) with the item's two entries, for hosts that show the item's
/// menu instead of calling ContextMenu (Xfce's and LXQt's panels, KDE's, GNOME's AppIndicator
/// extension). Hosts differ in which calls they use (libdbusmenu sends EventGroup and
/// AboutToShowGroup, libdbusmenu-qt Event and AboutToShow), so all of them are served, with the
/// protocol's errors for ids that do not exist.
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // The parent is the menu object and not the item, which puts this interface on the menu's
    // path. The item is kept beside it for its theme path and its signals.
    DBusMenuAdaptor(DBusMenuObject *menuObject, StatusNotifierItem *item)
        : QDBusAbstractAdaptor(menuObject), m_object(menuObject), m_item(item)
    {}

    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    // Without a theme path the list is empty; it does not hold one empty string.
    QStringList iconThemePath() const
    {
        return m_item->m_iconThemePath.isEmpty() ? QStringList() : QStringList{m_item->m_iconThemePath};
    }

    // Any id other than the root and Open gets the properties of Quit, so a caller has to check
    // known() before it uses the result.
    static QVariantMap entryProperties(int id)
    {
        // This property tells the host that the root has entries under it.
        if (id == MenuRoot)
            return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
        // The label is looked up again at each request. Doubling underscores turns a label such as
        // "A_B" into "A__B", which the host shows as "A_B".
        const QString label = id == MenuOpen
                                  ? AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "Open Orvane"))
                                  : AppStrings::text(QT_TRANSLATE_NOOP("Localizable", "Quit"));
        // An underscore would be read as a mnemonic.
        return {{QStringLiteral("label"), QString(label).replace(QLatin1Char('_'), QStringLiteral("__"))},
                {QStringLiteral("enabled"), true},
                {QStringLiteral("visible"), true}};
    }

    // An empty list of names means all properties, as the protocol has it. Names that the entry
    // lacks are left out silently: asking Open for "label" and "icon-name" gives only the label.
    static QVariantMap filtered(const QVariantMap &properties, const QStringList &names)
    {
        if (names.isEmpty())
            return properties;
        QVariantMap out;
        for (const QString &name : names) {
            if (properties.contains(name))
                out.insert(name, properties.value(name));
        }
        return out;
    }

    // Depth 0 gives the entry alone and -1 means no limit. The tree has one level below the root,
    // so any depth other than 0 gives the same result: 1 and -1 both return the root with Open and
    // Quit.
    static DBusMenuLayout layoutOf(int id, int depth, const QStringList &names)
    {
        DBusMenuLayout layout{id, filtered(entryProperties(id), names), {}};
        if (id == MenuRoot && depth != 0) {
            for (int child : {MenuOpen, MenuQuit})
                layout.children << DBusMenuLayout{child, filtered(entryProperties(child), names), {}};
        }
        return layout;
    }

    static bool known(int id) { return id == MenuRoot || id == MenuOpen || id == MenuQuit; }

public Q_SLOTS:
    // Qt D-Bus takes the non-const reference as an output, so the reply holds the revision first
    // and the layout second.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   orvane::DBusMenuLayout &layout)
    {
        if (!known(parentId)) {
            // Once an error reply has been sent, Qt drops the return value and the outputs, so the
            // revision returned below never reaches the host.
            unknownId(parentId);
            return revision;
        }
        layout = layoutOf(parentId, recursionDepth, propertyNames);
        return revision;
    }
    // Ids that do not exist are skipped without an error, so the answer can be shorter than the
    // request: for 1 and 7 it holds only entry 1.
    QList<orvane::DBusMenuItemProperties> GetGroupProperties(const QList<int> &ids,
                                                             const QStringList &propertyNames)
    {
        // No ids: every entry.
        const QList<int> wanted = ids.isEmpty() ? QList<int>{MenuRoot, MenuOpen, MenuQuit} : ids;
        QList<DBusMenuItemProperties> out;
        for (int id : wanted) {
            if (known(id))
                out << DBusMenuItemProperties{id, filtered(entryProperties(id), propertyNames)};
        }
        return out;
    }
    QDBusVariant GetProperty(int id, const QString &name)
    {
        // For an unknown id these are the properties of Quit, but they do not get out: the error
        // reply sent below takes the place of the return value.
        const QVariantMap properties = entryProperties(id);
        if (!known(id))
            unknownId(id);
        else if (!properties.contains(name))
            m_object->sendErrorReply(QDBusError::InvalidArgs,
                                     QStringLiteral("Menu item %1 has no property %2").arg(id).arg(name));
        return QDBusVariant(properties.value(name, QString()));
    }
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        if (!known(id)) {
            unknownId(id);
            return;
        }
        handle(id, eventId);
    }
    // All ids are checked before any event is handled, so a call answered with an error has had no
    // effect. Events for ids 1 and 7 handle 1 and return 7; events for 7 and 9 give an error that
    // names 7. An empty list gives an empty answer and no error.
    QList<int> EventGroup(const QList<orvane::DBusMenuEvent> &events)
    {
        QList<int> idErrors;
        for (const DBusMenuEvent &event : events) {
            if (!known(event.id))
                idErrors << event.id;
        }
        // The protocol: an error when none of the ids exists, else the ones that do not.
        if (!events.isEmpty() && idErrors.size() == events.size()) {
            unknownId(idErrors.constFirst());
            return idErrors;
        }
        for (const DBusMenuEvent &event : events) {
            if (known(event.id))
                handle(event.id, event.eventId);
        }
        return idErrors;
    }
    // The answer says whether the host has to fetch the layout again, so false holds for known
    // entries.
    bool AboutToShow(int id)
    {
        if (!known(id)) {
            unknownId(id);
            return false;
        }
        if (id == MenuRoot)
            Q_EMIT m_item->menuAboutToShow();
        // The entries never change while the menu is shown.
        return false;
    }
    // The returned list would name the entries whose layout needs fetching again and stays empty.
    // The ids that do not exist go out through the second parameter, unless none exists and the
    // call fails as a whole.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        for (int id : ids) {
            if (!known(id))
                idErrors << id;
        }
        if (!ids.isEmpty() && idErrors.size() == ids.size()) {
            unknownId(idErrors.constFirst());
            return {};
        }
        // The signal goes out once per call, however many ids came with the root.
        if (ids.contains(MenuRoot))
            Q_EMIT m_item->menuAboutToShow();
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<orvane::DBusMenuItemProperties> &updatedProps,
                                const QList<orvane::DBusMenuRemovedProperties> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // The entries are fixed, so the layout keeps its first revision.
    static constexpr uint revision = 1;

    // Works only while a D-Bus call to the menu object is being handled, because the reply goes to
    // the caller held in that object's context.
    void unknownId(int id) const
    {
        m_object->sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item with id %1").arg(id));
    }

    // Hosts also report events such as "opened" and "hovered", which are ignored without an error.
    // A click on the root matches neither entry and does nothing.
    void handle(int id, const QString &eventId)
    {
        if (eventId != QLatin1String("clicked"))
            return;
        // Queued: the host's call is answered first, and Quit may end the process.
        if (id == MenuOpen)
            QMetaObject::invokeMethod(m_item, &StatusNotifierItem::openRequested, Qt::QueuedConnection);
        else if (id == MenuQuit)
            QMetaObject::invokeMethod(m_item, &StatusNotifierItem::quitRequested, Qt::QueuedConnection);
    }

    DBusMenuObject *m_object;
    StatusNotifierItem *m_item;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Qt D-Bus can carry these types only once they are registered, so this comes before the
    // objects are exported. A list is a type of its own and needs its own registration beside that
    // of its element.
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<DBusMenuLayout>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusMenuRemovedProperties>();
    qDBusRegisterMetaType<QList<DBusMenuRemovedProperties>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();

    m_title = QStringLiteral("Orvane");
    // Not a leak: the item owns the adaptor as its child. Both adaptors have to exist before
    // registerObject, which exports the ones it finds on the object.
    new StatusNotifierItemAdaptor(this);
    auto *menuObject = new DBusMenuObject(this);
    m_menuObject = menuObject;
    new DBusMenuAdaptor(menuObject, this);
    // Without a bus the item still takes icons, tool-tips and titles, but nothing is exported or
    // sent.
    if (!m_bus.isConnected())
        return;

    static int instances = 0;
    // The process id and a running number keep the name unique on the bus, also for several items
    // in one process: the first item of process 4242 is "org.kde.StatusNotifierItem-4242-1".
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(++instances);
    // The objects are exported before the name is claimed, so whoever sees the name can already
    // call them. The paths are fixed and a connection takes one object per path, so a second item
    // needs a connection of its own.
    m_published = m_bus.registerObject(itemPath, this, QDBusConnection::ExportAdaptors) &&
                  m_bus.registerObject(menuPath, m_menuObject, QDBusConnection::ExportAdaptors) &&
                  m_bus.registerService(m_serviceName);
    if (!m_published)
        return;

    m_watcher =
        new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // Both connections are made before the first registration, so a watcher or host that turns up
    // in the meantime is not missed.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &StatusNotifierItem::watcherOwnerChanged);
    m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"),
                  this, SLOT(hostRegistered()));
    // If no watcher answers now, the call ends in an error and the item stays unregistered until
    // watcherOwnerChanged reports one.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_published)
        return;
    // The name goes first, so the item disappears for others before its objects do. The menu
    // object still exists here, as QObject deletes children only after this body has run.
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(menuPath);
    m_bus.unregisterObject(itemPath);
}

// Blocks the calling thread, for up to two seconds in the property call alone. A missing
// connection, a failed query and an absent watcher all give false.
bool StatusNotifierItem::watcherPresent(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (!bus.interface()->isServiceRegistered(watcherService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    // A watcher that cannot say counts as one with a host, as Qt's own tray icon counts it.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return true;
    // Properties.Get wraps its result in a variant, hence the two steps to reach the boolean.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Runs in two asynchronous steps: register the name, then ask whether a host is there. The second
// step is needed because the host signal tells only of hosts that come later, not of one already
// running.
void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // The item is both the parent of the pending call and the context of the lambda, so a reply
    // that comes after the item's destruction does not reach a dead object.
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        if (reply->isError()) {
            setShownState(false, false);
            return;
        }
        QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
        auto *host = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
        connect(host, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
            answer->deleteLater();
            const QDBusMessage message = answer->reply();
            // An error or an empty reply counts as a host being there, the same rule as in
            // watcherPresent. The test also keeps constFirst below from being called on an empty
            // list.
            const bool known = message.type() == QDBusMessage::ReplyMessage && !message.arguments().isEmpty();
            setShownState(
                true, !known || message.arguments().constFirst().value<QDBusVariant>().variant().toBool());
        });
    });
}

// The new owner is empty when the watcher went away. When one watcher replaces another, the state
// first drops to unregistered and rises again once the new one has replied.
void StatusNotifierItem::watcherOwnerChanged(const QString &, const QString &, const QString &newOwner)
{
    // A new watcher knows nothing of us; one that went away took our registration with it.
    setShownState(false, false);
    if (!newOwner.isEmpty())
        registerWithWatcher();
}

void StatusNotifierItem::hostRegistered()
{
    // Before the registration has been confirmed the signal can be passed over: the question that
    // follows the confirmation finds the host anyway.
    if (m_registered)
        setShownState(true, true);
}

void StatusNotifierItem::setShownState(bool registered, bool host)
{
    // The signal goes out only if the overall answer differs, not for each changed flag. Both
    // flags are stored before it is sent, so a receiver that asks the item sees the new state.
    const bool before = isShownByHost();
    m_registered = registered;
    m_hostRegistered = host;
    if (before != isShownByHost())
        Q_EMIT shownByHostChanged(isShownByHost());
}

void StatusNotifierItem::setIcon(const QString &iconName, const SniPixmaps &pixmaps)
{
    // Compares by content, so images drawn anew with equal pixels count as unchanged. The sizes
    // are compared first, which keeps the index valid for both lists.
    const auto same = [](const SniPixmaps &a, const SniPixmaps &b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].width != b[i].width || a[i].height != b[i].height || a[i].argb != b[i].argb)
                return false;
        }
        return true;
    };
    // Leaving early spares the hosts from fetching all the images again for an icon that looks the
    // same.
    if (iconName == m_iconName && same(pixmaps, m_pixmaps))
        return;
    m_iconName = iconName;
    m_pixmaps = pixmaps;
    // Counts real changes, also while the item is not published.
    ++m_iconChanges;
    if (m_published)
        m_bus.send(QDBusMessage::createSignal(itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                                              QStringLiteral("NewIcon")));
}

void StatusNotifierItem::setToolTip(const QString &title, const QString &text)
{
    if (title == m_toolTip.title && text == m_toolTip.text)
        return;
    // Only the two texts are replaced; the tool-tip's icon name and pixmaps stay as they are.
    m_toolTip.title = title;
    m_toolTip.text = text;
    if (m_published)
        m_bus.send(QDBusMessage::createSignal(itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                                              QStringLiteral("NewToolTip")));
}

void StatusNotifierItem::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    // Stored before the signal is sent, since a host answers NewTitle by reading the property back
    // through the adaptor.
    m_title = title;
    if (m_published)
        m_bus.send(QDBusMessage::createSignal(itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                                              QStringLiteral("NewTitle")));
}

// Offers the icon in five sizes, so that a host can pick one close to its panel's height instead
// of scaling a single image.
SniPixmaps StatusNotifierItem::pixmapsOf(const QIcon &icon)
{
    SniPixmaps out;
    for (int size : {16, 22, 24, 32, 48}) {
        // QIcon may return a pixmap smaller or, on a scaled display, larger than asked for, so the
        // image is brought to exactly this size. ARGB32 gives plain 32-bit pixels whose alpha is
        // not multiplied into the colours.
        const QImage image = icon.pixmap(QSize(size, size))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32)
                                 .scaled(size, size);
        // Four bytes per pixel without padding between lines: 16 by 16 takes 1024 bytes, 48 by 48
        // takes 9216.
        SniPixmap pixmap{image.width(), image.height(),
                         QByteArray(qsizetype{image.width()} * image.height() * 4, '\0')};
        auto *target = reinterpret_cast<quint32 *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                target[y * image.width() + x] = qToBigEndian(line[x]);
        }
        out << pixmap;
    }
    return out;
}

} // namespace orvane

#include "StatusNotifierItem.moc"

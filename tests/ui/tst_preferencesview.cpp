// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"
#include "fakes/FakeBatteryMonitor.h"
#include "fakes/FakeUpdaterEngine.h"
#include "fakes/RecordingNotifier.h"

#include "agent/AwakeService.h"
#include "agent/BatteryFloor.h"
#include "agent/SessionNotices.h"
#include "platform/linux/AutostartLoginItem.h"
#include "ui/PreferencesView.h"
#include "ui/ToggleSwitch.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

using namespace orvane;
using namespace orvane::test;
using Status = LoginItemService::Status;

namespace {

/// A login-item service that answers what the test says, for the platform answers the real
/// autostart folder cannot give (approval pending right after registering).
class ScriptedLoginItems final : public LoginItemService
{
public:
    // What status() answers; registering and unregistering change it.
    Status current = Status::NotRegistered;
    // The state that a successful registration leads to. A test sets it to RequiresApproval to get
    // an item that is registered but not yet active.
    Status afterRegister = Status::Enabled;
    Status status() const override { return current; }
    // Succeeds in every case, so a message in the view can only come from the status afterwards,
    // not from a failed call.
    Result<void, QString> registerItem() override
    {
        current = afterRegister;
        return {};
    }
    Result<void, QString> unregisterItem() override
    {
        current = Status::NotRegistered;
        return {};
    }
    // Reports success and opens nothing; the tests of the folder button use the real
    // AutostartLoginItem.
    Result<void, QString> openSettings() override { return {}; }
};

} // namespace

// Checks the settings panel against what lies behind it: the login item, the session's stored
// settings, the battery and notice rules, and the updater. Where the entry on disk matters, a real
// AutostartLoginItem works in a temporary folder; the other tests use ScriptedLoginItems. Most
// tests click a switch and then look at both the model and the widget, since a switch has to show
// the state that was really reached. Updates take part only once startUpdates() has run, so a test
// can also look at the panel without a controller.
class TestPreferencesView : public QObject
{
    Q_OBJECT

    SessionFixture *m_session = nullptr;
    UpdaterFixture *m_updates = nullptr;
    // Stands in for the user's configuration folder, so no test touches the real autostart entry.
    QTemporaryDir *m_dir = nullptr;
    QString m_executable;
    // The folders that the opener was asked to open, in order.
    QStringList m_opened;
    // The opener's answer; false plays a desktop on which nothing can open a folder.
    bool m_openerFinds = true;

    // A real login item on the temporary folder, with the opener replaced by a lambda that notes
    // the folder and gives the scripted answer. The lambda reads m_openerFinds when it is called,
    // so a test may change it after creating the item.
    std::unique_ptr<AutostartLoginItem> autostart()
    {
        return std::make_unique<AutostartLoginItem>(m_dir->filePath("autostart"), m_executable,
                                                    [this](const QString &dir) {
                                                        m_opened << dir;
                                                        return m_openerFinds;
                                                    });
    }

    // Puts an entry on disk as if from an earlier run. It starts from the text the program itself
    // writes, so the file stays in step with the real format, and "extra" is appended as further
    // lines.
    void writeEntry(const QByteArray &extra, bool executableExists = true)
    {
        QDir().mkpath(m_dir->filePath("autostart"));
        QFile file(m_dir->filePath("autostart/app.orvane.Orvane.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Nothing ever creates the "gone" folder, so this path names a program that does not
        // exist.
        const QString exe = executableExists ? m_executable : m_dir->filePath("gone/orvane");
        // The line that marks the entry as enabled is taken out, so whatever a row appends is not
        // mixed with it.
        file.write(AutostartLoginItem::entryText(exe).replace("X-GNOME-Autostart-enabled=true\n", "") +
                   extra);
    }

    /// The engine made and its first report mirrored.
    void startUpdates()
    {
        // The session is handed over too, because a waiting installation depends on whether one is
        // running.
        m_updates->updater->startUpdates(m_session->session.get());
        QVERIFY(m_updates->controller);
    }

private Q_SLOTS:
    void init()
    {
        m_session = new SessionFixture;
        m_updates = new UpdaterFixture;
        m_dir = new QTemporaryDir;
        // An empty file with the execute permission stands in for the installed program. It is
        // never run, but a login item whose program is missing counts as not found, so the file
        // has to exist.
        m_executable = m_dir->filePath("orvane");
        QFile exe(m_executable);
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.close();
        QVERIFY(exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The test object lives through all tests, so what an earlier test left in these fields
        // has to be reset by hand.
        m_opened.clear();
        m_openerFinds = true;
    }
    void cleanup()
    {
        // The updater goes first because startUpdates() gave it a pointer to the session.
        delete m_updates;
        delete m_session;
        delete m_dir;
    }

    // Two columns for the switch, since it can differ between building the view and showing it. An
    // empty message stands for no message at all.
    void loginStatus_data()
    {
        QTest::addColumn<QByteArray>("entry"); // empty: no entry at all
        QTest::addColumn<bool>("executableExists");
        QTest::addColumn<bool>("atCreation");
        QTest::addColumn<bool>("whenShown");
        QTest::addColumn<QString>("message");
        QTest::newRow("0 not registered") << QByteArray() << true << false << false << "";
        // A single line break adds nothing to the entry but is not empty, so loginStatus() does
        // write a file.
        QTest::newRow("1 enabled") << QByteArray("\n") << true << true << true << "";
        // The entry exists but is switched off. The switch is off when the view is built and on
        // once it is shown, together with the message that explains why nothing will start.
        QTest::newRow("2 requires approval")
            << QByteArray("Hidden=true\n") << true << false << true
            << "Orvane's autostart entry is turned off in your desktop's startup settings.";
        // An entry that points to a missing program counts as off, and no message is shown for it.
        QTest::newRow("3 not found") << QByteArray("\n") << false << false << false << "";
    }
    void loginStatus()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, executableExists);
        QFETCH(bool, atCreation);
        QFETCH(bool, whenShown);
        QFETCH(QString, message);
        if (!entry.isEmpty())
            writeEntry(entry, executableExists);
        auto items = autostart();
        PreferencesView view(*m_session->service, *items, *m_updates->updater);
        QCOMPARE(view.loginEnabled(), atCreation);
        QCOMPARE(view.loginSwitch()->isChecked(), atCreation);
        // Even where approval is needed there is no message yet: it appears when the view is
        // shown.
        QVERIFY(!view.loginMessage());

        view.show();
        QCOMPARE(view.loginEnabled(), whenShown);
        QCOMPARE(view.loginSwitch()->isChecked(), whenShown);
        // A missing message becomes an empty string, so one column serves the rows with and
        // without a message.
        QCOMPARE(view.loginMessage().value_or(QString()), message);
        QCOMPARE(view.openLoginItemsButton()->isVisible(), !message.isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(view.loginMessageLabel()->text(), message);
            QTest::mouseClick(view.openLoginItemsButton(), Qt::LeftButton);
            // Compares the whole list, so the folder must be the right one and must have been
            // opened just once.
            QCOMPARE(m_opened, QStringList{m_dir->filePath("autostart")});
        }
        saveScreenshot(&view, QStringLiteral("PreferencesView-login-") + QTest::currentDataTag());
    }

    // Where no file manager or opener exists, the message line says so and names the folder.
    void openAutostartFolderWithNothingToOpenIt()
    {
        // The hidden entry brings up the message line and the button that this test needs.
        writeEntry("Hidden=true\n");
        m_openerFinds = false;
        auto items = autostart();
        PreferencesView view(*m_session->service, *items, *m_updates->updater);
        view.show();
        QCOMPARE(view.openLoginItemsButton()->text(), QStringLiteral("Open Autostart Folder"));
        QTest::mouseClick(view.openLoginItemsButton(), Qt::LeftButton);
        // The opener was tried once before the view reported that nothing could open the folder.
        QCOMPARE(m_opened.size(), 1);
        const QString expected =
            QStringLiteral("Nothing could open the autostart folder %1.").arg(m_dir->filePath("autostart"));
        QCOMPARE(view.loginMessage(), std::optional<QString>(expected));
        QCOMPARE(view.loginMessageLabel()->text(), expected);
        // The button stays, so the user can try again.
        QVERIFY(view.openLoginItemsButton()->isVisible());
    }

    // The way through the real file system: the first click creates the entry, the second removes
    // it, and the switch follows both.
    void launchAtLoginWritesAndRemovesTheEntry()
    {
        auto items = autostart();
        PreferencesView view(*m_session->service, *items, *m_updates->updater);
        view.show();
        QTest::mouseClick(view.loginSwitch(), Qt::LeftButton);
        QVERIFY(QFile::exists(items->entryPath()));
        QCOMPARE(items->status(), Status::Enabled);
        QVERIFY(view.loginSwitch()->isChecked());
        QVERIFY(!view.loginMessage());

        QTest::mouseClick(view.loginSwitch(), Qt::LeftButton);
        QVERIFY(!QFile::exists(items->entryPath()));
        QVERIFY(!view.loginSwitch()->isChecked());
    }

    void refusalIsShownWithOpenLoginItems()
    {
        // A file where the autostart folder should be: the entry cannot be written, even by root.
        QFile blocker(m_dir->filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto items = autostart();
        PreferencesView view(*m_session->service, *items, *m_updates->updater);
        view.show();
        // Registering fails here, so the switch has to go back to off instead of staying where the
        // click put it.
        QTest::mouseClick(view.loginSwitch(), Qt::LeftButton);
        QVERIFY(!view.loginSwitch()->isChecked());
        QVERIFY(view.loginMessage().has_value());
        // The wording of the refusal is left open; it only has to be there and be the same in the
        // label.
        QVERIFY(!view.loginMessage()->isEmpty());
        QCOMPARE(view.loginMessageLabel()->text(), *view.loginMessage());
        QVERIFY(view.openLoginItemsButton()->isVisible());
        QCOMPARE(view.openLoginItemsButton()->text(), QStringLiteral("Open Autostart Folder"));
        saveScreenshot(&view, QStringLiteral("PreferencesView-refusal"));
    }

    // Registering can succeed and still leave the item waiting for approval. The switch then stays
    // on, and the message must appear straight after the click, without showing the view again.
    void approvalRequiredRightAfterRegistering()
    {
        ScriptedLoginItems items;
        items.afterRegister = Status::RequiresApproval;
        PreferencesView view(*m_session->service, items, *m_updates->updater);
        view.show();
        QTest::mouseClick(view.loginSwitch(), Qt::LeftButton);
        QVERIFY(view.loginSwitch()->isChecked());
        QCOMPARE(view.loginMessage(),
                 std::optional<QString>(QStringLiteral(
                     "Orvane's autostart entry is turned off in your desktop's startup settings.")));
    }

    // Works in both directions: a click reaches the session and the store, and a change made on
    // the session comes back to the switch.
    void startSessionOnLaunch()
    {
        ScriptedLoginItems items;
        PreferencesView view(*m_session->service, items, *m_updates->updater);
        view.show();
        QVERIFY(!view.activateAtLaunchSwitch()->isChecked());
        QTest::mouseClick(view.activateAtLaunchSwitch(), Qt::LeftButton);
        QVERIFY(m_session->session->activateAtLaunch());
        QCOMPARE(m_session->store->boolean("activateAtLaunch"), std::optional<bool>(true));
        m_session->session->setActivateAtLaunch(false);
        QVERIFY(!view.activateAtLaunchSwitch()->isChecked());
    }

    // The rules' rows store through the rules, and the floor's note follows the battery.
    void ruleRowsStoreTheirSettingsAndSayWhenTheFloorIsInert()
    {
        ScriptedLoginItems items;
        AwakeService &service = *m_session->service;
        FakeBatteryMonitor battery;
        // The rules are declared before the view, which gets pointers to them; locals are
        // destroyed in reverse order, so the view goes first.
        BatteryFloor floor(service, *m_session->store, battery);
        RecordingNotifier notifier;
        SessionNotices notices(service, *m_session->store, notifier);
        PreferencesView view(*m_session->service, items, *m_updates->updater, {&floor, &notices});
        view.show();

        // The starting state: the floor is off with 20 % filled in but locked, and the notice
        // before the end is on. The battery fake has given no reading yet, hence the first note.
        QVERIFY(!view.batteryFloorSwitch()->isChecked());
        QVERIFY(!view.batteryFloorPercentBox()->isEnabled());
        QCOMPARE(view.batteryFloorPercentBox()->text(), QStringLiteral("20 %"));
        QCOMPARE(view.batteryFloorNoteLabel()->text(),
                 QStringLiteral("The system gives no battery information: this has no effect."));
        QVERIFY(view.notifyBeforeEndSwitch()->isChecked());

        QTest::mouseClick(view.batteryFloorSwitch(), Qt::LeftButton);
        QVERIFY(floor.enabled());
        QCOMPARE(m_session->store->boolean("batteryFloorEnabled"), std::optional<bool>(true));
        QVERIFY(view.batteryFloorPercentBox()->isEnabled());
        // Set on the box itself, so the value has to travel through the rule into the store. 35
        // differs from the initial 20, so the check cannot pass on an unchanged value.
        view.batteryFloorPercentBox()->setValue(35);
        QCOMPARE(floor.percent(), 35);
        QCOMPARE(m_session->store->integer("batteryFloorPercent"), std::optional<qint64>(35));

        // With a charge level known the floor can take effect, so the note goes away. The next
        // reading, a computer without a battery, brings it back with another text.
        battery.set(false, 80);
        QVERIFY(view.batteryFloorNoteLabel()->isHidden());
        battery.set(BatteryReading{BatteryReading::Source::NoBattery});
        QVERIFY(!view.batteryFloorNoteLabel()->isHidden());
        QCOMPARE(view.batteryFloorNoteLabel()->text(),
                 QStringLiteral("This computer has no battery: this has no effect."));

        QTest::mouseClick(view.notifyBeforeEndSwitch(), Qt::LeftButton);
        QVERIFY(!notices.notifiesBeforeEnd());
        QCOMPARE(m_session->store->boolean("notifyBeforeEnd"), std::optional<bool>(false));
    }

    void updateSwitchesGoThroughTheEngine()
    {
        // The switches do not hold the settings themselves: a click changes the engine, and the
        // switch follows what the engine reports. So the engine is checked at once and the
        // switches are polled.
        ScriptedLoginItems items;
        startUpdates();
        PreferencesView view(*m_session->service, items, *m_updates->updater);
        view.show();
        QTRY_VERIFY(view.checkAutomaticallySwitch()->isChecked());
        QVERIFY(view.installAutomaticallySwitch()->isEnabled());

        QTest::mouseClick(view.checkAutomaticallySwitch(), Qt::LeftButton);
        QVERIFY(!m_updates->controller->engine.checks);
        QTRY_VERIFY(!view.checkAutomaticallySwitch()->isChecked());
        // Not checking means not installing either: shown, but not to be changed.
        QTRY_VERIFY(!view.installAutomaticallySwitch()->isEnabled());
        QVERIFY(view.installAutomaticallySwitch()->isVisible());
        saveScreenshot(&view, QStringLiteral("PreferencesView-no-automatic-checks"));

        // Turning the checks on again must also unlock the second switch; without that the click
        // on it below would do nothing.
        QTest::mouseClick(view.checkAutomaticallySwitch(), Qt::LeftButton);
        QTRY_VERIFY(view.installAutomaticallySwitch()->isEnabled());
        QTest::mouseClick(view.installAutomaticallySwitch(), Qt::LeftButton);
        QVERIFY(!m_updates->controller->engine.downloads);
        QTRY_VERIFY(!view.installAutomaticallySwitch()->isChecked());
    }

    // startUpdates() is not called, so there is no engine to take the change. A click must not
    // leave the switch showing a setting that was never made.
    void withoutAControllerTheSwitchesKeepTheirValues()
    {
        ScriptedLoginItems items;
        PreferencesView view(*m_session->service, items, *m_updates->updater);
        view.show();
        // Whatever the initial value is, it has to stay, so the test does not fix it.
        const bool before = view.checkAutomaticallySwitch()->isChecked();
        QTest::mouseClick(view.checkAutomaticallySwitch(), Qt::LeftButton);
        QCOMPARE(view.checkAutomaticallySwitch()->isChecked(), before);
        QCOMPARE(m_updates->updater->automaticallyChecks(), before);
    }

    // Follows one check from the button to the controller, and then the case in which no check may
    // start.
    void checkForUpdates()
    {
        ScriptedLoginItems items;
        startUpdates();
        PreferencesView view(*m_session->service, items, *m_updates->updater);
        view.show();
        QTRY_VERIFY(view.checkButton()->isEnabled());
        QCOMPARE(view.checkButton()->text(), QStringLiteral("Check for Updates\u2026"));
        QVERIFY(!view.statusLabel()->isVisible());

        m_updates->updater->setStatus(QStringLiteral("Orvane 1.0.0 is the newest version."));
        QVERIFY(view.statusLabel()->isVisible());
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("Orvane 1.0.0 is the newest version."));
        saveScreenshot(&view, QStringLiteral("PreferencesView-status"));

        // One click asks the controller for one check and clears the old status, so an earlier
        // result does not stand beside a running check.
        QTest::mouseClick(view.checkButton(), Qt::LeftButton);
        QCOMPARE(m_updates->controller->userChecks, 1);
        QVERIFY(m_updates->updater->status().isEmpty());
        QVERIFY(!view.statusLabel()->isVisible());

        // While no check may start, the button is off and its action does nothing.
        m_updates->updater->setStatus(QStringLiteral("kept"));
        m_updates->controller->engine.setCanCheck(false);
        QTRY_VERIFY(!view.checkButton()->isEnabled());
        // Called directly because a disabled button ignores clicks; the action has to refuse by
        // itself.
        view.checkForUpdates();
        QCOMPARE(m_updates->controller->userChecks, 1);
        QCOMPARE(m_updates->updater->status(), QStringLiteral("kept"));
    }

    // The note has a general text until an installation waits for the session, and then says so.
    void noteFollowsTheWaitingInstallation()
    {
        ScriptedLoginItems items;
        PreferencesView view(*m_session->service, items, *m_updates->updater);
        view.show();
        QCOMPARE(view.noteLabel()->text(), QStringLiteral("Updates install after your session ends."));

        startUpdates();
        // The session must be running before the next line: it is the reason to postpone the
        // relaunch. The callback is empty because this test never lets the installation go on.
        m_session->session->start(m_session->clock->now());
        QVERIFY(m_updates->updater->updaterShouldPostponeRelaunchForUpdate([] {}));
        QTRY_COMPARE(view.noteLabel()->text(),
                     QStringLiteral("Update ready. Waiting for your session to end."));
        saveScreenshot(&view, QStringLiteral("PreferencesView-waiting"));
    }

    // A copy that cannot update itself says once how it is updated and shows no switches; a
    // copy whose updater could not start for another reason keeps them and says why.
    void copyUpdatedElsewhere_data()
    {
        // The last column tells the two kinds of failure apart: false for a copy that is updated
        // in another way, true for one that should update itself but could not start.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("switches");
        QTest::newRow("no feed or a package manager")
            << 1008 << "Updates come from your package manager." << false;
        QTest::newRow("not from a release archive")
            << 1013
            << "This copy of Orvane was not installed from a release archive; update it the way you "
               "installed it."
            << false;
        QTest::newRow("key not valid") << 1000 << "The key for verifying updates is not valid." << true;
    }
    void copyUpdatedElsewhere()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, switches);
        ScriptedLoginItems items;
        PreferencesView view(*m_session->service, items, *m_updates->updater);
        view.show();
        // The view is already visible at this point, so it has to rearrange itself when the
        // failure arrives. The error is set before startUpdates(), which is what runs into it.
        m_updates->startError = UpdateError{code, text};
        startUpdates();
        // The label and the switches exclude each other: just one of them is visible in every row.
        QTRY_COMPARE(view.updatedElsewhereLabel()->isVisible(), !switches);
        QCOMPARE(view.updateControls()->isVisible(), switches);
        if (switches) {
            // With the switches kept, the reason goes to the status line behind a fixed
            // introduction.
            QCOMPARE(view.statusLabel()->text(), QStringLiteral("Updates couldn\u2019t start: ") + text);
        } else {
            QCOMPARE(view.updatedElsewhereLabel()->text(), text);
            // The reason is already in the label, so the status stays empty and the same text is
            // not shown twice.
            QVERIFY(m_updates->updater->status().isEmpty());
            saveScreenshot(&view, QStringLiteral("PreferencesView-updated-elsewhere"));
        }
    }
};

QTEST_MAIN(TestPreferencesView)
#include "tst_preferencesview.moc"

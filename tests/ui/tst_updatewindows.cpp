// SPDX-License-Identifier: MIT
#include "UiTestSupport.h"

#include "ui/UpdateWindows.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>

using namespace orvane;
using orvane::test::saveScreenshot;

namespace {

// Shows each update window with made-up data, works its buttons as a user would and counts the
// callbacks that come back. One UpdateWindows object holds one current window, so each new show
// call replaces the last. The tests separate what the user does, which is answered through the
// callback, from what the program does by replacing or dismissing a window, which must stay
// silent. This sample offer feeds the offer and download tests; only the critical flag varies.
UpdateItem sampleItem(bool critical)
{
    UpdateItem item;
    item.version = QStringLiteral("1.2.0");
    item.displayVersion = QStringLiteral("1.2");
    item.critical = critical;
    item.length = 48 * 1024 * 1024;
    item.releaseNotes =
        QStringLiteral("<h3>What’s new</h3><ul><li>Sessions survive a restart of the desktop.</li>"
                       "<li>Agents can see the remaining time.</li><li>Fewer wake-ups.</li></ul>");
    return item;
}

// The search goes through all levels of the window and includes hidden labels, so a text found
// here need not be visible.
QStringList labelTexts(QWidget *window)
{
    QStringList texts;
    for (QLabel *label : window->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

class TestUpdateWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A critical offer has a row for installing only, because its skip button is hidden.
    void updateAvailable_data()
    {
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("choice");
        QTest::newRow("install") << false << "install" << int(UpdatePresenter::Choice::Install);
        QTest::newRow("later") << false << "later" << int(UpdatePresenter::Choice::Later);
        QTest::newRow("skip") << false << "skip" << int(UpdatePresenter::Choice::Skip);
        QTest::newRow("closed counts as later") << false << "close" << int(UpdatePresenter::Choice::Later);
        QTest::newRow("critical install") << true << "install" << int(UpdatePresenter::Choice::Install);
    }

    // Runs one offer from display to answer.
    void updateAvailable()
    {
        QFETCH(bool, critical);
        QFETCH(QString, button);
        QFETCH(int, choice);
        UpdateWindows windows;
        QList<int> answers;
        // The answers go into a list, so the test sees how many came as well as which.
        windows.showUpdateFound(sampleItem(critical), QStringLiteral("1.0"),
                                [&](UpdatePresenter::Choice c) { answers << int(c); });
        // The cast yields null for another kind of window, which the next check reports.
        auto *window = qobject_cast<UpdateAvailableWindow *>(windows.currentWindow());
        QVERIFY(window);
        // Visibility and clicks mean something only once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(labelTexts(window).contains(QString::fromUtf8(
            "Orvane 1.2 is now available—you have 1.0. Would you like to install it now?")));
        QCOMPARE(window->skipButton()->isVisible(), !critical);
        // As hidden labels are searched too, an ordinary offer must not carry this text at all,
        // not merely hide it.
        QCOMPARE(labelTexts(window).contains(QStringLiteral("This is an important update.")), critical);
        QVERIFY(
            window->findChild<QTextBrowser *>()->toPlainText().contains(QStringLiteral("Fewer wake-ups.")));
        if (button == QLatin1String("install") && !critical)
            saveScreenshot(window, QStringLiteral("update-available"));
        if (critical)
            saveScreenshot(window, QStringLiteral("update-available-critical"));

        if (button == QLatin1String("install"))
            QTest::mouseClick(window->installButton(), Qt::LeftButton);
        else if (button == QLatin1String("later"))
            QTest::mouseClick(window->laterButton(), Qt::LeftButton);
        else if (button == QLatin1String("skip"))
            QTest::mouseClick(window->skipButton(), Qt::LeftButton);
        else
            window->close();
        // The answer must be there as soon as the click or close returns, and exactly once: a
        // window that closes after its button was pressed must not add a Later.
        QCOMPARE(answers, QList<int>{choice});
        // The window may be hidden or already deleted, and either counts as gone. This can take a
        // turn of the event loop, hence the wait.
        QTRY_VERIFY(windows.currentWindow() == nullptr || !windows.currentWindow()->isVisible());
    }

    // The error takes the offer's place without the user having chosen. That must not count as
    // closing the offer, which would be reported as Later.
    void replacedOfferIsNotAnswered()
    {
        UpdateWindows windows;
        int answers = 0;
        windows.showUpdateFound(sampleItem(false), QStringLiteral("1.0"),
                                [&](UpdatePresenter::Choice) { ++answers; });
        windows.showError(UpdateError(1002, QStringLiteral("gone")));
        windows.dismiss();
        QCOMPARE(answers, 0);
    }

    // With the notes cleared, the window has to offer the link instead. The HTML is searched
    // because a link's target does not have to appear in the plain text.
    void releaseNotesLinkOnly()
    {
        UpdateItem item = sampleItem(false);
        item.releaseNotes.clear();
        item.releaseNotesLink = QUrl(QStringLiteral("https://orvane.invalid/notes/1.2"));
        UpdateAvailableWindow window(item, QStringLiteral("1.0"), [](UpdatePresenter::Choice) {});
        const QString html = window.findChild<QTextBrowser *>()->toHtml();
        QVERIFY(html.contains(QStringLiteral("https://orvane.invalid/notes/1.2")));
    }

    void downloadProgress()
    {
        UpdateWindows windows;
        int cancels = 0;
        windows.showDownloadStarted(sampleItem(false), [&] { ++cancels; });
        auto *window = qobject_cast<UpdateProgressWindow *>(windows.currentWindow());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        windows.showDownloadProgress(18 * 1024 * 1024, 48 * 1024 * 1024);
        // The bar counts in thousandths: 18 of 48 MiB is 0.375, so 375.
        QCOMPARE(window->progressBar()->value(), 375);
        saveScreenshot(window, QStringLiteral("update-downloading"));
        QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
        QCOMPARE(cancels, 1);

        // Dismissed by the engine once the download is done: no cancel.
        windows.showDownloadStarted(sampleItem(false), [&] { ++cancels; });
        windows.showDownloadProgress(48 * 1024 * 1024, 48 * 1024 * 1024);
        windows.dismiss();
        // The count stays at 1 from the click above: neither the replacement nor the dismissal
        // called cancel.
        QCOMPARE(cancels, 1);
    }

    void upToDateAndError()
    {
        UpdateWindows windows;
        windows.showUpToDate(QStringLiteral("1.0"));
        QWidget *upToDate = windows.currentWindow();
        // The pointer is tested first, so that a missing window fails the check instead of being
        // waited on.
        QVERIFY(upToDate && QTest::qWaitForWindowExposed(upToDate));
        QVERIFY(labelTexts(upToDate).contains(QString::fromUtf8("You’re up to date!")));
        QVERIFY(labelTexts(upToDate).contains(
            QStringLiteral("Orvane 1.0 is currently the newest version available.")));
        saveScreenshot(upToDate, QStringLiteral("update-up-to-date"));

        // Shown while the previous message is still open, so this also covers one message
        // replacing another. The first pointer is not used again.
        windows.showError(
            UpdateError(1008, QString::fromUtf8("Orvane was installed by your system’s package manager. "
                                                "Update it with the package manager.")));
        // The concrete type is needed here for its OK button.
        auto *error = qobject_cast<UpdateMessageWindow *>(windows.currentWindow());
        QVERIFY(error && QTest::qWaitForWindowExposed(error));
        QVERIFY(labelTexts(error).contains(QStringLiteral("Update Error")));
        saveScreenshot(error, QStringLiteral("update-error"));
        QTest::mouseClick(error->okButton(), Qt::LeftButton);
        QTRY_VERIFY(windows.currentWindow() == nullptr || !windows.currentWindow()->isVisible());
    }
};

QTEST_MAIN(TestUpdateWindows)
#include "tst_updatewindows.moc"

// SPDX-License-Identifier: MIT
#include "ui/UpdateWindows.h"

#include "common/AppStrings.h"
#include "ui/UiStyle.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <utility>

namespace orvane {

using AppStrings::format;
using AppStrings::text;

namespace {

// Builds the windows in which the user follows an update, and sees to it that a window's callback
// runs at most once. UpdateWindows takes the calls of the update engine, makes a window for each
// stage and hands it to present(), which first retires the one before. The windows own the reply
// and cancel callbacks and take them out with std::exchange before running them, so a second close
// finds nothing to call. A close by the user counts as Later or as a cancel, while withdraw() and
// finish() disarm the window before closing it.
QString windowTitle()
{
    return text(QT_TRANSLATE_NOOP("Localizable", "Software Update"));
}

QLabel *appIcon(QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/app.orvane.Orvane.svg")).pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The column is wider than the 64 pixel image and keeps its width when UpdateMessageWindow
    // puts a 48 pixel symbol into the same label, so the text beside it starts at the same place
    // in each window.
    icon->setFixedWidth(72);
    return icon;
}

QFont boldHeadingFont()
{
    QFont font = UiStyle::headingFont();
    font.setBold(true);
    return font;
}

void prepareWindow(QWidget *window)
{
    window->setWindowTitle(windowTitle());
    // The dialog flag includes the window flag, so the widget stays a top-level window even when
    // it is given a parent.
    window->setWindowFlag(Qt::Dialog);
    // Nobody else frees these windows after a close. Qt deletes them with deleteLater(), so code
    // that runs right after close() may still use the object, and the QPointer in UpdateWindows
    // turns null by itself later on.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(QIcon(QStringLiteral(":/icons/app.orvane.Orvane.svg")));
}

// Only https pages are opened from release notes.
void openIfSecure(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

} // namespace

UpdateAvailableWindow::UpdateAvailableWindow(const UpdateItem &item, const QString &currentDisplayVersion,
                                             std::function<void(UpdatePresenter::Choice)> reply,
                                             QWidget *parent)
    : QWidget(parent), m_reply(std::move(reply))
{
    prepareWindow(this);
    resize(560, 420);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    outer->addWidget(appIcon(this));

    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    outer->addLayout(column, 1);
    column->addWidget(
        UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "A new version of Orvane is available!")),
                       boldHeadingFont(), false, true, this));
    column->addWidget(UiStyle::label(
        format(QT_TRANSLATE_NOOP("Localizable",
                                 "Orvane %@ is now available—you have %@. Would you like to install it now?"),
               {item.displayVersion, currentDisplayVersion}),
        UiStyle::bodyFont(), false, true, this));
    if (item.critical) {
        QLabel *critical =
            UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "This is an important update.")),
                           UiStyle::bodyFont(), false, true, this);
        QPalette palette = critical->palette();
        // QLabel draws its text in the WindowText role. The colour is derived from the label's own
        // palette before that palette is changed, and only this label receives the result.
        palette.setColor(QPalette::WindowText, UiStyle::errorColor(palette));
        critical->setPalette(palette);
        column->addWidget(critical);
    }

    QFont notesTitle = UiStyle::bodyFont();
    notesTitle.setBold(true);
    column->addWidget(UiStyle::label(text(QT_TRANSLATE_NOOP("Localizable", "Release Notes:")), notesTitle,
                                     false, false, this));
    auto *notes = new QTextBrowser(this);
    // Without this the browser would load a clicked link into itself and replace the notes. Now a
    // click only emits anchorClicked, and openIfSecure() decides what happens.
    notes->setOpenLinks(false);
    connect(notes, &QTextBrowser::anchorClicked, this, &openIfSecure);
    if (!item.releaseNotes.isEmpty()) {
        // Plain notes must not go through setHtml(), which would fold their line breaks and read a
        // "<" as the start of a tag.
        if (Qt::mightBeRichText(item.releaseNotes))
            notes->setHtml(item.releaseNotes);
        else
            notes->setPlainText(item.releaseNotes);
    } else if (item.releaseNotesLink.isValid() && !item.releaseNotesLink.isEmpty()) {
        // The address is escaped because it stands inside a quoted attribute, where an "&" or a
        // quote would change the markup. Both values go into one arg() call, which fills the
        // places in a single pass: with two chained calls, a "%2F" in the encoded address would be
        // taken for the second place.
        notes->setHtml(
            QStringLiteral("<p><a href=\"%1\">%2</a></p>")
                .arg(item.releaseNotesLink.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                     text(QT_TRANSLATE_NOOP("Localizable", "Open the release notes")).toHtmlEscaped()));
    } else {
        notes->setPlainText(text(QT_TRANSLATE_NOOP("Localizable", "No release notes were provided.")));
    }
    column->addWidget(notes, 1);
    column->addWidget(UiStyle::label(
        text(QT_TRANSLATE_NOOP("Localizable",
                               "If an awake session is running, the update installs when it ends.")),
        UiStyle::smallFont(), true, true, this));

    auto *buttons = new QHBoxLayout;
    m_skip = new QPushButton(text(QT_TRANSLATE_NOOP("Localizable", "Skip This Version")), this);
    m_later = new QPushButton(text(QT_TRANSLATE_NOOP("Localizable", "Later")), this);
    m_install = new QPushButton(text(QT_TRANSLATE_NOOP("Localizable", "Install and Relaunch")), this);
    m_install->setDefault(true);
    m_install->setAutoDefault(true);
    // For a critical update the button is hidden but still made and connected, so skipButton() is
    // not null once the window is built.
    m_skip->setVisible(!item.critical);
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    buttons->addWidget(m_later);
    buttons->addWidget(m_install);
    column->addLayout(buttons);

    connect(m_install, &QPushButton::clicked, this, [this] { answer(UpdatePresenter::Choice::Install); });
    connect(m_later, &QPushButton::clicked, this, [this] { answer(UpdatePresenter::Choice::Later); });
    connect(m_skip, &QPushButton::clicked, this, [this] { answer(UpdatePresenter::Choice::Skip); });
}

// Takes the callback out first, so that the closeEvent() which close() triggers finds none and
// does not report Later as well. The window is closed before the reply runs because the reply may
// present the next window; this object is still alive then, as its deletion waits for the event
// loop.
void UpdateAvailableWindow::answer(UpdatePresenter::Choice choice)
{
    // At most one answer; the engine may replace this window while answering.
    auto reply = std::exchange(m_reply, nullptr);
    close();
    if (reply)
        reply(choice);
}

// Dropping the callback before close() is what keeps closeEvent() from answering Later.
// UpdateWindows calls this when it replaces or dismisses the window itself.
void UpdateAvailableWindow::withdraw()
{
    m_reply = nullptr;
    close();
}

// Reached by the window's own close button as well as by answer() and withdraw(). Those two have
// already emptied m_reply, so only a close without a choice reports Later here.
void UpdateAvailableWindow::closeEvent(QCloseEvent *event)
{
    auto reply = std::exchange(m_reply, nullptr);
    QWidget::closeEvent(event);
    if (reply)
        reply(UpdatePresenter::Choice::Later);
}

UpdateProgressWindow::UpdateProgressWindow(const UpdateItem &item, std::function<void()> cancel,
                                           QWidget *parent)
    : QWidget(parent), m_cancel_action(std::move(cancel))
{
    prepareWindow(this);
    setFixedWidth(420);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    outer->addWidget(appIcon(this));
    auto *column = new QVBoxLayout;
    outer->addLayout(column, 1);
    column->addWidget(UiStyle::label(
        format(QT_TRANSLATE_NOOP("Localizable", "Downloading Orvane %@…"), {item.displayVersion}),
        boldHeadingFont(), false, true, this));
    m_bar = new QProgressBar(this);
    // The bar counts in thousandths, not bytes, because QProgressBar holds an int and a package
    // size is a qint64.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    m_detail = UiStyle::label(QString(), UiStyle::smallFont(), true, false, this);
    column->addWidget(m_detail);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(text(QT_TRANSLATE_NOOP("Localizable", "Cancel")), this);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    // The button only closes the window. The cancelling itself happens in closeEvent(), so the
    // button and the window's close control share one path.
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    // Comes last because it writes to m_bar and m_detail, which must exist by now. It also fills
    // the detail line, which starts without text.
    setProgress(0, item.length);
}

void UpdateProgressWindow::setProgress(qint64 received, qint64 total)
{
    // With 3,000,000 of 12,000,000 bytes the bar goes to 250 of 1000. If more arrives than was
    // announced, say 13,000,000, the quotient 1083 is held at 1000. An unknown total of zero or
    // less leaves the bar where it is and avoids a division by zero, while the text below still
    // shows what was received.
    if (total > 0)
        m_bar->setValue(int(qBound(qint64(0), received * 1000 / total, qint64(1000))));
    const QLocale locale;
    m_detail->setText(
        format(QT_TRANSLATE_NOOP("Localizable", "%@ of %@"),
               {locale.formattedDataSize(received), locale.formattedDataSize(qMax<qint64>(total, 0))}));
}

void UpdateProgressWindow::finish()
{
    // Must be set before close(), because closeEvent() runs inside that call and reads it to tell
    // a finished download from a cancelled one.
    m_finished = true;
    close();
}

void UpdateProgressWindow::closeEvent(QCloseEvent *event)
{
    // The callback is moved out even when it will not run, so a second close event cannot cancel
    // again. It runs only after the base class has handled the event.
    auto cancel = std::exchange(m_cancel_action, nullptr);
    QWidget::closeEvent(event);
    if (!m_finished && cancel)
        cancel();
}

UpdateMessageWindow::UpdateMessageWindow(const QString &headline, const QString &message, bool isError,
                                         QWidget *parent)
    : QWidget(parent)
{
    prepareWindow(this);
    setFixedWidth(420);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    QLabel *icon = appIcon(this);
    if (isError) {
        icon->setPixmap(
            UiStyle::symbol(QStringLiteral("exclamationmark.triangle"), UiStyle::errorColor(palette()), 48)
                .pixmap(48, 48));
    }
    outer->addWidget(icon);
    auto *column = new QVBoxLayout;
    outer->addLayout(column, 1);
    column->addWidget(UiStyle::label(headline, boldHeadingFont(), false, true, this));
    QLabel *body = UiStyle::label(message, UiStyle::bodyFont(), false, true, this);
    // QLabel would otherwise guess the format and could render a message that contains markup. The
    // message is shown letter by letter, and the next line lets the user select and copy it.
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(text(QT_TRANSLATE_NOOP("Localizable", "OK")), this);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);
}

UpdateWindows::~UpdateWindows()
{
    // Deleting directly instead of closing means that the window's own closeEvent() does not run,
    // so neither a reply nor a cancel is sent while the presenter goes away.
    if (m_window)
        delete m_window.data();
}

void UpdateWindows::present(QWidget *window)
{
    // The old window may already be closed and only waiting for its deletion, as when a reply
    // leads straight to the next window. Retiring it again is harmless because its callback has
    // been taken. m_window is cleared first, so currentWindow() does not return a window that is
    // on its way out.
    if (m_window) {
        QWidget *old = m_window.data();
        m_window = nullptr;
        // Replaced, not answered: no reply and no cancel from the old one.
        if (auto *progress = qobject_cast<UpdateProgressWindow *>(old))
            progress->finish();
        else if (auto *available = qobject_cast<UpdateAvailableWindow *>(old))
            available->withdraw();
        else
            old->close();
    }
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void UpdateWindows::showUpdateFound(const UpdateItem &item, const QString &currentDisplayVersion,
                                    std::function<void(Choice)> reply)
{
    present(new UpdateAvailableWindow(item, currentDisplayVersion, std::move(reply)));
}

void UpdateWindows::showDownloadStarted(const UpdateItem &item, std::function<void()> cancel)
{
    present(new UpdateProgressWindow(item, std::move(cancel)));
}

void UpdateWindows::showDownloadProgress(qint64 received, qint64 total)
{
    // The cast gives null when there is no window or when another kind is shown, so progress that
    // arrives after the download window has gone is dropped.
    if (auto *progress = qobject_cast<UpdateProgressWindow *>(m_window.data()))
        progress->setProgress(received, total);
}

void UpdateWindows::showUpToDate(const QString &currentDisplayVersion)
{
    present(new UpdateMessageWindow(
        text(QT_TRANSLATE_NOOP("Localizable", "You’re up to date!")),
        format(QT_TRANSLATE_NOOP("Localizable", "Orvane %@ is currently the newest version available."),
               {currentDisplayVersion}),
        false));
}

void UpdateWindows::showError(const UpdateError &error)
{
    present(new UpdateMessageWindow(text(QT_TRANSLATE_NOOP("Localizable", "Update Error")), error.description,
                                    true));
}

// Retires the window as present() does, but puts nothing in its place. The engine may call this at
// the end of a cycle without knowing whether a window is still open.
void UpdateWindows::dismiss()
{
    if (!m_window)
        return;
    QWidget *old = m_window.data();
    m_window = nullptr;
    if (auto *progress = qobject_cast<UpdateProgressWindow *>(old))
        progress->finish();
    else if (auto *available = qobject_cast<UpdateAvailableWindow *>(old))
        available->withdraw();
    else
        old->close();
}

} // namespace orvane

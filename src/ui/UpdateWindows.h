// SPDX-License-Identifier: MIT
#pragma once

#include "updates/UpdatePresenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

namespace orvane {

/// "A new version is available": version, release notes, Install and Relaunch / Later / Skip This
/// Version (no skipping a critical update). Closing the window counts as Later.
class UpdateAvailableWindow : public QWidget
{
    Q_OBJECT

public:
    UpdateAvailableWindow(const UpdateItem &item, const QString &currentDisplayVersion,
                          std::function<void(UpdatePresenter::Choice)> reply, QWidget *parent = nullptr);

    QPushButton *installButton() const { return m_install; }
    QPushButton *laterButton() const { return m_later; }
    QPushButton *skipButton() const { return m_skip; }
    /// Closes without answering.
    void withdraw();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void answer(UpdatePresenter::Choice choice);

    std::function<void(UpdatePresenter::Choice)> m_reply;
    QPushButton *m_install = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_skip = nullptr;
};

/// Download progress with Cancel; closing the window cancels too.
class UpdateProgressWindow : public QWidget
{
    Q_OBJECT

public:
    UpdateProgressWindow(const UpdateItem &item, std::function<void()> cancel, QWidget *parent = nullptr);

    void setProgress(qint64 received, qint64 total);
    QPushButton *cancelButton() const { return m_cancel; }
    QProgressBar *progressBar() const { return m_bar; }
    /// Closes without cancelling.
    void finish();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<void()> m_cancel_action;
    QProgressBar *m_bar = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_finished = false;
};

/// A short message with OK: "You're up to date" or an update error.
class UpdateMessageWindow : public QWidget
{
    Q_OBJECT

public:
    UpdateMessageWindow(const QString &headline, const QString &message, bool isError,
                        QWidget *parent = nullptr);
    QPushButton *okButton() const { return m_ok; }

private:
    QPushButton *m_ok = nullptr;
};

/// The update engine's windows: one at a time, each replacing the one before.
class UpdateWindows final : public UpdatePresenter
{
public:
    UpdateWindows() = default;
    ~UpdateWindows() override;

    void showUpdateFound(const UpdateItem &item, const QString &currentDisplayVersion,
                         std::function<void(Choice)> reply) override;
    void showDownloadStarted(const UpdateItem &item, std::function<void()> cancel) override;
    void showDownloadProgress(qint64 received, qint64 total) override;
    void showUpToDate(const QString &currentDisplayVersion) override;
    void showError(const UpdateError &error) override;
    void dismiss() override;

    /// The window shown now, if any.
    QWidget *currentWindow() const { return m_window.data(); }

private:
    void present(QWidget *window);

    QPointer<QWidget> m_window;
};

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace orvane {

class AwakeService;
class AwakeSession;
class StatusDot;
class ToggleSwitch;

/// The session section of the control panel: status line, the button that starts or ends a
/// session, the duration picker and the display switch. Redraws on every change of the session
/// and of the processes that hold it ("While make runs"). Reads the session; every change goes
/// through the service's commands.
class SessionControlsView : public QWidget
{
    Q_OBJECT

public:
    explicit SessionControlsView(AwakeService &service, QWidget *parent = nullptr);

    QPushButton *mainButton() const { return m_mainButton; }
    QComboBox *durationPicker() const { return m_durationPicker; }
    ToggleSwitch *displaySwitch() const { return m_displaySwitch; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *remainingLabel() const { return m_remainingLabel; }
    StatusDot *statusDot() const { return m_dot; }
    /// The symbol shown on the main button ("bolt.fill" or "stop.fill").
    QString mainSymbol() const { return m_mainSymbol; }

    /// What the status line beside "awake" says: the time remaining, or while which processes
    /// run when nothing else ends the session (the first one by `firstName`, when not null).
    static QString remainingText(const AwakeSession &session, const AwakeService *service,
                                 const QString &firstName = QString());

    /// Return or Enter without modifiers: the main button's click. Whether it was.
    bool handleReturn(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showRemaining(const QString &remaining);
    bool filterListKey(QKeyEvent *event);
    void pickDuration(int index);
    void flipDisplay(bool value);

    AwakeService &m_service;
    const AwakeSession &m_session;
    StatusDot *m_dot;
    QLabel *m_statusLabel;
    QLabel *m_remainingLabel;
    QPushButton *m_mainButton;
    QComboBox *m_durationPicker;
    ToggleSwitch *m_displaySwitch;
    QString m_mainSymbol;
    QString m_remaining;
    /// The key that closed the duration list, until the event loop turns: the same key press
    /// then reaches the picker again, and must not start a session or reopen the list.
    int m_keyClosingList = 0;
};

/// The small round dot of the status line.
class StatusDot : public QWidget
{
    Q_OBJECT

public:
    explicit StatusDot(QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override { return {6, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_active = false;
};

} // namespace orvane

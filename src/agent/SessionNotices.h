// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QObject>
#include <QString>

#include <optional>

namespace orvane {

class AwakeService;
class Notifier;
class SettingsStore;

/// What the desktop is told about the session: a minute before a timed session ends, that the
/// computer may sleep in a minute (with "Extend 30 minutes" and "End now"), when "Notify before a
/// session ends" is on; and whenever the session ends for a reason the user did not give.
///
/// The warning comes once per end time, when the time left goes from more than a minute to a
/// minute or less (a session started with a minute or less to go is not warned about). It is
/// taken away when the session ends or its end moves.
class SessionNotices : public QObject
{
    Q_OBJECT

public:
    static constexpr double warningSeconds = 60.0;
    static constexpr int extensionMinutes = 30;

    /// All three must outlive this object.
    SessionNotices(AwakeService &service, SettingsStore &settings, Notifier &notifier,
                   QObject *parent = nullptr);

    /// "Notify before a session ends"; on by default.
    bool notifiesBeforeEnd() const { return m_notifiesBeforeEnd; }
    /// Stored before it counts; fails with the failure's text when it could not be.
    Result<void, QString> setNotifiesBeforeEnd(bool value);

Q_SIGNALS:
    void notifiesBeforeEndChanged(bool value);

private:
    void follow();
    void actionInvoked(const QString &slot, const QString &key);
    void withdrawWarning();

    AwakeService &m_service;
    SettingsStore &m_settings;
    Notifier &m_notifier;
    bool m_notifiesBeforeEnd = true;
    /// The end time the warning is about, and whether it is still to come for it.
    std::optional<double> m_followedEnd;
    bool m_warningDue = false;
    bool m_warningShown = false;
};

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace orvane {

/// Desktop notifications. Each notice lives in a slot named by the caller: a new notice in a slot
/// replaces the one shown there. Showing never fails loudly: without a notification service
/// nothing is shown, and nothing is tried again.
class Notifier : public QObject
{
    Q_OBJECT

public:
    struct Action
    {
        QString key;   ///< what `actionInvoked` names
        QString label; ///< what the user reads
    };

    using QObject::QObject;

    /// Shows `summary` (and `body`, which may be empty) in `slot`, with buttons for `actions`.
    virtual void show(const QString &slot, const QString &summary, const QString &body,
                      const QList<Action> &actions) = 0;
    /// Takes the notice in `slot` away, if one is shown.
    virtual void withdraw(const QString &slot) = 0;

Q_SIGNALS:
    /// The user chose the action `key` of the notice in `slot`.
    void actionInvoked(const QString &slot, const QString &key);
};

} // namespace orvane

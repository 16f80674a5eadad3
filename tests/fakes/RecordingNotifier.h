// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Notifier.h"

#include <QStringList>

namespace orvane::test {

/// Records what would be shown and taken away; the test presses the buttons with `press`.
class RecordingNotifier final : public Notifier
{
public:
    struct Shown
    {
        QString slot;
        QString summary;
        QStringList actionKeys;
        QStringList actionLabels;
    };

    using Notifier::Notifier;

    void show(const QString &slot, const QString &summary, const QString &,
              const QList<Action> &actions) override
    {
        Shown notice{slot, summary, {}, {}};
        for (const Action &action : actions) {
            notice.actionKeys << action.key;
            notice.actionLabels << action.label;
        }
        shown << notice;
    }
    void withdraw(const QString &slot) override { withdrawn << slot; }
    void press(const QString &slot, const QString &key) { Q_EMIT actionInvoked(slot, key); }

    QList<Shown> shown;
    QStringList withdrawn;
};

} // namespace orvane::test

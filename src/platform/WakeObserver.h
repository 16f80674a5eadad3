// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace orvane {

/// Tells when the machine has woken from sleep. It observes from its creation until it is
/// destroyed; destroying it removes the observation.
class WakeObserver : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    /// The machine has just resumed; delivered on the thread the observer lives in.
    void didWake();
};

} // namespace orvane

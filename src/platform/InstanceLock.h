// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace orvane {

/// One running instance of the application per user: the first process to claim the application
/// identifier holds it until it ends (however it ends); a later launch can only ask that instance
/// to show itself.
class InstanceLock : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Claims the application identifier for this process. False when another process of this
    /// user holds it (then nothing of the other instance is touched), and false as well when the
    /// lock cannot be taken at all: then `unavailableReason` says why.
    virtual bool claim() = 0;

    /// After a refused `claim`: why the lock could not be taken by anyone, in a sentence for the
    /// user; empty when another instance simply holds it.
    virtual QString unavailableReason() const { return {}; }

    /// From a launch that could not claim: asks the running instance to show itself. Returns
    /// whether it was reached; never waits for long.
    virtual bool askRunningInstanceToReopen() = 0;

Q_SIGNALS:
    /// In the claiming instance: another launch asked it to show itself.
    void reopenRequested();
};

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include "updates/UpdateError.h"
#include "updates/UpdateFeed.h"

#include <functional>

namespace orvane {

/// The update engine's windows, behind an interface so that the engine stays free of widgets.
/// Each call replaces whatever was shown before.
class UpdatePresenter
{
public:
    enum class Choice
    {
        Install,
        Later,
        Skip
    };

    virtual ~UpdatePresenter() = default;

    /// An update was found: offers Install and Relaunch, Later and (unless critical) Skip This
    /// Version. `reply` is called at most once.
    virtual void showUpdateFound(const UpdateItem &item, const QString &currentDisplayVersion,
                                 std::function<void(Choice)> reply) = 0;
    /// A download started; `cancel` ends it.
    virtual void showDownloadStarted(const UpdateItem &item, std::function<void()> cancel) = 0;
    virtual void showDownloadProgress(qint64 received, qint64 total) = 0;
    /// The user asked and there is nothing newer.
    virtual void showUpToDate(const QString &currentDisplayVersion) = 0;
    virtual void showError(const UpdateError &error) = 0;
    /// Closes whatever is shown.
    virtual void dismiss() = 0;
};

/// For a run without windows: found updates wait for the next check, nothing is shown.
class SilentUpdatePresenter final : public UpdatePresenter
{
public:
    void showUpdateFound(const UpdateItem &, const QString &, std::function<void(Choice)> reply) override
    {
        reply(Choice::Later);
    }
    void showDownloadStarted(const UpdateItem &, std::function<void()>) override {}
    void showDownloadProgress(qint64, qint64) override {}
    void showUpToDate(const QString &) override {}
    void showError(const UpdateError &) override {}
    void dismiss() override {}
};

} // namespace orvane

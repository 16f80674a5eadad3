// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace orvane {

/// The application's own login item: whether it starts when the user logs in.
class LoginItemService
{
public:
    enum class Status
    {
        NotRegistered = 0,
        Enabled = 1,
        RequiresApproval = 2, ///< registered, but switched off outside the application
        NotFound = 3,         ///< registered for an executable that is gone
    };

    virtual ~LoginItemService() = default;

    virtual Status status() const = 0;
    /// Registers the login item: nothing on success, else the reason as the user should read it.
    virtual std::optional<QString> registerItem() = 0;
    /// Removes the login item: nothing on success (also when there was none), else the reason.
    virtual std::optional<QString> unregisterItem() = 0;
    /// Shows the user where login items are managed: nothing when something was opened, else
    /// the reason as the user should read it.
    virtual std::optional<QString> openSettings() = 0;
};

} // namespace orvane

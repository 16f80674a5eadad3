// SPDX-License-Identifier: MIT
#pragma once

#include "common/Result.h"

#include <QString>

#include <memory>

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
    /// Registers the login item; fails with the reason as the user should read it.
    virtual Result<void, QString> registerItem() = 0;
    /// Removes the login item (also a success when there was none); fails with the reason.
    virtual Result<void, QString> unregisterItem() = 0;
    /// Shows the user where login items are managed; fails, with the reason as the user should
    /// read it, when nothing could be opened.
    virtual Result<void, QString> openSettings() = 0;
};

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace orvane {

/// Codes with which an update cycle ends or the updater fails to start. The README lists them;
/// `NoUpdateFound` is the one that is not a problem.
enum class UpdateErrorCode : int
{
    NotConfigured = 1000,
    NoUpdateFound = 1001,
    NetworkFailed = 1002,
    InsecureTransport = 1003,
    InvalidFeed = 1004,
    DownloadStalled = 1005,
    DownloadSizeMismatch = 1006,
    SignatureInvalid = 1007,
    PackageManaged = 1008,
    TargetNotWritable = 1009,
    InstallationFailed = 1010,
    Cancelled = 1011,
    RelaunchFailed = 1012,
    NotReleaseArchive = 1013,
};

/// Why an update cycle ended or the updater could not start: an integer code and a text for the user.
struct UpdateError
{
    int code = 0;
    QString description;

    UpdateError() = default;
    UpdateError(int errorCode, QString text) : code(errorCode), description(std::move(text)) {}
    UpdateError(UpdateErrorCode errorCode, QString text)
        : code(static_cast<int>(errorCode)), description(std::move(text))
    {}
};

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include "platform/LoginItemService.h"

#include <functional>

namespace orvane {

/// The login item as an XDG autostart entry `<autostart dir>/<application id>.desktop`.
///
/// Status: no entry is not registered; an entry with `Hidden=true` or
/// `X-GNOME-Autostart-enabled=false` awaits the user's approval; an entry whose executable is gone
/// is not found; any other entry is enabled.
class AutostartLoginItem final : public LoginItemService
{
public:
    /// Shows a folder; returns whether anything could be opened.
    using Opener = std::function<bool(const QString &directory)>;

    /// The entry of the running application in `$XDG_CONFIG_HOME/autostart`.
    AutostartLoginItem();
    /// An entry in `autostartDirectory` that starts `executable`; `opener` shows a folder (by
    /// default with `openFolder`).
    AutostartLoginItem(QString autostartDirectory, QString executable, Opener opener = {});

    Status status() const override;
    Result<void, QString> registerItem() override;
    Result<void, QString> unregisterItem() override;
    Result<void, QString> openSettings() override;

    QString entryPath() const;
    QString autostartDirectory() const { return m_directory; }

    /// The desktop entry's text for `executable`.
    static QByteArray entryText(const QString &executable);
    /// The program of an `Exec` value: its first argument, with the entry's quoting removed.
    static QString programOfExec(const QString &exec);
    /// Opens `directory` in the desktop's file manager: over its FileManager1 D-Bus service, whose
    /// reply says whether it worked, else with `xdg-open` or `gio open`. False when none of them
    /// is there (a minimal desktop, a container).
    static bool openFolder(const QString &directory);

private:
    QString m_directory;
    QString m_executable;
    Opener m_opener;
};

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace orvane {

/// The canonical path of the program the user starts: the running executable, except in the
/// application program (which `orvane` executes from libexec), where it is that `orvane`.
QString launchedProgramPath();

/// The path under which other programs start this application: our own AppImage when it runs from
/// one (the running executable is then inside a temporary mount), else `launchedProgramPath()`.
/// Empty when neither is known.
QString applicationExecutablePath();

/// `$APPIMAGE` when it is the AppImage that `runningExecutable` (a canonical path) was started
/// from: `$APPDIR` is set and the executable lies inside it. A program started from another
/// AppImage inherits that AppImage's variables, but runs from outside its mount: empty then.
QString trustedAppImage(const QProcessEnvironment &environment, const QString &runningExecutable);

} // namespace orvane

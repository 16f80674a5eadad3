// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace orvane {

/// The path under which other programs start this application: `$APPIMAGE` when it runs from an
/// AppImage (the running executable is then inside a temporary mount), else the canonical path of
/// the running executable. Empty when neither is known.
QString applicationExecutablePath();

} // namespace orvane

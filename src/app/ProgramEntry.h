// SPDX-License-Identifier: MIT
#pragma once

namespace orvane {

/// The tray application, as `orvane` starts it outside MCP mode and the command line: returns the
/// exit status. Qt sees only the program name; every other argument is ignored.
int runApplication(int argc, char **argv);

} // namespace orvane

// SPDX-License-Identifier: MIT
#pragma once

// One call to the running application's session-bus API, made by `orvane` before Qt is loaded.
// Loading Qt takes longer than the whole of a `systemd-inhibit`, so the call that makes a lock
// (`orvane on`) is made first, over a plain socket, and Qt's part of the command line takes its
// answer. No Qt and no C++ library here: the launcher that uses it loads neither.

namespace orvane::early {

/// What became of the call.
struct Answer
{
    enum class State
    {
        /// Nothing reached the application: no bus that this code can reach, no connection, or
        /// the bus refused us. The command line carries the command out as if no call was made.
        NotSent,
        /// The application answered with success.
        Replied,
        /// An error answer (of the application, or of the bus on its behalf), or none in time.
        Failed,
    };
    State state = State::NotSent;
    /// For `Failed`: the D-Bus error name and its message, as QtDBus would report them.
    char errorName[256] = {};
    char errorMessage[1024] = {};
};

/// Calls `member` (no arguments) of `app.orvane.Orvane1` on the session bus, without starting
/// anyone for it, and waits up to `timeoutMs` for the answer. The bus is the one
/// DBUS_SESSION_BUS_ADDRESS names (Unix sockets only), else `$XDG_RUNTIME_DIR/bus`, as libdbus
/// finds it; anything else is `NotSent`.
Answer callSessionApi(const char *member, int timeoutMs);

/// The same with the bus's address given (`unix:path=...`, `unix:abstract=...`, several
/// separated by `;`); for tests.
Answer callSessionApiAt(const char *address, const char *member, int timeoutMs);

} // namespace orvane::early
